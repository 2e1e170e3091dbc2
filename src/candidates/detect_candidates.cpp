#include "candidates/detect_candidates.h"

#include <algorithm>
#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "candidates/checks.h"
#include "candidates/conventions.h"
#include "candidates/level_analysis.h"
#include "candidates/neighbourhood.h"

namespace Velmora {

float EstimatePercentile(const cv::Mat& image, float percent) {
    checks::RequireMat(image, CV_32FC1, "EstimatePercentile", "image");
    checks::Require(percent >= 0.0f && percent <= 100.0f, "EstimatePercentile",
                    "a percent from 0 to 100");
    std::vector<std::int64_t> counts(65536, 0);
    for (int y = 0; y < image.rows; ++y) {
        const float* row = image.ptr<float>(y);
        for (int x = 0; x < image.cols; ++x) {
            const float v = row[x];
            int bin;
            if (v > 1.0f)
                bin = 65535;
            else if (v < 0.0f)
                bin = 0;
            else
                bin = std::min(std::max(static_cast<int>(v * 65536.0f), 0), 65535);
            ++counts[bin];
        }
    }
    const double pixels = static_cast<double>(image.rows) * static_cast<double>(image.cols);
    const auto target = static_cast<std::int64_t>(pixels * (static_cast<double>(percent) / 100.0));
    std::int64_t sum = 0;
    for (int i = 0; i < 65536; ++i) {
        if (sum >= target) return static_cast<float>(i) * (1.0f / 65536.0f);
        sum += counts[i];
    }
    return 0.3f;
}

namespace {

constexpr float kLevelStep = -0.005f;

// Writes the trace numbers in the stream's default floating-point format (six significant
// digits, no trailing zeros) whatever the caller set, and restores the caller's format.
class DefaultNumberFormat {
  public:
    explicit DefaultNumberFormat(std::ostream& os)
        : os_(os), flags_(os.flags()), precision_(os.precision()) {
        os.unsetf(std::ios_base::floatfield | std::ios_base::showpoint | std::ios_base::showpos);
        os.precision(6);
    }
    ~DefaultNumberFormat() {
        os_.flags(flags_);
        os_.precision(precision_);
    }
    DefaultNumberFormat(const DefaultNumberFormat&) = delete;
    DefaultNumberFormat& operator=(const DefaultNumberFormat&) = delete;

  private:
    std::ostream& os_;
    std::ios_base::fmtflags flags_;
    std::streamsize precision_;
};

// The phase-A levels 1, 0.995, ... above p, in the float arithmetic of the descent.
std::vector<float> LevelsAbove(float p) {
    std::vector<float> levels;
    for (float t = 1.0f; t > p; t += kLevelStep) levels.push_back(t);
    return levels;
}

// The pixel indices grouped by the first phase-A level they exceed, in raster order within a
// group: a pass at level t only has to look at the pixels above t and not above the level
// before, since every open pixel above that level was closed by its own pass.
std::vector<std::vector<int>> PixelsByFirstLevelExceeded(const float* image, int n,
                                                         const std::vector<float>& levels) {
    std::vector<std::vector<int>> groups(levels.size());
    for (int i = 0; i < n; ++i) {
        // levels decrease: those not below the value form a prefix.
        const auto first = std::partition_point(levels.begin(), levels.end(),
                                                [v = image[i]](float t) { return !(v > t); });
        if (first != levels.end()) groups[first - levels.begin()].push_back(i);
    }
    return groups;
}

// The state of one descent: the input, the level mask, the marks and the level analysis.
class Descent {
  public:
    Descent(const cv::Mat& image, cv::Mat& marks, float sizeScale, float areaFactor,
            std::ostream& trace, const std::function<void()>& levelDone)
        : image_(image),
          marks_(marks),
          trace_(trace),
          levelDone_(levelDone),
          rows_(image.rows),
          cols_(image.cols),
          v_(image.ptr<float>()) {
        cv::threshold(image, levelMask_, 1.0, levelOpen, cv::THRESH_BINARY_INV);
        level_ = levelMask_.ptr<float>();
        analyser_.emplace(levelMask_, marks_, sizeScale, areaFactor);
    }

    // Phase A: from 1 down to p, the pixels above the level close.
    void ClosePixelsAbove(float p);
    // Between the phases: the level mask restarts from the pixels at or below p, with the
    // interiors of the first phase open again, and the marks from 0.
    void Restart(float p, const cv::Mat& interiorsA);
    // Phase B: from p down to 0.05, closed areas grow into the pixels above the level that
    // touch them.
    void GrowClosedAreas(float p);

    cv::Mat& LevelMask() { return levelMask_; }

  private:
    void LevelDone() {
        if (levelDone_) levelDone_();
    }
    // Closes the open pixels 8-connected to `seed` through pixels not below t.
    void Grow(int seed, float t);

    const cv::Mat& image_;
    cv::Mat& marks_;
    std::ostream& trace_;
    const std::function<void()>& levelDone_;
    const int rows_, cols_;
    const float* v_;
    cv::Mat levelMask_;
    float* level_ = nullptr;
    std::optional<LevelAnalyser> analyser_;
    std::vector<int> grown_;
};

void Descent::ClosePixelsAbove(float p) {
    const std::vector<float> levels = LevelsAbove(p);
    const std::vector<std::vector<int>> groups =
        PixelsByFirstLevelExceeded(v_, rows_ * cols_, levels);
    for (std::size_t k = 0; k < levels.size(); ++k) {
        const float t = levels[k];
        trace_ << t << '\n';
        for (int i : groups[k])
            if (v_[i] > t && level_[i] == levelOpen) analyser_->Close(i);
        // The first level labels the open regions; later ones follow them as pixels close.
        if (k > 0)
            analyser_->AnalyseChangedRegions();
        else
            analyser_->AnalyseAll();
        LevelDone();
    }
}

void Descent::Restart(float p, const cv::Mat& interiorsA) {
    cv::threshold(image_, levelMask_, p, levelOpen, cv::THRESH_BINARY_INV);
    SetWhere(levelMask_, interiorsA, levelOpen);
    analyser_->Resynchronise();
    analyser_->AnalyseAll();
}

void Descent::Grow(int seed, float t) {
    // Closing the pixels as they are queued makes the mask its own visited set.
    grown_.assign(1, seed);
    analyser_->CloseInMask(seed);
    for (std::size_t k = 0; k < grown_.size(); ++k) {
        const int q = grown_[k];
        const int qy = q / cols_, qx = q - qy * cols_;
        for (int yy = std::max(qy - 1, 0); yy <= std::min(qy + 1, rows_ - 1); ++yy)
            for (int xx = std::max(qx - 1, 0); xx <= std::min(qx + 1, cols_ - 1); ++xx) {
                const int r = yy * cols_ + xx;
                if (level_[r] != levelOpen || !(v_[r] >= t)) continue;
                analyser_->CloseInMask(r);
                grown_.push_back(r);
            }
    }
    analyser_->Closed(grown_);
}

void Descent::GrowClosedAreas(float p) {
    analyser_->TrackGrowthSeeds(v_);
    if (!(p > 0.05f)) return;
    float t = p;
    do {
        trace_ << t << '\n';
        // Seeds are taken in another order than a raster scan, which reaches the same pixels:
        // a pixel that a growth lets touch a closed one is reached by that growth itself.
        for (int seed; (seed = analyser_->PopSeed(t)) >= 0;) Grow(seed, t);
        analyser_->AnalyseChangedRegions();
        LevelDone();
        t += kLevelStep;
    } while (t > 0.05f);
}

// 1.0 where marks is a candidate interior, else 0.0.
cv::Mat Interiors(const cv::Mat& marks) {
    cv::Mat interiors(marks.size(), CV_32F);
    const float* mark = marks.ptr<float>();
    float* interior = interiors.ptr<float>();
    for (std::size_t i = 0; i < marks.total(); ++i)
        interior[i] = mark[i] == markInterior ? 1.0f : 0.0f;
    return interiors;
}

}  // namespace

cv::Mat DetectCandidates(const cv::Mat& P, cv::Mat& marks, float sizeScale, float areaFactor,
                         std::ostream& trace, const std::function<void()>& levelDone) {
    constexpr const char* kFunction = "DetectCandidates";
    checks::RequireMat(P, CV_32FC1, kFunction, "P");
    checks::RequireMatOfSize(marks, CV_32FC1, P.size(), kFunction, "marks", "P");
    checks::RequireNumber(sizeScale, checks::Sign::AboveZero, kFunction, "size factor");
    checks::RequireNumber(areaFactor, checks::Sign::AboveZero, kFunction, "area factor");
    checks::Require(static_cast<double>(sizeScale) * areaFactor * 50000.0 < 2147483647.0, kFunction,
                    "a size factor times area factor below 42949, so that the basin areas can "
                    "be counted");
    const DefaultNumberFormat format(trace);
    const cv::Mat image = P.isContinuous() ? P : P.clone();
    cv::Mat result = marks.isContinuous() ? marks : marks.clone();

    const float p = EstimatePercentile(image, 97.5f);
    Descent descent(image, result, sizeScale, areaFactor, trace, levelDone);
    descent.ClosePixelsAbove(p);

    const cv::Mat interiorsA = Interiors(result);
    result.setTo(markBackground);
    trace << "thresh" << p << '\n';

    descent.Restart(p, interiorsA);
    descent.GrowClosedAreas(p);

    SetWhere(result, interiorsA, markInterior);
    if (result.data != marks.data) result.copyTo(marks);
    return descent.LevelMask();
}

}  // namespace Velmora
