#include "candidates/basin_analysis.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "candidates/conventions.h"
#include "candidates/flood_fill.h"
#include "candidates/neighbourhood.h"
#include "candidates/skeleton.h"

namespace Velmora {

namespace {

// Zero-tolerance flood fill; `bounds` grows by the filled region's bounding box.
void Fill(cv::Mat& m, cv::Point p, float value, int connectivity, cv::Rect& bounds) {
    cv::Rect filled;
    FloodFill(m, p, value, connectivity, &filled);
    bounds |= filled;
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
      claims_(levelMask),
      rim_(static_cast<std::size_t>(rows_) * cols_, 0),
      input_(rim_.size(), 0),
      skeleton_(levelMask.rows, levelMask.cols),
      distance_(levelMask.rows, levelMask.cols) {
    skeleton_.SetActive(rim_.data());
    distance_.SetActive(rim_.data());
}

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
    rimPixels_.swap(lastRimPixels_);
    rimPixels_.clear();
    // The first claim visits the same areas in the mask and in the copy, where the copy differs
    // only by the basin (unless the basin is itself closed or rim): one visit does both.
    const float basinLevel = level_[basin.seed.y * cols_ + basin.seed.x];
    bool first = basinLevel != levelClosed && basinLevel != levelRim;
    for (const cv::Point& q : ring_) {
        const float v = workCopy_.at<float>(q);
        if (v == basinFill) continue;
        if (first && (v == levelClosed || v == levelRim)) {
            const std::size_t from = rimPixels_.size();
            rimRect |= claims_.FirstClaim(q, dirty, rimPixels_);
            for (std::size_t k = from; k < rimPixels_.size(); ++k) work_[rimPixels_[k]] = basinFill;
        } else {
            claims_.Claim(q, dirty);
            rimRect |= ClaimInWork(q);
        }
        first = false;
    }
    dirty |= rimRect;

    FollowRim();
    const std::vector<cv::Point> spurEnds = skeleton_.TraceSpurs(sizeScale_);
    skeleton_.MarkInterior(basin.seed, marks_);
    skeleton_.EndBasin();
    if (!spurEnds.empty()) Reopen(spurEnds, distance_.MaxDistance(), dirty);

    levelMask_(dirty).copyTo(workCopy_(dirty));
    return reopened_;
}

cv::Rect BasinAnalyser::ClaimInWork(cv::Point q) {
    // What filling q's region of its value with 0 and then the 0-region around q with basinFill
    // does: q's region and every closed area 8-connected to it become basinFill, in one pass
    // over q's region. The pixels filled are recorded.
    const int start = q.y * cols_ + q.x;
    const float old = work_[start];
    const auto fill = [&](int seed, float from, bool seedClosed) {
        return VisitRegion(
            rows_, cols_, seed, stack_, [&](int i) { return work_[i] == from; },
            [&](int i) {
                work_[i] = basinFill;
                rimPixels_.push_back(i);
            },
            [&](int i) {
                if (seedClosed && work_[i] == levelClosed) closedSeeds_.push_back(i);
            });
    };
    closedSeeds_.clear();
    if (old == levelClosed) return fill(start, levelClosed, false);
    cv::Rect box = fill(start, old, true);
    for (int z : closedSeeds_) box |= fill(z, levelClosed, false);
    return box;
}

void BasinAnalyser::FollowRim() {
    // The rim image changes only at the pixels of the old rim and the new one.
    entered_.clear();
    left_.clear();
    for (int i : rimPixels_)
        if (!rim_[i]) {
            rim_[i] = 1;
            entered_.push_back(i);
        }
    for (int i : lastRimPixels_)
        if (rim_[i] && work_[i] != basinFill) {
            rim_[i] = 0;
            left_.push_back(i);
        }
    // Pixels entering the rim enter the thinning's input unless parked there already; pixels
    // leaving it stay, parked. A parked pixel next to a rim pixel would change the rim's
    // skeleton and leaves the input: it can only be one that just left the rim or a neighbour
    // of one that just entered it.
    on_.clear();
    off_.clear();
    for (int i : entered_)
        if (!input_[i]) {
            input_[i] = 1;
            on_.push_back(i);
        }
    const auto unpark = [&](int j) {
        if (input_[j] && !rim_[j]) {
            input_[j] = 0;
            off_.push_back(j);
        }
    };
    const int c = cols_;
    const int around[8] = {-c - 1, -c, -c + 1, -1, 1, c - 1, c, c + 1};
    const auto neighbours = [&](int i, auto visit) {
        const int y = i / cols_, x = i - y * cols_;
        if (y > 0 && y + 1 < rows_ && x > 0 && x + 1 < cols_) {
            for (int d : around) visit(i + d);
            return;
        }
        for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, rows_ - 1); ++yy)
            for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, cols_ - 1); ++xx)
                if (yy != y || xx != x) visit(yy * cols_ + xx);
    };
    // The pixels to unpark are the input's pixels outside the rim next to it. A parked pixel
    // is next to no pixel of the old rim, so such a pixel is next to one that entered, or has
    // just left the rim itself: looking around the pixels that changed finds them all, and so
    // does looking around the new rim, which is cheaper when the rim shrinks to a part of the
    // old one.
    if (rimPixels_.size() < entered_.size() + left_.size()) {
        for (int i : rimPixels_) neighbours(i, unpark);
    } else {
        for (int i : entered_) neighbours(i, unpark);
        for (int i : left_) {
            if (!input_[i]) continue;
            bool nextToRim = false;
            neighbours(i, [&](int j) { nextToRim = nextToRim || rim_[j]; });
            if (nextToRim) unpark(i);
        }
    }
    skeleton_.Update(on_, off_);
    // The rim width comes from the distances over the whole input, the rim active: parked
    // pixels are never next to the rim, so they do not change the rim's distances.
    distance_.ActiveChanged(entered_, left_);
    distance_.Update(on_, off_);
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
    // The element's runs of offsets from a spur end, in the order the element is read: row by
    // row, and within a run the offset falls as the element's column rises. A run is clipped
    // to the image once instead of testing every offset.
    stamp_.clear();
    for (const ElementRowRun& r : ElementRowRuns(element))
        stamp_.push_back(StampRun{anchor.y - r.row, anchor.x - r.first, anchor.x - r.last});
    int x0 = cols_, x1 = -1, y0 = rows_, y1 = -1;
    for (const cv::Point& e : spurEnds)
        for (const StampRun& run : stamp_) {
            const int y = e.y + run.dy;
            if (y < 0 || y >= rows_) continue;
            const int from = std::min(e.x + run.dxFirst, cols_ - 1);
            const int to = std::max(e.x + run.dxLast, 0);
            float* level = level_ + static_cast<std::ptrdiff_t>(y) * cols_;
            for (int x = from; x >= to; --x) {
                if (level[x] != levelRim) continue;
                const int i = y * cols_ + x;
                level_[i] = levelClosed;
                work_[i] = levelClosed;
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
                reopened_.push_back(i);
            }
        }
    if (x1 >= 0) dirty |= cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

}  // namespace Velmora
