#include "candidates/rim_skeleton.h"

#include <algorithm>

#include "candidates/basin_analysis.h"
#include "candidates/checks.h"

namespace Velmora {

RimSkeleton::RimSkeleton(int rows, int cols, IncrementalThinning::Mode mode)
    : rows_(rows),
      cols_(cols),
      width_(cols + 2),
      around_{-width_ - 1, -width_, -width_ + 1, -1, 1, width_ - 1, width_, width_ + 1},
      thinning_(rows, cols, mode) {
    const std::size_t n = static_cast<std::size_t>(rows + 2) * width_;
    skeleton_.assign(n, kOutside);
    flags_.assign(n, kBorder);
    for (int y = 0; y < rows; ++y) {
        std::fill_n(skeleton_.begin() + Index(0, y), cols, kOff);
        if (y > 0 && y + 1 < rows && cols > 2)
            std::fill_n(flags_.begin() + Index(1, y), cols - 2, static_cast<unsigned char>(0));
    }
}

bool RimSkeleton::IsEndPoint(int p) const {
    if (skeleton_[p] != kOn || (flags_[p] & kBorder)) return false;
    int set = 0;
    for (int d : around_) set += skeleton_[p + d] == kOn;
    return set == 1;
}

void RimSkeleton::Update(const std::vector<int>& on, const std::vector<int>& off) {
    EndBasin();
    thinning_.Update(on, off, changed_);
    // Only a changed pixel and its neighbours can gain or lose an end point.
    recheck_.clear();
    const auto queue = [this](int p) {
        if (flags_[p] & kRecheck) return;
        flags_[p] |= kRecheck;
        recheck_.push_back(p);
    };
    for (int i : changed_) {
        const int p = Index(i % cols_, i / cols_);
        skeleton_[p] = skeleton_[p] == kOn ? kOff : kOn;
        queue(p);
        for (int d : around_)
            if (skeleton_[p + d] != kOutside) queue(p + d);
    }
    for (int p : recheck_) {
        flags_[p] &= static_cast<unsigned char>(~kRecheck);
        const bool end = IsEndPoint(p);
        if (end == ((flags_[p] & kEnd) != 0)) continue;
        flags_[p] ^= kEnd;
        if (end)
            ends_.insert(p);
        else
            ends_.erase(p);
    }
}

std::vector<cv::Point> RimSkeleton::TraceSpurs(float sizeScale) {
    checks::RequireNumber(sizeScale, checks::Sign::AtLeastZero, "RimSkeleton::TraceSpurs",
                          "size factor");
    EndBasin();
    const int bound = static_cast<int>(sizeScale * 15.0f);
    // The end points get the labels 2, 3, ... in raster order and are all stacked; every trace
    // that ends moves the label down by one. Labels below 2 have no end point and mark nothing,
    // so only the lengths of labels 2 ... n + 1 are counted.
    labelled_.clear();
    for (int p : ends_)
        if (Active(p)) labelled_.push_back(p);
    stack_ = labelled_;
    const int n = static_cast<int>(labelled_.size());
    lengths_.assign(n, 0);
    int label = n + 1;
    const std::array<bool, 256>& singleGroup = SingleGroupTable();
    while (!stack_.empty()) {
        const int p = stack_.back();
        stack_.pop_back();
        // A pixel can be stacked twice (as an end point and as a continuation); it is removed
        // and counted at every pop.
        if (skeleton_[p] == kOn) {
            skeleton_[p] = kOff;
            pruned_.push_back(p);
        }
        if (label >= 2 && label <= n + 1) ++lengths_[label - 2];
        bool ended = true;
        for (int d : around_) {
            const int q = p + d;
            if (skeleton_[q] != kOn) continue;
            int bits = 0;
            for (int b = 0; b < 8; ++b) bits |= (skeleton_[q + around_[b]] != kOff) << b;
            if (singleGroup[bits]) {
                stack_.push_back(q);
                ended = false;
            }
        }
        if (ended) --label;
    }
    std::vector<cv::Point> longEnds;
    for (int k = 0; k < n; ++k)
        if (lengths_[k] > bound) {
            const int p = labelled_[k];
            longEnds.emplace_back(p % width_ - 1, p / width_ - 1);
        }
    return longEnds;
}

void RimSkeleton::MarkInterior(cv::Point seed, cv::Mat& marks) {
    checks::RequireMatOfSize(marks, CV_32FC1, cv::Size(cols_, rows_), "RimSkeleton::MarkInterior",
                             "marks", "the rim");
    checks::RequireInside(marks, seed, "RimSkeleton::MarkInterior", "the basin's seed");
    // The zero-tolerance fill of the working skeleton from the seed, 4-connected.
    const int start = Index(seed.x, seed.y);
    // Inactive skeleton pixels count as background.
    const auto valueAt = [this](int q) {
        const unsigned char v = skeleton_[q];
        return v == kOn && !Active(q) ? kOff : v;
    };
    const unsigned char value = valueAt(start);
    filled_.assign(1, start);
    flags_[start] |= kFilled;
    const int steps[4] = {-width_, -1, 1, width_};
    int x0 = seed.x, x1 = seed.x, y0 = seed.y, y1 = seed.y;
    for (std::size_t k = 0; k < filled_.size(); ++k) {
        const int p = filled_[k];
        const int x = p % width_ - 1, y = p / width_ - 1;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
        for (int d : steps) {
            const int q = p + d;
            if ((flags_[q] & kFilled) || valueAt(q) != value) continue;
            flags_[q] |= kFilled;
            filled_.push_back(q);
        }
    }
    // Outside the region's box plus one pixel nothing is interior or ring, and a hole of the
    // region in that window is one in the whole image: every pixel outside the box reaches the
    // image border in a straight line.
    const cv::Rect window = cv::Rect(x0 - 1, y0 - 1, x1 - x0 + 3, y1 - y0 + 3) &
                            cv::Rect(0, 0, cols_, rows_);
    window_.assign(window.area(), 0.0f);
    cv::Mat region(window.height, window.width, CV_32F, window_.data());
    for (int p : filled_) {
        flags_[p] &= static_cast<unsigned char>(~kFilled);
        region.at<float>(p / width_ - 1 - window.y, p % width_ - 1 - window.x) = basinFill;
    }
    cv::Mat marksWindow = marks(window);
    MarkFilledRegion(region, marksWindow);
}

void RimSkeleton::EndBasin() {
    for (int p : pruned_) skeleton_[p] = kOn;
    pruned_.clear();
}

}  // namespace Velmora
