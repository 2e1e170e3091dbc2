#include "editing/label_history.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace Velmora {

namespace {

using Labels = tesk::Image3d<unsigned short>;

// Numbers the steps of every history in the order they are recorded, so that the oldest of
// all positions can be found.
std::atomic<std::uint64_t> nextStepOrder{1};

// Copies `rect` of `labels` row by row.
std::vector<unsigned short> CopyRect(const Labels& labels, const PixelRect& rect) {
    std::vector<unsigned short> out(rect.Width() * rect.Height());
    const std::size_t w = labels.GetWidth();
    for (std::size_t r = 0; r < rect.Height(); ++r)
        std::copy_n(labels.begin() + (rect.y0 + r) * w + rect.x0, rect.Width(),
                    out.begin() + r * rect.Width());
    return out;
}

// The rectangle, within `rect`, of the pixels where `labels` differs from `before` (the old
// pixels of `rect`); empty when none does.
PixelRect ChangedPart(const Labels& labels, const PixelRect& rect,
                      const std::vector<unsigned short>& before) {
    const std::size_t w = labels.GetWidth(), rw = rect.Width();
    PixelRect changed;
    bool any = false;
    for (std::size_t r = 0; r < rect.Height(); ++r) {
        const unsigned short* now = labels.begin() + (rect.y0 + r) * w + rect.x0;
        const unsigned short* old = before.data() + r * rw;
        std::size_t first = 0;
        while (first < rw && now[first] == old[first]) ++first;
        if (first == rw) continue;
        std::size_t last = rw;
        while (now[last - 1] == old[last - 1]) --last;
        const std::size_t y = rect.y0 + r;
        if (!any) {
            changed = {rect.x0 + first, y, rect.x0 + last, y + 1};
            any = true;
        } else {
            changed.x0 = std::min(changed.x0, rect.x0 + first);
            changed.x1 = std::max(changed.x1, rect.x0 + last);
            changed.y1 = y + 1;
        }
    }
    return changed;
}

}  // namespace

bool LabelHistory::Record(const Labels& labels, const PixelRect& rect,
                          std::vector<unsigned short> before) {
    if (rect.IsEmpty()) return false;
    const PixelRect changed = ChangedPart(labels, rect, before);
    if (changed.IsEmpty()) return false;
    if (labels.GetWidth() != width_ || labels.GetHeight() != height_) {
        Clear();
        width_ = labels.GetWidth();
        height_ = labels.GetHeight();
    }
    Step step{changed, {}, 0};
    if (changed == rect) {
        step.pixels = std::move(before);
    } else {
        step.pixels.resize(changed.Width() * changed.Height());
        for (std::size_t r = 0; r < changed.Height(); ++r)
            std::copy_n(before.begin() + (changed.y0 - rect.y0 + r) * rect.Width() +
                            (changed.x0 - rect.x0),
                        changed.Width(), step.pixels.begin() + r * changed.Width());
    }
    Push(std::move(step));
    return true;
}

bool LabelHistory::RecordChange(const Labels& before, const Labels& labels) {
    if (before.GetWidth() != labels.GetWidth() || before.GetHeight() != labels.GetHeight() ||
        before.GetDepth() != labels.GetDepth()) {
        Clear();
        return false;
    }
    const PixelRect whole{0, 0, labels.GetWidth(), labels.GetHeight()};
    // The comparison runs against `before` directly; only the changed part is copied.
    const std::size_t w = labels.GetWidth();
    PixelRect changed;
    for (std::size_t y = 0; y < whole.y1; ++y) {
        const unsigned short* now = labels.begin() + y * w;
        const unsigned short* old = before.begin() + y * w;
        std::size_t first = 0;
        while (first < w && now[first] == old[first]) ++first;
        if (first == w) continue;
        std::size_t last = w;
        while (now[last - 1] == old[last - 1]) --last;
        changed = Union(changed, PixelRect{first, y, last, y + 1});
    }
    if (changed.IsEmpty()) return false;
    return Record(labels, changed, CopyRect(before, changed));
}

void LabelHistory::Push(Step step) {
    while (steps_.size() > done_) {
        bytes_ -= steps_.back().pixels.size() * sizeof(unsigned short);
        steps_.pop_back();
    }
    bytes_ += step.pixels.size() * sizeof(unsigned short);
    step.order = nextStepOrder.fetch_add(1, std::memory_order_relaxed);
    steps_.push_back(std::move(step));
    done_ = steps_.size();
    // The newest step always stays, even when it alone exceeds the byte limit.
    while (steps_.size() > 1 && (steps_.size() > limits_.maxSteps || bytes_ > limits_.maxBytes)) {
        bytes_ -= steps_.front().pixels.size() * sizeof(unsigned short);
        steps_.pop_front();
        --done_;
    }
}

bool LabelHistory::Swap(Labels& labels, Step& step, LabelTally* tally) {
    if (labels.GetWidth() != width_ || labels.GetHeight() != height_) {
        Clear();
        return false;
    }
    const bool counting = tally != nullptr && tally->IsValid();
    const std::size_t w = labels.GetWidth(), rw = step.rect.Width();
    for (std::size_t r = 0; r < step.rect.Height(); ++r) {
        unsigned short* now = labels.begin() + (step.rect.y0 + r) * w + step.rect.x0;
        unsigned short* other = step.pixels.data() + r * rw;
        // Most pixels of a long diagonal stroke's rectangle did not change: they need no work.
        for (std::size_t i = 0; i < rw; ++i) {
            const unsigned short a = now[i], b = other[i];
            if (a == b) continue;
            if (counting) tally->Move(a, b);
            now[i] = b;
            other[i] = a;
        }
    }
    return true;
}

bool LabelHistory::Undo(Labels& labels, LabelTally* tally, PixelRect* changed) {
    if (done_ == 0) return false;
    Step& step = steps_[done_ - 1];
    if (!Swap(labels, step, tally)) return false;
    if (changed) *changed = step.rect;
    --done_;
    return true;
}

bool LabelHistory::Redo(Labels& labels, LabelTally* tally, PixelRect* changed) {
    if (done_ == steps_.size()) return false;
    Step& step = steps_[done_];
    if (!Swap(labels, step, tally)) return false;
    if (changed) *changed = step.rect;
    ++done_;
    return true;
}

std::optional<bool> LabelHistory::DroppableFront(bool keepNext) const {
    if (steps_.size() <= (keepNext ? 1u : 0u)) return std::nullopt;
    // Without a kept step any applied step can go from the front. Keeping the next undo's step
    // (the last applied one) leaves the front only when two are applied; otherwise the redo
    // step at the back goes, which is never the next redo while steps_[done_] stays.
    return done_ > (keepNext ? 1u : 0u);
}

std::optional<std::uint64_t> LabelHistory::OldestDroppable(bool keepNext) const {
    const std::optional<bool> front = DroppableFront(keepNext);
    if (!front) return std::nullopt;
    return *front ? steps_.front().order : steps_.back().order;
}

bool LabelHistory::DropOldestStep(bool keepNext) {
    const std::optional<bool> front = DroppableFront(keepNext);
    if (!front) return false;
    if (*front) {
        bytes_ -= steps_.front().pixels.size() * sizeof(unsigned short);
        steps_.pop_front();
        --done_;
    } else {
        bytes_ -= steps_.back().pixels.size() * sizeof(unsigned short);
        steps_.pop_back();
    }
    return true;
}

std::size_t TrimHistories(std::span<LabelHistory> histories, std::size_t keep,
                          std::size_t maxBytes) {
    std::size_t total = 0;
    for (const LabelHistory& h : histories) total += h.Bytes();
    std::size_t freed = 0;
    while (total > maxBytes) {
        std::optional<std::size_t> oldest;
        std::uint64_t oldestOrder = 0;
        for (std::size_t k = 0; k < histories.size(); ++k) {
            const std::optional<std::uint64_t> order = histories[k].OldestDroppable(k == keep);
            if (order && (!oldest || *order < oldestOrder)) {
                oldest = k;
                oldestOrder = *order;
            }
        }
        if (!oldest) break;
        LabelHistory& h = histories[*oldest];
        const std::size_t before = h.Bytes();
        h.DropOldestStep(*oldest == keep);
        total -= before - h.Bytes();
        freed += before - h.Bytes();
    }
    return freed;
}

void LabelHistory::Clear() {
    steps_.clear();
    done_ = 0;
    bytes_ = 0;
}

// ---- PendingEdit ----------------------------------------------------------------------------

void PendingEdit::Begin() {
    open_ = true;
    rect_ = {};
    before_.clear();
}

void PendingEdit::Touch(const Labels& labels, const PixelRect& rect) {
    if (!open_ || rect.IsEmpty()) return;
    if (!rect_.IsEmpty() && Union(rect_, rect) == rect_) return;
    // Growing by a margin beyond what this write needs keeps the copies of a long stroke few.
    constexpr std::size_t margin = 64;
    PixelRect grown = Union(rect_, rect);
    if (!rect_.IsEmpty()) {
        grown.x0 = grown.x0 < rect_.x0 ? (grown.x0 > margin ? grown.x0 - margin : 0) : grown.x0;
        grown.y0 = grown.y0 < rect_.y0 ? (grown.y0 > margin ? grown.y0 - margin : 0) : grown.y0;
        grown.x1 = grown.x1 > rect_.x1 ? std::min(labels.GetWidth(), grown.x1 + margin) : grown.x1;
        grown.y1 = grown.y1 > rect_.y1 ? std::min(labels.GetHeight(), grown.y1 + margin) : grown.y1;
    }
    // Outside the old rectangle nothing has been written yet: the image still holds the old
    // pixels there; inside, the collected copy does.
    std::vector<unsigned short> before = CopyRect(labels, grown);
    for (std::size_t r = 0; r < rect_.Height(); ++r)
        std::copy_n(before_.begin() + r * rect_.Width(), rect_.Width(),
                    before.begin() + (rect_.y0 - grown.y0 + r) * grown.Width() +
                        (rect_.x0 - grown.x0));
    before_ = std::move(before);
    rect_ = grown;
}

bool PendingEdit::Commit(LabelHistory& history, const Labels& labels) {
    if (!open_) return false;
    open_ = false;
    const bool recorded = history.Record(labels, rect_, std::move(before_));
    rect_ = {};
    before_.clear();
    return recorded;
}

void PendingEdit::Abandon() {
    open_ = false;
    rect_ = {};
    before_.clear();
}

}  // namespace Velmora
