#include "candidates/level_analysis.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "candidates/neighbourhood.h"
#include "candidates/skeleton.h"

namespace Velmora {

namespace {

cv::Rect Union(const cv::Rect& a, const cv::Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a | b;
}

// Zero-tolerance flood fill; `bounds` grows by the filled region's bounding box.
void Fill(cv::Mat& m, cv::Point p, float value, int connectivity, cv::Rect& bounds) {
    cv::Rect filled;
    cv::floodFill(m, p, cv::Scalar(value), &filled, cv::Scalar(0), cv::Scalar(0), connectivity);
    bounds = Union(bounds, filled);
}

}  // namespace

LevelAnalyser::LevelAnalyser(cv::Mat& levelMask, cv::Mat& marks, float sizeScale, float areaFactor)
    : levelMask_(levelMask),
      marks_(marks),
      mirror_(levelMask.clone()),
      level_(levelMask.ptr<float>()),
      mirrorData_(mirror_.ptr<float>()),
      rows_(levelMask.rows),
      cols_(levelMask.cols),
      sizeScale_(sizeScale),
      stamp_(static_cast<std::size_t>(levelMask.total()), 0) {
    const float scale = sizeScale * areaFactor;
    minArea_ = static_cast<int>(scale * 100.0f);
    maxArea_ = static_cast<int>(scale * 50000.0f);
}

void LevelAnalyser::Resynchronise() { levelMask_.copyTo(mirror_); }

void LevelAnalyser::FloodOpenRegion(int start) {
    if (level_[start] != 1.0f || stamp_[start] > analysisStart_) return;
    // A flood that grows past the maximum area, or runs into the pixels of such a flood, stops:
    // its region stays open whatever its exact size, so only regions that will change are
    // filled completely.
    const std::uint32_t id = ++lastStamp_;
    const std::size_t begin = regionPixels_.size();
    regionPixels_.push_back(start);
    stamp_[start] = id;
    int seed = start;
    bool large = 1 > maxArea_;
    for (std::size_t k = begin; k < regionPixels_.size() && !large; ++k) {
        const int p = regionPixels_[k];
        const int y = p / cols_, x = p - y * cols_;
        const int neighbours[4] = {y > 0 ? p - cols_ : -1, x > 0 ? p - 1 : -1,
                                   x + 1 < cols_ ? p + 1 : -1, y + 1 < rows_ ? p + cols_ : -1};
        for (int n : neighbours) {
            if (n < 0 || level_[n] != 1.0f || stamp_[n] == id) continue;
            if (stamp_[n] > analysisStart_ ||
                static_cast<long long>(regionPixels_.size() - begin) >= maxArea_) {
                large = true;
                break;
            }
            stamp_[n] = id;
            regionPixels_.push_back(n);
            seed = std::min(seed, n);
        }
    }
    if (large) {
        regionPixels_.resize(begin);
        return;
    }
    regions_.push_back(
        {seed, static_cast<int>(regionPixels_.size() - begin), begin, regionPixels_.size()});
}

void LevelAnalyser::AnalyseAll() {
    analysisStart_ = lastStamp_;
    regions_.clear();
    regionPixels_.clear();
    const int n = rows_ * cols_;
    for (int i = 0; i < n; ++i)
        if (level_[i] == 1.0f) FloodOpenRegion(i);
    AnalyseFoundRegions();
}

void LevelAnalyser::AnalyseAround(const std::vector<int>& closed) {
    analysisStart_ = lastStamp_;
    regions_.clear();
    regionPixels_.clear();
    for (int p : closed) {
        const int y = p / cols_, x = p - y * cols_;
        if (y > 0) FloodOpenRegion(p - cols_);
        if (x > 0) FloodOpenRegion(p - 1);
        if (x + 1 < cols_) FloodOpenRegion(p + 1);
        if (y + 1 < rows_) FloodOpenRegion(p + cols_);
    }
    AnalyseFoundRegions();
}

void LevelAnalyser::AnalyseFoundRegions() {
    // Raster order of the first pixels: a region closed before a basin is analysed can become
    // part of its rim, one closed after cannot.
    std::sort(regions_.begin(), regions_.end(),
              [](const Region& a, const Region& b) { return a.seed < b.seed; });
    for (const Region& r : regions_) {
        const float value = r.area < minArea_ ? 0.0f : 2.0f;
        for (std::size_t k = r.begin; k < r.end; ++k) {
            level_[regionPixels_[k]] = value;
            mirrorData_[regionPixels_[k]] = value;
        }
        if (value == 2.0f) AnalyseBasin(Basin{r.area, cv::Point(r.seed % cols_, r.seed / cols_)});
    }
}

void LevelAnalyser::AnalyseBasin(const Basin& basin) {
    const cv::Rect image(0, 0, cols_, rows_);
    // The mirror plays the role of a fresh copy of the level mask; it differs from the mask only
    // where this analysis fills it and is made equal again at the end.
    cv::Rect basinRect;
    Fill(mirror_, basin.seed, 4.0f, 4, basinRect);
    const cv::Rect scan = (basinRect + cv::Size(2, 2) - cv::Point(1, 1)) & image;
    std::vector<cv::Point> ring;
    for (int y = scan.y; y < scan.y + scan.height; ++y) {
        const float* row = mirror_.ptr<float>(y);
        for (int x = scan.x; x < scan.x + scan.width; ++x) {
            if (row[x] > 3.0f) continue;
            if ((y > 0 && row[x - cols_] > 3.0f) || (x > 0 && row[x - 1] > 3.0f) ||
                (x + 1 < cols_ && row[x + 1] > 3.0f) || (y + 1 < rows_ && row[x + cols_] > 3.0f))
                ring.emplace_back(x, y);
        }
    }
    cv::Rect dirty = basinRect;
    Fill(mirror_, basin.seed, 2.0f, 4, dirty);

    cv::Rect rimRect;
    for (const cv::Point& q : ring) {
        if (mirror_.at<float>(q) == 4.0f) continue;
        Fill(levelMask_, q, 0.0f, 8, dirty);
        Fill(levelMask_, q, 3.0f, 8, dirty);
        Fill(mirror_, q, 0.0f, 8, dirty);
        cv::Rect claimed;
        Fill(mirror_, q, 4.0f, 8, claimed);
        rimRect = Union(rimRect, claimed);
    }
    dirty = Union(dirty, rimRect);

    // Everything outside the rim is 0 in the rim image and in its skeleton, so the analysis runs
    // on the rim's and the basin's bounding box with a margin of one pixel: the thinning and the
    // spur trace see the same neighbourhoods and the same image border as on the whole image.
    const cv::Rect roi = (Union(rimRect, basinRect) + cv::Size(2, 2) - cv::Point(1, 1)) & image;
    cv::Mat rim, rim8, distance;
    cv::threshold(mirror_(roi), rim, 3.0, 1.0, cv::THRESH_BINARY);
    cv::compare(rim, 0.0, rim8, cv::CMP_GT);
    cv::distanceTransform(rim8, distance, cv::DIST_L1, 3, CV_32F);
    double width = 0.0;
    cv::minMaxLoc(distance, nullptr, &width);
    ThinGuoHall(rim);
    std::vector<cv::Point> spurEnds = TraceSpurs(rim, sizeScale_);
    for (cv::Point& p : spurEnds) p += roi.tl();
    MarkInteriorAround(rim, roi, basin);
    Reopen(spurEnds, static_cast<int>(width), dirty);

    levelMask_(dirty).copyTo(mirror_(dirty));
}

void LevelAnalyser::MarkInteriorAround(cv::Mat& skeleton, cv::Rect roi, const Basin& basin) {
    cv::Rect filled;
    cv::floodFill(skeleton, basin.seed - roi.tl(), cv::Scalar(4.0), &filled, cv::Scalar(0),
                  cv::Scalar(0), 4);
    // The fill stays inside the box unless it reaches a margin pixel that is not on the image
    // border; then the skeleton does not enclose the basin and the whole image takes part.
    const bool leaks = (roi.x > 0 && filled.x == 0) || (roi.y > 0 && filled.y == 0) ||
                       (roi.x + roi.width < cols_ && filled.x + filled.width == roi.width) ||
                       (roi.y + roi.height < rows_ && filled.y + filled.height == roi.height);
    if (leaks) {
        cv::Mat whole = cv::Mat::zeros(rows_, cols_, CV_32F);
        skeleton.setTo(0.0, skeleton == 4.0f);
        skeleton.copyTo(whole(roi));
        MarkInterior(whole, marks_, basin);
        return;
    }
    cv::Mat marks = marks_(roi);
    MarkFilledRegion(skeleton, marks);
}

void MarkFilledRegion(const cv::Mat& filled, cv::Mat& marks) {
    cv::Mat L;
    cv::threshold(filled, L, 3.0, 1.0, cv::THRESH_BINARY);
    L = FillHoles(L);
    cv::Mat dilated, ring;
    cv::dilate(L, dilated, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    cv::subtract(dilated, L, ring);
    ReplaceWhere(marks, L, 0.0f, 2.0f);
    SetWhere(marks, ring, 3.0f);
}

void LevelAnalyser::Reopen(const std::vector<cv::Point>& spurEnds, int diameter, cv::Rect& dirty) {
    if (diameter < 1 || spurEnds.empty()) return;
    // The dilation of a few isolated points is the union of the mirrored element placed at
    // each of them; stamping it directly avoids dilating a whole image.
    const cv::Mat element =
        cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(diameter, diameter));
    const cv::Point anchor(diameter / 2, diameter / 2);
    for (const cv::Point& e : spurEnds) {
        for (int i = 0; i < element.rows; ++i)
            for (int j = 0; j < element.cols; ++j) {
                if (!element.at<uchar>(i, j)) continue;
                const int y = e.y - i + anchor.y, x = e.x - j + anchor.x;
                if (y < 0 || y >= rows_ || x < 0 || x >= cols_) continue;
                float& v = levelMask_.at<float>(y, x);
                if (v == 3.0f) {
                    v = 0.0f;
                    mirror_.at<float>(y, x) = 0.0f;
                    dirty = Union(dirty, cv::Rect(x, y, 1, 1));
                }
            }
    }
}

}  // namespace Velmora
