#include "candidates/detect_candidates.h"

#include <algorithm>
#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <utility>
#include <vector>

#include "candidates/basins.h"
#include "candidates/level_analysis.h"
#include "candidates/neighbourhood.h"

namespace Velmora {

float EstimatePercentile(const cv::Mat& image, float percent) {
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
constexpr int kLevelsPerPulse = 4;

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

}  // namespace

cv::Mat DetectCandidates(const cv::Mat& P, cv::Mat& marks, float sizeScale, float areaFactor,
                         std::ostream& trace, const std::function<void()>& pulse) {
    const DefaultNumberFormat format(trace);
    const cv::Mat image = P.isContinuous() ? P : P.clone();
    cv::Mat result = marks.isContinuous() ? marks : marks.clone();
    const int rows = image.rows, cols = image.cols, n = rows * cols;
    const float* v = image.ptr<float>();
    int levelsDone = 0;
    const auto levelDone = [&] {
        if (pulse && ++levelsDone % kLevelsPerPulse == 0) pulse();
    };

    const float p = EstimatePercentile(image, 97.5f);
    cv::Mat levelMask;
    cv::threshold(image, levelMask, 1.0, 1.0, cv::THRESH_BINARY_INV);
    float* level = levelMask.ptr<float>();
    LevelAnalyser analyser(levelMask, result, sizeScale, areaFactor);

    // Phase A: pixels above the level close.
    const std::vector<float> levels = LevelsAbove(p);
    const std::vector<std::vector<int>> groups = PixelsByFirstLevelExceeded(v, n, levels);
    for (std::size_t k = 0; k < levels.size(); ++k) {
        const float t = levels[k];
        trace << t << '\n';
        for (int i : groups[k])
            if (v[i] > t && level[i] == 1.0f) analyser.Close(i);
        if (analyser.Labelled())
            analyser.AnalyseChangedRegions();
        else
            analyser.AnalyseAll();
        levelDone();
    }

    cv::Mat interiorsA(result.size(), CV_32F);
    const float* mark = result.ptr<float>();
    float* interior = interiorsA.ptr<float>();
    for (int i = 0; i < n; ++i) interior[i] = mark[i] == 2.0f ? 1.0f : 0.0f;
    result.setTo(0.0);
    trace << "thresh" << p << '\n';

    // Phase B: closed areas grow into the pixels above the level that touch them.
    cv::threshold(image, levelMask, p, 1.0, cv::THRESH_BINARY_INV);
    SetWhere(levelMask, interiorsA, 1.0f);
    analyser.Resynchronise();
    analyser.AnalyseAll();
    analyser.TrackGrowthSeeds(v);
    std::vector<int> grown;
    float t = p;
    if (p > 0.05f) {
        do {
            trace << t << '\n';
            // A growth reaches the open pixels connected to its seed through pixels not below
            // t; closing them as they are queued makes the mask its own visited set. Seeds are
            // taken in another order than a raster scan, which reaches the same pixels: a pixel
            // that a growth lets touch a closed one is reached by that growth itself.
            for (int seed; (seed = analyser.PopSeed(t)) >= 0;) {
                grown.assign(1, seed);
                analyser.CloseInMask(seed);
                for (std::size_t k = 0; k < grown.size(); ++k) {
                    const int q = grown[k];
                    const int qy = q / cols, qx = q - qy * cols;
                    for (int yy = std::max(qy - 1, 0); yy <= std::min(qy + 1, rows - 1); ++yy)
                        for (int xx = std::max(qx - 1, 0); xx <= std::min(qx + 1, cols - 1); ++xx) {
                            const int r = yy * cols + xx;
                            if (level[r] != 1.0f || !(v[r] >= t)) continue;
                            analyser.CloseInMask(r);
                            grown.push_back(r);
                        }
                }
                analyser.Closed(grown);
            }
            analyser.AnalyseChangedRegions();
            levelDone();
            t += kLevelStep;
        } while (t > 0.05f);
    }

    SetWhere(result, interiorsA, 2.0f);
    if (result.data != marks.data) result.copyTo(marks);
    return levelMask;
}

}  // namespace Velmora
