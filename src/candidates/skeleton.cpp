#include "candidates/skeleton.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <map>
#include <opencv2/imgproc.hpp>

#include "candidates/checks.h"
#include "candidates/component_list.h"

namespace Velmora {

namespace {

// Guo-Hall deletion test of one pixel from its eight neighbours (0 or 1), p2 above and then
// clockwise.
inline bool GuoHallDeletable(int p2, int p3, int p4, int p5, int p6, int p7, int p8, int p9,
                             int iteration) {
    const int C =
        ((!p2) & (p3 | p4)) + ((!p4) & (p5 | p6)) + ((!p6) & (p7 | p8)) + ((!p8) & (p9 | p2));
    const int N1 = (p9 | p2) + (p3 | p4) + (p5 | p6) + (p7 | p8);
    const int N2 = (p2 | p3) + (p4 | p5) + (p6 | p7) + (p8 | p9);
    const int N = N1 < N2 ? N1 : N2;
    const int m = iteration == 0 ? ((p6 | p7 | (!p9)) & p8) : ((p2 | p3 | (!p5)) & p4);
    return C == 1 && N >= 2 && N <= 3 && m == 0;
}

inline bool GuoHallDeletableAt(const uchar* up, const uchar* row, const uchar* down, int j,
                               int iteration) {
    return GuoHallDeletable(up[j] != 0, up[j + 1] != 0, row[j + 1] != 0, down[j + 1] != 0,
                            down[j] != 0, down[j - 1] != 0, row[j - 1] != 0, up[j - 1] != 0,
                            iteration);
}

// The deletion test of framed pixel p, with present(q) the state of framed pixel q before the
// sub-iteration.
template <class Present>
inline bool DeletableWith(int p, int width, int iteration, Present present) {
    return GuoHallDeletable(present(p - width), present(p - width + 1), present(p + 1),
                            present(p + width + 1), present(p + width), present(p + width - 1),
                            present(p - 1), present(p - width - 1), iteration);
}

}  // namespace

// Built once from ComponentList itself, so the spur trace counts groups exactly as the labelling
// does.
const std::array<bool, 256>& SingleGroupTable() {
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> t{};
        ComponentList list;
        for (int bits = 0; bits < 256; ++bits) {
            cv::Mat m = cv::Mat::zeros(3, 3, CV_32F);
            for (int k = 0, b = 0; k < 9; ++k) {
                if (k == 4) continue;
                if (bits & (1 << b)) m.at<float>(k / 3, k % 3) = 1.0f;
                ++b;
            }
            list.ClearComponents();
            list.LabelComponents(m);
            t[bits] = list.components.size() == 1;
        }
        return t;
    }();
    return table;
}

void ThinFramed(std::vector<unsigned char>& framed, int rows, int cols, ThinningScratch& scratch) {
    // A pixel's test reads only its eight neighbours, so after the first pass of each kind only
    // pixels next to a deletion can change: the passes visit just those, which reaches the same
    // fixed point as full passes in a fraction of the time. A pixel whose eight neighbours are
    // all set is never deletable (its crossing number is 0), so the first passes start from the
    // pixels with an unset neighbour only. Bit k of queued says that a pixel waits for a pass of
    // kind k; the frame counts as waiting for both, so it is never queued.
    const int width = cols + 2;
    uchar* P = framed.data();
    std::vector<uchar>& queued = scratch.queued;
    queued.assign(framed.size(), 3);
    for (auto& p : scratch.pending) p.clear();
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) {
            const int p = i * width + j;
            queued[p] = 0;
            if (!P[p]) continue;
            const bool inner = P[p - width - 1] && P[p - width] && P[p - width + 1] && P[p - 1] &&
                               P[p + 1] && P[p + width - 1] && P[p + width] && P[p + width + 1];
            if (inner) continue;
            scratch.pending[0].push_back(p);
            scratch.pending[1].push_back(p);
            queued[p] = 3;
        }
    const int around[8] = {-width - 1, -width, -width + 1, -1, 1, width - 1, width, width + 1};
    std::vector<int>& deleted = scratch.deleted;
    for (;;) {
        bool changed = false;
        for (int it = 0; it < 2; ++it) {
            const uchar bit = static_cast<uchar>(1 << it);
            deleted.clear();
            for (int p : scratch.pending[it]) {
                queued[p] &= static_cast<uchar>(~bit);
                if (!P[p]) continue;
                if (GuoHallDeletableAt(P + p - width, P + p, P + p + width, 0, it))
                    deleted.push_back(p);
            }
            scratch.pending[it].clear();
            for (int p : deleted) P[p] = 0;
            for (int p : deleted)
                for (int d : around) {
                    const int q = p + d;
                    if (!P[q] || queued[q] == 3) continue;
                    for (int k = 0; k < 2; ++k)
                        if (!(queued[q] & (1 << k))) scratch.pending[k].push_back(q);
                    queued[q] = 3;
                }
            changed = changed || !deleted.empty();
        }
        if (!changed) break;
    }
}

void ThinGuoHall(cv::Mat& image) {
    checks::RequireMat(image, CV_32FC1, "ThinGuoHall", "image");
    const int rows = image.rows, cols = image.cols, width = cols + 2;
    std::vector<uchar> framed(static_cast<std::size_t>(rows + 2) * width, 1);
    for (int y = 0; y < rows; ++y) {
        const float* row = image.ptr<float>(y);
        for (int x = 0; x < cols; ++x)
            framed[(y + 1) * width + x + 1] = cv::saturate_cast<uchar>(row[x]);
    }
    ThinningScratch scratch;
    ThinFramed(framed, rows, cols, scratch);
    for (int y = 0; y < rows; ++y) {
        float* row = image.ptr<float>(y);
        for (int x = 0; x < cols; ++x) row[x] = framed[(y + 1) * width + x + 1];
    }
}

IncrementalThinning::IncrementalThinning(int rows, int cols, Mode mode)
    : rows_(rows), cols_(cols), width_(cols + 2), mode_(mode) {
    const std::size_t n = static_cast<std::size_t>(rows + 2) * width_;
    // The frame is kept and counts as queued for both kinds, so that it is never decided.
    del_.assign(n, kKept);
    queued_.assign(n, 3);
    for (int y = 0; y < rows; ++y) {
        std::fill_n(del_.begin() + Index(0, y), cols, 0);
        std::fill_n(queued_.begin() + Index(0, y), cols, 0);
    }
    rowSet_.assign(rows + 2, 0);
    colSet_.assign(width_, 0);
    flags_.assign(n, kFrame);
    for (int y = 0; y < rows; ++y) std::fill_n(flags_.begin() + Index(0, y), cols, 0);
    saved_.assign(n, 0);
    deletions_.assign(steps_ + 1, 0);
    deletedAt_.resize(steps_ + 1);
}

void IncrementalThinning::SaveOld(int p) {
    if (flags_[p] & kSaved) return;
    flags_[p] |= kSaved;
    saved_[p] = del_[p];
    touched_.push_back(p);
}

void IncrementalThinning::Thin(const std::vector<unsigned char>& input, cv::Rect roi) {
    // Visits every pixel of roi with its new value and those of the last input's box outside
    // roi as unset, so that the work follows the two boxes, not their bounding box.
    const cv::Rect last = InputBox();
    const auto forEachPixel = [&](auto visit) {
        for (int y = roi.y; y < roi.y + roi.height; ++y) {
            const unsigned char* in = input.data() + static_cast<std::size_t>(y - roi.y) * roi.width;
            const int row = Index(roi.x, y);
            for (int x = 0; x < roi.width; ++x) visit(row + x, in[x] != 0);
        }
        for (int y = last.y; y < last.y + last.height; ++y) {
            const int row = Index(0, y);
            const bool inRows = y >= roi.y && y < roi.y + roi.height;
            for (int x = last.x; x < last.x + last.width; ++x)
                if (!inRows || x < roi.x || x >= roi.x + roi.width) visit(row + x, false);
        }
    };
    differ_.clear();
    forEachPixel([&](int p, bool now) {
        if (now != (del_[p] != 0)) differ_.push_back(p);
    });
    for (int p : differ_) CountChange(p, del_[p] == 0);
    if (!TryIncremental()) {
        forEachPixel([&](int p, bool now) { del_[p] = now ? kKept : 0; });
        Fresh(roi);
    }
}

bool IncrementalThinning::TryIncremental() {
    // Re-deciding costs about as much per pixel as a fresh thinning; a change of more than an
    // eighth of the input is thinned afresh, and an incremental run that re-decides more than a
    // few times the input gives way to a fresh one.
    const auto changed = static_cast<long long>(differ_.size());
    lastIncremental_ = false;
    if (mode_ == Mode::AlwaysIncremental ||
        (mode_ == Mode::Automatic && changed * 8 <= set_)) {
        const long long budget = mode_ == Mode::AlwaysIncremental ? LLONG_MAX : 4 * set_ + 4096;
        lastIncremental_ = Incremental(budget);
    }
    return lastIncremental_;
}

void IncrementalThinning::Update(const std::vector<int>& on, const std::vector<int>& off,
                                 std::vector<int>& changed) {
    // Every pixel is checked before anything changes; kDecided marks the pixels already listed,
    // so that a repeat is caught too.
    differ_.clear();
    const long long pixels = static_cast<long long>(rows_) * cols_;
    bool valid = true;
    cv::Rect offBox;
    const auto collect = [&](const std::vector<int>& list, bool set) {
        for (int i : list) {
            if (i < 0 || i >= pixels) {
                valid = false;
                return;
            }
            const int y = i / cols_, x = i - y * cols_, p = Index(x, y);
            if ((del_[p] != 0) == set || (flags_[p] & kDecided)) {
                valid = false;
                return;
            }
            flags_[p] |= kDecided;
            differ_.push_back(p);
            if (!set) offBox |= cv::Rect(x, y, 1, 1);
        }
    };
    collect(on, true);
    if (valid) collect(off, false);
    // Pixels that all enter and touch no pixel of the input form components of their own: a
    // thinning of them alone joins the record as a fresh thinning of the whole input would.
    bool isolated = valid && off.empty() && !differ_.empty();
    for (std::size_t k = 0; isolated && k < differ_.size(); ++k) {
        const int p = differ_[k];
        for (int d : {-width_ - 1, -width_, -width_ + 1, -1, 1, width_ - 1, width_, width_ + 1})
            if (del_[p + d] != 0 && !(flags_[p + d] & (kFrame | kDecided))) {
                isolated = false;
                break;
            }
    }
    for (int p : differ_) flags_[p] &= static_cast<unsigned char>(~kDecided);
    checks::Require(valid, "IncrementalThinning::Update",
                    "distinct pixels inside the image that change the input");
    for (int p : differ_) CountChange(p, del_[p] == 0);
    changed.clear();
    // Framed index p is (y + 1) * width_ + x + 1, the image index y * cols_ + x: they differ
    // by width_ + 1 + 2 y, so only the row needs a division.
    const auto report = [&](int p) {
        const int y = p / width_ - 1;
        changed.push_back(p - width_ - 1 - 2 * y);
    };
    if (isolated && mode_ == Mode::Automatic) {
        for (int p : differ_) del_[p] = kKept;
        ThinApart();
        lastIncremental_ = true;
        for (int p : differ_)
            if (del_[p] == kKept) report(p);
        return;
    }
    if (TryIncremental()) {
        // Every pixel the run re-decided was saved first; the deletions it dropped revive.
        for (int p : touched_)
            if ((saved_[p] == kKept) != (del_[p] == kKept)) report(p);
        for (int p : revived_) report(p);
        return;
    }
    // Afresh, on the box of the old and the new input: the old one lies within the new one
    // and the pixels that left.
    cv::Rect box = InputBox();
    box = box.empty() ? offBox : (offBox.empty() ? box : (box | offBox));
    wasKept_.resize(del_.size());
    const auto forEachInBox = [&](auto visit) {
        for (int y = box.y; y < box.y + box.height; ++y)
            for (int p = Index(box.x, y), end = p + box.width; p < end; ++p) visit(p);
    };
    forEachInBox([&](int p) { wasKept_[p] = del_[p] == kKept; });
    for (int p : differ_) del_[p] = del_[p] == 0 ? kKept : 0;
    forEachInBox([&](int p) { del_[p] = del_[p] != 0 ? kKept : 0; });
    Fresh(InputBox());
    forEachInBox([&](int p) {
        if ((wasKept_[p] != 0) != (del_[p] == kKept)) report(p);
    });
}

void IncrementalThinning::CountChange(int p, bool nowSet) {
    const int d = nowSet ? 1 : -1;
    const int row = p / width_;
    set_ += d;
    rowSet_[row] += d;
    colSet_[p - row * width_] += d;
}

cv::Rect IncrementalThinning::InputBox() const {
    if (set_ == 0) return cv::Rect();
    const auto first = [](const std::vector<int>& v) {
        return static_cast<int>(std::find_if(v.begin(), v.end(), [](int c) { return c != 0; }) -
                                v.begin());
    };
    const auto last = [](const std::vector<int>& v) {
        return static_cast<int>(v.rend() -
                                std::find_if(v.rbegin(), v.rend(), [](int c) { return c != 0; })) -
               1;
    };
    const int y0 = first(rowSet_), y1 = last(rowSet_), x0 = first(colSet_), x1 = last(colSet_);
    return cv::Rect(x0 - 1, y0 - 1, x1 - x0 + 1, y1 - y0 + 1);
}

void IncrementalThinning::ThinApart() {
    // Each component of the input is thinned on its own, so the deletions of these components
    // at every sub-iteration join those already recorded, and the last thinning ends with the
    // later of the two.
    for (auto& p : pending_) p.clear();
    for (int p : differ_) Queue(p);
    steps_ = std::max(steps_, RunQueued());
    if (deletions_.size() < static_cast<std::size_t>(steps_) + 1) deletions_.resize(steps_ + 1, 0);
    if (deletedAt_.size() < static_cast<std::size_t>(steps_) + 1) deletedAt_.resize(steps_ + 1);
}

void IncrementalThinning::Fresh(cv::Rect roi) {
    // The queued thinning of ThinFramed, writing the sub-iteration of every deletion into the
    // record. Only roi holds set pixels.
    for (auto& list : deletedAt_) list.clear();
    deletions_.assign(1, 0);
    for (auto& p : pending_) p.clear();
    for (int y = roi.y; y < roi.y + roi.height; ++y)
        for (int x = roi.x; x < roi.x + roi.width; ++x) Queue(Index(x, y));
    steps_ = RunQueued();
    deletedAt_.resize(steps_ + 1);
}

void IncrementalThinning::Queue(int p) {
    // A pixel whose eight neighbours are all set is never deletable (its crossing number is 0).
    const auto present = [this](int q) { return del_[q] == kKept; };
    if (!present(p)) return;
    const int w = width_;
    const bool inner = present(p - w - 1) && present(p - w) && present(p - w + 1) &&
                       present(p - 1) && present(p + 1) && present(p + w - 1) &&
                       present(p + w) && present(p + w + 1);
    if (inner) return;
    pending_[0].push_back(p);
    pending_[1].push_back(p);
    queued_[p] = 3;
}

int IncrementalThinning::RunQueued() {
    // Pairs of sub-iterations over the queued pixels until a pair deletes nothing; each
    // deletion is added to the record of its sub-iteration. Returns the sub-iterations run.
    const auto present = [this](int q) { return del_[q] == kKept; };
    const int around[8] = {-width_ - 1, -width_, -width_ + 1, -1, 1, width_ - 1, width_, width_ + 1};
    int t = 0;
    for (;;) {
        bool changed = false;
        for (int it = 0; it < 2; ++it) {
            ++t;
            const auto bit = static_cast<unsigned char>(1 << it);
            deleted_.clear();
            for (int p : pending_[it]) {
                queued_[p] &= static_cast<unsigned char>(~bit);
                if (present(p) && DeletableWith(p, width_, it, present)) deleted_.push_back(p);
            }
            pending_[it].clear();
            for (int p : deleted_) del_[p] = t;
            if (deletions_.size() <= static_cast<std::size_t>(t)) deletions_.resize(t + 1, 0);
            deletions_[t] += static_cast<long long>(deleted_.size());
            if (deletedAt_.size() <= static_cast<std::size_t>(t)) deletedAt_.resize(t + 1);
            deletedAt_[t].insert(deletedAt_[t].end(), deleted_.begin(), deleted_.end());
            for (int p : deleted_)
                for (int d : around) {
                    const int q = p + d;
                    if (!present(q) || queued_[q] == 3) continue;
                    for (int k = 0; k < 2; ++k)
                        if (!(queued_[q] & (1 << k))) pending_[k].push_back(q);
                    queued_[q] = 3;
                }
            changed = changed || !deleted_.empty();
        }
        if (!changed) return t;
    }
}

bool IncrementalThinning::Incremental(long long budget) {
    // The old run's state after sub-iteration t is OldValue(p) > t, the new run's del_[p] > t,
    // written in place: a pixel decided at t gets t (deleted) or a value above t (kept), so the
    // states before t that the other decisions of t read stay as they were. Where the two runs
    // differ (kInDiff), the new one holds a pixel that the old one lacks ("extra", kept in the
    // record) or lacks one that the old one holds ("missing"). An extra pixel decides again
    // only when a neighbour was deleted since its last decision of that kind, as in the fresh
    // thinning (pending_). A missing pixel stops differing when the old run deletes it.
    //
    // A set pixel that agrees with the old run decides as the record says unless a neighbour
    // differs. Even then, from t = 3 on, its decision is the one it made two sub-iterations
    // earlier (keep, since it is still set) unless a neighbour was deleted in the new run at
    // t - 1 or t - 2; so it need decide again only at t = 1 and 2, when the record deletes it,
    // and after such a deletion. Those sub-iterations are known ahead from the deletion steps
    // of the pixel and its neighbours, except for deletions the new run adds, which wake the
    // neighbours themselves: agreeing pixels next to a difference wait in wakeAt_ for the
    // next of them instead of deciding at every sub-iteration.
    touched_.clear();
    for (auto& list : missingAt_) list.clear();
    missingAt_.resize(deletions_.size());
    const int around[8] = {-width_ - 1, -width_, -width_ + 1, -1, 1, width_ - 1, width_, width_ + 1};
    long long woken = 0;
    const auto wakeAt = [this, &woken](int q, int step) {
        if (wakeAt_.size() <= static_cast<std::size_t>(step)) wakeAt_.resize(step + 1);
        wakeAt_[step].push_back(q);
        ++woken;
    };
    // Agreeing pixel q, set after t0 - 1: its next sub-iteration from t0 that may decide
    // otherwise than the record.
    const auto schedule = [&](int q, int t0) {
        if (t0 <= 2) {
            wakeAt(q, t0);
            return;
        }
        std::int32_t next = del_[q] != kKept ? del_[q] : INT32_MAX;
        for (int d : around) {
            const std::int32_t v = del_[q + d];
            if (v == 0 || v == kKept || v + 2 < t0) continue;
            next = std::min(next, std::max(v + 1, t0));
        }
        if (next != INT32_MAX) wakeAt(q, next);
    };
    // After a change of pixel p at sub-iteration t: its agreeing set neighbours.
    const auto scheduleAround = [&](int p, int t) {
        for (int d : around) {
            const int q = p + d;
            if ((flags_[q] & (kInDiff | kFrame)) || del_[q] <= t) continue;
            schedule(q, t + 1);
        }
    };
    const auto enterDiff = [this](int p) { flags_[p] |= kInDiff; };
    const auto pend = [this](int q) {
        if (queued_[q] == 3) return;
        for (int k = 0; k < 2; ++k)
            if (!(queued_[q] & (1 << k))) pending_[k].push_back(q);
        queued_[q] = 3;
    };
    const auto missing = [this](int p, std::int32_t old) {
        if (old != kKept) missingAt_[old].push_back(p);
    };
    const auto cleanUp = [this] {
        for (int p : touched_) flags_[p] &= kFrame;
        for (auto& list : pending_) {
            for (int p : list) queued_[p] = 0;
            list.clear();
        }
        for (auto& list : wakeAt_) list.clear();
    };
    for (int p : differ_) {
        SaveOld(p);
        const std::int32_t old = del_[p];
        del_[p] = old == 0 ? kKept : 0;
        enterDiff(p);
        if (old == 0)
            pend(p);
        else
            missing(p, old);
    }
    for (int p : differ_) scheduleAround(p, 0);
    newDeletions_.assign(1, 0);
    long long work = 0;
    int t = 0;
    for (;;) {
        for (int it = 0; it < 2; ++it) {
            ++t;
            const auto before = [this, t](int q) { return del_[q] > t - 1; };
            const auto decide = [&](int q) {
                if (flags_[q] & kDecided) return;
                flags_[q] |= kDecided;
                changed_.push_back(q);
            };
            changed_.clear();
            if (static_cast<std::size_t>(t) < wakeAt_.size()) {
                for (int q : wakeAt_[t])
                    if (!(flags_[q] & kInDiff) && before(q)) decide(q);
                wakeAt_[t].clear();
            }
            const auto bit = static_cast<unsigned char>(1 << it);
            for (int q : pending_[it]) {
                queued_[q] &= static_cast<unsigned char>(~bit);
                if ((flags_[q] & kInDiff) && del_[q] == kKept) decide(q);
            }
            pending_[it].clear();
            for (int q : changed_) flags_[q] &= static_cast<unsigned char>(~kDecided);
            work += static_cast<long long>(changed_.size());
            if (work + woken > budget) {
                for (int p : touched_) del_[p] = saved_[p];
                cleanUp();
                return false;
            }
            if (deletedAt_.size() <= static_cast<std::size_t>(t)) deletedAt_.resize(t + 1);
            long long oldHere = 0, newHere = 0;
            const auto notify = [&](int p) {
                for (int d : around)
                    if ((flags_[p + d] & kInDiff) && del_[p + d] == kKept) pend(p + d);
            };
            const auto nextToDiff = [&](int q) {
                for (int d : around)
                    if (flags_[q + d] & kInDiff) return true;
                return false;
            };
            for (int q : changed_) {
                if (!before(q)) continue;
                const std::int32_t o = OldValue(q);
                const bool newDeletes = DeletableWith(q, width_, it, before);
                const bool oldDeletes = o == t;
                oldHere += oldDeletes;
                newHere += newDeletes;
                if (newDeletes && oldDeletes) notify(q);
                if (newDeletes == oldDeletes) {
                    // Still agreeing: it waits for its next occasion while it has a differing
                    // neighbour (without one it decides as the record says).
                    if (!newDeletes && !(flags_[q] & kInDiff) && nextToDiff(q)) schedule(q, t + 1);
                    continue;
                }
                SaveOld(q);
                if (newDeletes) {
                    del_[q] = t;
                    deletedAt_[t].push_back(q);
                    if (flags_[q] & kInDiff) {
                        flags_[q] &= static_cast<unsigned char>(~kInDiff);
                    } else {
                        enterDiff(q);
                        missing(q, o);
                    }
                    notify(q);
                } else {
                    del_[q] = kKept;
                    enterDiff(q);
                    pend(q);
                }
                scheduleAround(q, t);
            }
            if (static_cast<std::size_t>(t) < missingAt_.size())
                for (int m : missingAt_[t]) {
                    flags_[m] &= static_cast<unsigned char>(~kInDiff);
                    ++oldHere;
                }
            const long long old =
                static_cast<std::size_t>(t) < deletions_.size() ? deletions_[t] : 0;
            newDeletions_.push_back(old - oldHere + newHere);
        }
        if (newDeletions_[t - 1] + newDeletions_[t] == 0) break;
    }
    cleanUp();
    // Deletions the record holds after the new run's end did not happen: those pixels stay.
    Forget(t);
    deletions_.assign(newDeletions_.begin(), newDeletions_.end());
    steps_ = t;
    return true;
}

void IncrementalThinning::Forget(std::int32_t fromStep) {
    revived_.clear();
    for (std::size_t s = fromStep + 1; s < deletedAt_.size(); ++s) {
        for (int p : deletedAt_[s])
            if (del_[p] == static_cast<std::int32_t>(s)) {
                del_[p] = kKept;
                revived_.push_back(p);
            }
        deletedAt_[s].clear();
    }
    deletedAt_.resize(fromStep + 1);
    // The lists gather entries of pixels whose step moved on; they are thinned out once they
    // hold many more entries than deletions.
    for (std::size_t s = 1; s < deletedAt_.size(); ++s) {
        std::vector<int>& list = deletedAt_[s];
        const long long count = s < newDeletions_.size() ? newDeletions_[s] : 0;
        if (static_cast<long long>(list.size()) <= 2 * count + 64) continue;
        std::size_t kept = 0;
        for (int p : list) {
            if (del_[p] != static_cast<std::int32_t>(s) || (flags_[p] & kDecided)) continue;
            flags_[p] |= kDecided;
            list[kept++] = p;
        }
        list.resize(kept);
        for (int p : list) flags_[p] &= static_cast<unsigned char>(~kDecided);
    }
}

std::vector<cv::Point> TraceSpurs(cv::Mat& skeleton, float sizeScale) {
    checks::RequireMat(skeleton, CV_32FC1, "TraceSpurs", "skeleton");
    checks::RequireNumber(sizeScale, checks::Sign::AtLeastZero, "TraceSpurs", "size factor");
    const int bound = static_cast<int>(sizeScale * 15.0f);
    const int rows = skeleton.rows, cols = skeleton.cols;
    // The neighbourhoods are read in place rather than through NeighbourValues: a position
    // outside the image counts as set and is never an end point's neighbour of value 1.
    const auto at = [&skeleton](int y, int x) { return skeleton.ptr<float>(y)[x]; };
    const auto inside = [rows, cols](int y, int x) {
        return y >= 0 && y < rows && x >= 0 && x < cols;
    };
    std::vector<cv::Point> stack;
    std::map<int, cv::Point> endPoints;
    std::map<int, int> lengths;
    int label = 2;
    for (int y = 1; y < rows - 1; ++y) {
        const float* row = skeleton.ptr<float>(y);
        for (int x = 1; x < cols - 1; ++x) {
            if (row[x] != 1.0f) continue;
            int set = 0;
            for (int yy = y - 1; yy <= y + 1; ++yy) {
                const float* r = skeleton.ptr<float>(yy);
                set += (r[x - 1] == 1.0f) + (r[x + 1] == 1.0f) + (yy != y && r[x] == 1.0f);
            }
            if (set != 1) continue;
            stack.emplace_back(x, y);
            endPoints[label] = cv::Point(x, y);
            lengths[label] = 0;
            ++label;
        }
    }
    --label;

    const std::array<bool, 256>& singleGroup = SingleGroupTable();
    auto length = lengths.end();
    int lengthLabel = 0;
    while (!stack.empty()) {
        const cv::Point p = stack.back();
        stack.pop_back();
        skeleton.ptr<float>(p.y)[p.x] = 0.0f;
        if (length == lengths.end() || lengthLabel != label) {
            length = lengths.try_emplace(label, 0).first;
            lengthLabel = label;
        }
        ++length->second;
        bool ended = true;
        for (int qy = p.y - 1; qy <= p.y + 1; ++qy)
            for (int qx = p.x - 1; qx <= p.x + 1; ++qx) {
                if (!inside(qy, qx) || at(qy, qx) != 1.0f) continue;
                // The set neighbours of q, bit b for the b-th in row order without the centre.
                int bits = 0;
                for (int k = 0, b = 0; k < 9; ++k) {
                    if (k == 4) continue;
                    const int y = qy - 1 + k / 3, x = qx - 1 + k % 3;
                    if (!inside(y, x) || at(y, x) > 0.0f) bits |= 1 << b;
                    ++b;
                }
                if (singleGroup[bits]) {
                    stack.emplace_back(qx, qy);
                    ended = false;
                }
            }
        if (ended) --label;
    }

    std::vector<cv::Point> longEnds;
    for (const auto& [l, n] : lengths) {
        // A trace that forked ends under a label without an end point of its own: it marks
        // nothing.
        const auto end = endPoints.find(l);
        if (n > bound && end != endPoints.end()) longEnds.push_back(end->second);
    }
    return longEnds;
}

}  // namespace Velmora
