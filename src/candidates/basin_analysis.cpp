#include "candidates/basin_analysis.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "candidates/conventions.h"
#include "candidates/flood_fill.h"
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
    FloodFill(m, p, value, connectivity, &filled);
    bounds = Union(bounds, filled);
}

}  // namespace

BasinAnalyser::BasinAnalyser(cv::Mat& levelMask, cv::Mat& marks, float sizeScale)
    : levelMask_(levelMask),
      marks_(marks),
      workCopy_(levelMask.clone()),
      level_(levelMask.ptr<float>()),
      work_(workCopy_.ptr<float>()),
      rows_(levelMask.rows),
      cols_(levelMask.cols),
      sizeScale_(sizeScale),
      thinning_(levelMask.rows, levelMask.cols),
      claims_(levelMask) {}

void BasinAnalyser::Resynchronise() { levelMask_.copyTo(workCopy_); }

const std::vector<int>& BasinAnalyser::Analyse(const Basin& basin) {
    reopened_.clear();
    const cv::Rect image(0, 0, cols_, rows_);
    // The working copy plays the role of a fresh copy of the level mask; it differs from the
    // mask only where this analysis fills it and is made equal again at the end.
    cv::Rect basinRect;
    Fill(workCopy_, basin.seed, basinFill, 4, basinRect);
    const cv::Rect scan = (basinRect + cv::Size(2, 2) - cv::Point(1, 1)) & image;
    ring_.clear();
    for (int y = scan.y; y < scan.y + scan.height; ++y) {
        const float* row = workCopy_.ptr<float>(y);
        for (int x = scan.x; x < scan.x + scan.width; ++x) {
            if (row[x] > levelRim) continue;
            if ((y > 0 && row[x - cols_] > levelRim) || (x > 0 && row[x - 1] > levelRim) ||
                (x + 1 < cols_ && row[x + 1] > levelRim) ||
                (y + 1 < rows_ && row[x + cols_] > levelRim))
                ring_.emplace_back(x, y);
        }
    }
    cv::Rect dirty = basinRect;
    Fill(workCopy_, basin.seed, levelBasin, 4, dirty);

    cv::Rect rimRect;
    claims_.BeginBasin();
    for (const cv::Point& q : ring_) {
        if (workCopy_.at<float>(q) == basinFill) continue;
        claims_.Claim(q, dirty);
        Fill(workCopy_, q, levelClosed, 8, dirty);
        cv::Rect claimed;
        Fill(workCopy_, q, basinFill, 8, claimed);
        rimRect = Union(rimRect, claimed);
    }
    dirty = Union(dirty, rimRect);

    // Everything outside the rim is 0 in the rim image and in its skeleton, so the analysis runs
    // on the rim's and the basin's bounding box with a margin of one pixel: the thinning and the
    // spur trace see the same neighbourhoods and the same image border as on the whole image.
    const cv::Rect roi = (Union(rimRect, basinRect) + cv::Size(2, 2) - cv::Point(1, 1)) & image;
    // The rim goes to the thinning as bytes. Consecutive basins of one network have nearly the
    // same rim, so the thinning re-decides only around what changed since the last basin.
    rimBytes_.resize(roi.area());
    for (int y = 0; y < roi.height; ++y) {
        const float* row = workCopy_.ptr<float>(roi.y + y) + roi.x;
        uchar* out = rimBytes_.data() + static_cast<std::size_t>(y) * roi.width;
        for (int x = 0; x < roi.width; ++x) out[x] = row[x] > levelRim ? 1 : 0;
    }
    thinning_.Thin(rimBytes_, roi);
    skeleton_.resize(roi.area());
    cv::Mat rim(roi.height, roi.width, CV_32F, skeleton_.data());
    for (int y = 0; y < roi.height; ++y) {
        float* row = rim.ptr<float>(y);
        for (int x = 0; x < roi.width; ++x) row[x] = thinning_.Kept(roi.x + x, roi.y + y);
    }
    std::vector<cv::Point> spurEnds = TraceSpurs(rim, sizeScale_);
    for (cv::Point& p : spurEnds) p += roi.tl();
    MarkInteriorAround(rim, roi, basin);
    if (!spurEnds.empty()) Reopen(spurEnds, RimWidth(roi), dirty);

    levelMask_(dirty).copyTo(workCopy_(dirty));
    return reopened_;
}

int BasinAnalyser::RimWidth(cv::Rect roi) {
    // The rim is still in the working copy: only the reopening changes it, after this. Its width
    // matters only to the reopening, so basins without long spurs skip the distance transform.
    rim8_.resize(roi.area());
    cv::Mat rim8(roi.height, roi.width, CV_8U, rim8_.data());
    for (int y = 0; y < roi.height; ++y) {
        const float* row = workCopy_.ptr<float>(roi.y + y) + roi.x;
        uchar* out = rim8.ptr<uchar>(y);
        for (int x = 0; x < roi.width; ++x) out[x] = row[x] > levelRim ? 1 : 0;
    }
    distance_.resize(roi.area());
    cv::Mat distance(roi.height, roi.width, CV_32F, distance_.data());
    cv::distanceTransform(rim8, distance, cv::DIST_L1, 3, CV_32F);
    double width = 0.0;
    cv::minMaxLoc(distance, nullptr, &width);
    return static_cast<int>(width);
}

void BasinAnalyser::MarkInteriorAround(cv::Mat& skeleton, cv::Rect roi, const Basin& basin) {
    cv::Rect filled;
    FloodFill(skeleton, basin.seed - roi.tl(), basinFill, 4, &filled);
    // The fill stays inside the box unless it reaches a margin pixel that is not on the image
    // border; then the skeleton does not enclose the basin and the whole image takes part.
    const bool leaks = (roi.x > 0 && filled.x == 0) || (roi.y > 0 && filled.y == 0) ||
                       (roi.x + roi.width < cols_ && filled.x + filled.width == roi.width) ||
                       (roi.y + roi.height < rows_ && filled.y + filled.height == roi.height);
    if (leaks) {
        cv::Mat whole = cv::Mat::zeros(rows_, cols_, CV_32F);
        skeleton.setTo(0.0, skeleton == basinFill);
        skeleton.copyTo(whole(roi));
        MarkInterior(whole, marks_, basin);
        return;
    }
    // Outside the filled region's box plus one pixel nothing is interior or ring, and a hole of
    // the region is one in that window too: every pixel outside the box reaches the border of
    // the box's surroundings in a straight line.
    const cv::Rect window =
        (filled + cv::Size(2, 2) - cv::Point(1, 1)) & cv::Rect(0, 0, roi.width, roi.height);
    cv::Mat marks = marks_(window + roi.tl());
    MarkFilledRegion(skeleton(window), marks);
}

void MarkFilledRegion(const cv::Mat& filled, cv::Mat& marks) {
    // The skeleton holds 0 and 1 besides the fill.
    cv::Mat L;
    cv::threshold(filled, L, basinFill - 1.0f, 1.0, cv::THRESH_BINARY);
    L = FillHoles(L);
    cv::Mat dilated, ring;
    cv::dilate(L, dilated, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    cv::subtract(dilated, L, ring);
    ReplaceWhere(marks, L, markBackground, markInterior);
    SetWhere(marks, ring, markRing);
}

void BasinAnalyser::Reopen(const std::vector<cv::Point>& spurEnds, int diameter, cv::Rect& dirty) {
    if (diameter < 1 || spurEnds.empty()) return;
    // The dilation of a few isolated points is the union of the mirrored element placed at
    // each of them; stamping it directly avoids dilating a whole image.
    const cv::Mat element =
        cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(diameter, diameter));
    const cv::Point anchor(diameter / 2, diameter / 2);
    // The element's offsets from a spur end, in the order the element is read.
    stamp_.clear();
    for (int i = 0; i < element.rows; ++i)
        for (int j = 0; j < element.cols; ++j)
            if (element.at<uchar>(i, j)) stamp_.emplace_back(anchor.x - j, anchor.y - i);
    int x0 = cols_, x1 = -1, y0 = rows_, y1 = -1;
    for (const cv::Point& e : spurEnds)
        for (const cv::Point& d : stamp_) {
            const int y = e.y + d.y, x = e.x + d.x;
            if (y < 0 || y >= rows_ || x < 0 || x >= cols_) continue;
            const int i = y * cols_ + x;
            if (level_[i] != levelRim) continue;
            level_[i] = levelClosed;
            work_[i] = levelClosed;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
            reopened_.push_back(i);
        }
    if (x1 >= 0) dirty = Union(dirty, cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1));
}

}  // namespace Velmora
