#include "candidates/rim_distance.h"

#include <algorithm>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <string>
#include <utility>

#include "candidates/checks.h"

namespace Velmora {

namespace {

constexpr const char* kUpdate = "RimDistance::Update";
constexpr const char* kActiveChanged = "RimDistance::ActiveChanged";
// The distance of a pixel that lost its support and awaits the refill; above every real one.
constexpr int kUnknown = std::numeric_limits<int>::max() / 2;
// The frame around the image: below every distance, so no wave lowers or raises it, and as an
// unsigned number above kUnknown, so it never supports a pixel.
constexpr int kFrame = -1;

// Marks of the input check.
constexpr unsigned char kUnseen = 0, kSeen = 1;

}  // namespace

RimDistance::RimDistance(int rows, int cols, int rebuildBatch)
    : rows_(rows), cols_(cols), stride_(cols + 2) {
    checks::Require(rows >= 0 && cols >= 0 &&
                        (static_cast<long long>(rows) + 2) * (static_cast<long long>(cols) + 2) <=
                            std::numeric_limits<int>::max(),
                    "RimDistance",
                    "an image size with int indices, got " + std::to_string(rows) +
                        " x " + std::to_string(cols));
    // With 2^(l-1) < cols <= 2^l, k = 31 + l and m = floor(2^k / cols) + 1, the error of m * i
    // against 2^k * i / cols stays below 2^k / cols for i < 2^31, so (m * i) >> k is i / cols.
    int l = 0;
    while ((1 << l) < cols) ++l;
    framing_.rowShift = 31 + l;
    framing_.rowMagic =
        (std::uint64_t{1} << framing_.rowShift) / static_cast<std::uint64_t>(std::max(cols, 1)) + 1;
    framing_.cols = cols;
    framing_.stride = stride_;
    distance_.assign(static_cast<std::size_t>(rows + 2) * stride_, kFrame);
    for (int y = 1; y <= rows; ++y) std::fill_n(distance_.begin() + y * stride_ + 1, cols, 0);
    // A distance never exceeds rows + cols - 2, the farthest two pixels of the image; the refill
    // queues at most one more.
    histogram_.assign(rows + cols + 1, 0);
    histogram_[0] = rows * cols;
    active_.assign(distance_.size(), 0);
    for (int y = 1; y <= rows; ++y) std::fill_n(active_.begin() + y * stride_ + 1, cols, 1);
    activeSize_ = rows * cols;
    buckets_.resize(rows + cols + 1);
    seen_.assign(static_cast<std::size_t>(rows) * cols, kUnseen);
    // On a 2048 x 2048 network the waves cost some 50 ns a pixel of the batch, a recomputation
    // some 3 ns a pixel of the image and 4 ns one of the batch: even at a sixteenth.
    farRow_.assign(cols, kUnknown);
    counts_.assign(4 * histogram_.size(), 0);
    rebuildBatch_ = rebuildBatch >= 0 ? rebuildBatch : rows * cols / 16;
}

void RimDistance::CheckUpdate(const std::vector<int>& added, const std::vector<int>& removed) {
    // Every pixel is marked once while checked and unmarked afterwards, so a repeat shows.
    const int pixels = rows_ * cols_;
    const char* problem = nullptr;
    int culprit = 0;
    std::size_t marked = 0;
    auto check = [&](const std::vector<int>& list, bool inSet) {
        for (int i : list) {
            if (i < 0 || i >= pixels)
                problem = "pixel indices inside the image";
            else if (seen_[i] == kSeen)
                problem = "lists without repeats and disjoint";
            else if ((distance_[Padded(i)] != 0) != inSet)
                problem = inSet ? "removed pixels in the set" : "added pixels outside the set";
            if (problem) {
                culprit = i;
                return;
            }
            seen_[i] = kSeen;
            ++marked;
        }
    };
    check(added, false);
    if (!problem) check(removed, true);
    for (const std::vector<int>* list : {&added, &removed})
        for (std::size_t j = 0; j < list->size() && marked > 0; ++j, --marked)
            seen_[(*list)[j]] = kUnseen;
    if (problem)
        checks::Require(false, kUpdate,
                        std::string(problem) + ", got pixel " + std::to_string(culprit));
}

void RimDistance::SetActive(const unsigned char* active) {
    activeImage_ = active;
    activeSize_ = 0;
    for (int y = 0; y < rows_; ++y) {
        unsigned char* row = active_.data() + (y + 1) * stride_ + 1;
        for (int x = 0; x < cols_; ++x) {
            row[x] = active ? active[y * cols_ + x] != 0 : 1;
            activeSize_ += row[x];
        }
    }
    CountActive();
}

void RimDistance::CountActive() {
    std::fill(histogram_.begin(), histogram_.end(), 0);
    top_ = 0;
    for (std::size_t p = 0; p < distance_.size(); ++p)
        if (active_[p] && distance_[p] != kUnknown) ++histogram_[distance_[p]];
    for (int k = 0; k < static_cast<int>(histogram_.size()); ++k)
        if (histogram_[k] > 0) top_ = k;
}

void RimDistance::ActiveChanged(const std::vector<int>& activated,
                                const std::vector<int>& deactivated) {
    checks::Require(activeImage_ != nullptr, kActiveChanged, "an active image set before");
    // Checked while applied, in one pass: the lists are long when the rim moves to another
    // network. A repeat finds its pixel flipped already, one in both lists fails the caller's
    // byte in one of them; a refused change is undone. The loop keeps what it reads in locals,
    // which its int writes cannot alias.
    const Framing framed = framing_;
    const int pixels = rows_ * cols_;
    int* const distance = distance_.data();
    unsigned char* const active = active_.data();
    int* const histogram = histogram_.data();
    int top = top_;
    const auto flip = [&](int p, unsigned char on) {
        active[p] = on;
        const int d = distance[p];
        if (d == kUnknown) return;
        if (on) {
            ++histogram[d];
            top = std::max(top, d);
        } else {
            --histogram[d];
        }
    };
    const char* problem = nullptr;
    int culprit = 0;
    std::size_t applied = 0;
    const auto apply = [&](const std::vector<int>& list, unsigned char on) {
        for (int i : list) {
            if (i < 0 || i >= pixels)
                problem = "pixel indices inside the image";
            else if (active[framed(i)] == on)
                problem = "lists without repeats, of pixels that flipped";
            else if ((activeImage_[i] != 0) != (on != 0))
                problem = on ? "activated pixels set in the active image"
                             : "deactivated pixels clear in the active image";
            if (problem) {
                culprit = i;
                return;
            }
            flip(framed(i), on);
            ++applied;
        }
    };
    apply(activated, 1);
    if (!problem) apply(deactivated, 0);
    if (problem) {
        for (const std::vector<int>* list : {&activated, &deactivated})
            for (std::size_t j = 0; j < list->size() && applied > 0; ++j, --applied)
                flip(framed((*list)[j]), list == &activated ? 0 : 1);
    }
    top_ = top;
    if (problem)
        checks::Require(false, kActiveChanged,
                        std::string(problem) + ", got pixel " + std::to_string(culprit));
    activeSize_ += static_cast<int>(activated.size()) - static_cast<int>(deactivated.size());
}

void RimDistance::Update(const std::vector<int>& added, const std::vector<int>& removed) {
    CheckUpdate(added, removed);
    size_ += static_cast<int>(added.size()) - static_cast<int>(removed.size());
    if (added.size() + removed.size() >= static_cast<std::size_t>(std::max(rebuildBatch_, 1))) {
        Rebuild(added, removed);
        return;
    }
    Invalidate(added);
    Refill(removed);
}

void RimDistance::Rebuild(const std::vector<int>& added, const std::vector<int>& removed) {
    int* d = distance_.data();
    const int s = stride_;
    // Inside the set every distance is at least 1 until the passes set it.
    for (int i : added) d[Padded(i)] = kUnknown;
    for (int i : removed) d[Padded(i)] = 0;
    std::fill(histogram_.begin(), histogram_.end(), 0);
    top_ = 0;
    if (size_ == rows_ * cols_) {
        // No pixel is outside, so no distance is known.
        for (int y = 1; y <= rows_; ++y) std::fill_n(d + y * s + 1, cols_, kUnknown);
        return;
    }
    // The nearest outside pixel is reached by a path going first along a column and then along
    // a row: the forward pass finds those from above and from the left, the backward pass adds
    // the ones from below and from the right. Each pass carries its row's last value in a
    // register; the rows beyond the image count as unknown.
    const int* far = farRow_.data();
    const unsigned char* active = active_.data();
    for (int y = 1; y <= rows_; ++y) {
        int* row = d + y * s + 1;
        const int* up = y > 1 ? row - s : far;
        int run = kUnknown;
        for (int x = 0; x < cols_; ++x) {
            run = row[x] == 0 ? 0 : std::min(std::min(up[x], run) + 1, kUnknown);
            row[x] = run;
        }
    }
    // Four histograms in turn, so that equal neighbours do not wait on one counter.
    int* counts = counts_.data();
    std::fill(counts_.begin(), counts_.end(), 0);
    const int n = static_cast<int>(histogram_.size());
    for (int y = rows_; y >= 1; --y) {
        int* row = d + y * s + 1;
        const int* down = y < rows_ ? row + s : far;
        int run = kUnknown;
        for (int x = cols_ - 1; x >= 0; --x) {
            if (row[x] != 0) row[x] = std::min(row[x], std::min(down[x], run) + 1);
            run = row[x];
        }
        // Only active pixels count: adding the flag needs no branch.
        const unsigned char* a = active + y * s + 1;
        int x = 0;
        for (; x + 4 <= cols_; x += 4) {
            counts[row[x]] += a[x];
            counts[n + row[x + 1]] += a[x + 1];
            counts[2 * n + row[x + 2]] += a[x + 2];
            counts[3 * n + row[x + 3]] += a[x + 3];
        }
        for (; x < cols_; ++x) counts[row[x]] += a[x];
    }
    for (int k = 0; k < n; ++k) {
        histogram_[k] = counts[k] + counts[n + k] + counts[2 * n + k] + counts[3 * n + k];
        if (histogram_[k] > 0) top_ = k;
    }
}

int RimDistance::MaxDistance() {
    // The whole set has no distances; kept apart from the rest, an active part of it is either
    // everything or nothing.
    if (size_ == rows_ * cols_ && activeSize_ == size_) {
        // No pixel is outside: OpenCV counts beyond the border as far away, but not infinitely.
        if (wholeImage_ < 0) {
            const cv::Mat whole(rows_, cols_, CV_8U, cv::Scalar(1));
            cv::Mat distance;
            cv::distanceTransform(whole, distance, cv::DIST_L1, 3, CV_32F);
            double width = 0.0;
            cv::minMaxLoc(distance, nullptr, &width);
            wholeImage_ = static_cast<int>(width);
        }
        return wholeImage_;
    }
    while (top_ > 0 && histogram_[top_] == 0) --top_;
    return top_;
}

void RimDistance::SetDistance(int p, int d) {
    const int old = distance_[p];
    distance_[p] = d;
    if (!active_[p]) return;
    if (old != kUnknown) --histogram_[old];
    if (d != kUnknown) {
        ++histogram_[d];
        top_ = std::max(top_, d);
    }
}

void RimDistance::Invalidate(const std::vector<int>& joining) {
    // A pixel keeps its distance k exactly when a neighbour keeps k - 1: then a path of such
    // pixels leads outside the set. Joining pixels had 0 and lose it; a pixel at k can only lose
    // its support once level k - 1 is settled, so the levels go in turn.
    int* d = distance_.data();
    const int s = stride_;
    invalid_.clear();
    level_.clear();
    for (int i : joining) {
        const int p = Padded(i);
        SetDistance(p, kUnknown);
        level_.push_back(p);
        invalid_.push_back(p);
    }
    for (int k = 1; !level_.empty(); ++k) {
        nextLevel_.clear();
        for (int p : level_) {
            for (int q : {p - s, p - 1, p + 1, p + s}) {
                if (d[q] != k) continue;
                if (d[q - s] == k - 1 || d[q - 1] == k - 1 || d[q + 1] == k - 1 ||
                    d[q + s] == k - 1)
                    continue;
                SetDistance(q, kUnknown);
                nextLevel_.push_back(q);
                invalid_.push_back(q);
            }
        }
        std::swap(level_, nextLevel_);
    }
}

void RimDistance::Refill(const std::vector<int>& leaving) {
    // A breadth-first wave in order of distance from the leaving pixels (0) and from the
    // invalidated pixels, each started at one more than its lowest neighbour that kept a
    // distance. Every other pixel was consistent with its neighbours, so the wave's lowering is
    // all that changes.
    int* d = distance_.data();
    const int s = stride_;
    int lowest = static_cast<int>(buckets_.size()), highest = -1;
    auto push = [&](int p, int value) {
        buckets_[value].push_back(p);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    };
    for (int i : leaving) {
        const int p = Padded(i);
        SetDistance(p, 0);
        push(p, 0);
    }
    // The starts come from pixels that kept their distance or leave the set, never from another
    // start: a chain of starts could exceed every real distance.
    seeds_.clear();
    for (int p : invalid_) {
        // As unsigned numbers the frame and kUnknown are above every distance.
        const unsigned m =
            std::min({static_cast<unsigned>(d[p - s]), static_cast<unsigned>(d[p - 1]),
                      static_cast<unsigned>(d[p + 1]), static_cast<unsigned>(d[p + s])});
        seeds_.push_back(m < static_cast<unsigned>(kUnknown) ? static_cast<int>(m) + 1 : kUnknown);
    }
    for (std::size_t j = 0; j < invalid_.size(); ++j) {
        const int p = invalid_[j];
        // Pixels that left the set again are queued already.
        if (d[p] != kUnknown || seeds_[j] == kUnknown) continue;
        SetDistance(p, seeds_[j]);
        push(p, seeds_[j]);
    }
    for (int value = lowest; value <= highest; ++value) {
        // Pushes go to the next bucket only, so this one stays put while it is read.
        std::vector<int>& bucket = buckets_[value];
        for (std::size_t j = 0; j < bucket.size(); ++j) {
            const int p = bucket[j];
            if (d[p] != value) continue;  // lowered again after it was queued
            for (int q : {p - s, p - 1, p + 1, p + s}) {
                if (d[q] <= value + 1) continue;
                SetDistance(q, value + 1);
                push(q, value + 1);
            }
        }
        bucket.clear();
    }
}

}  // namespace Velmora
