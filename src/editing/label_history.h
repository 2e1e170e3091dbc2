// Undo and redo of one position's label image. Each step keeps only the rectangle that changed
// and one copy of its pixels: undoing swaps the copy with the image's pixels there, so the copy
// then holds what redo restores. Steps beyond the limits are dropped oldest first.
//
// A step is recorded after the change, from the changed rectangle's old pixels (Record) or from
// a whole copy of the image before it (RecordChange). A change that leaves every pixel as it
// was is not recorded. Recording a step discards the steps that were undone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "editing/label_editing.h"
#include "imagelib/image3d.h"

namespace Velmora {

struct HistoryLimits {
    std::size_t maxSteps = 50;
    std::size_t maxBytes = std::size_t{256} << 20;
};

class LabelHistory {
  public:
    using Labels = tesk::Image3d<unsigned short>;

    explicit LabelHistory(HistoryLimits limits = {}) : limits_(limits) {}

    // `labels` after the change; `before` holds the old pixels of `rect` row by row (size
    // rect.Width() * rect.Height()). The step shrinks to the pixels that differ. True when a
    // step was recorded.
    bool Record(const Labels& labels, const PixelRect& rect, std::vector<unsigned short> before);
    // The whole image before the change against `labels` after it. Images of different sizes
    // (a replaced image) cannot be undone piecewise: the history is cleared and false returned.
    bool RecordChange(const Labels& before, const Labels& labels);

    // Undoes or redoes one step on `labels`, updating `tally` per changed pixel when it is
    // valid. False, and no change, when there is none (or the image no longer has the size the
    // steps were recorded on, which also clears the history). The rectangle that changed goes
    // to `changed` when given.
    bool Undo(Labels& labels, LabelTally* tally = nullptr, PixelRect* changed = nullptr);
    bool Redo(Labels& labels, LabelTally* tally = nullptr, PixelRect* changed = nullptr);

    // The step DropOldestStep would drop, by its recording number (steps are numbered in the
    // order they are recorded, over every history of the program): the oldest step that undo
    // reaches, or with none the redo step reached last. With `keepNext` the step the next undo
    // (or, with none, redo) would use is never offered. Nothing when no step may go.
    std::optional<std::uint64_t> OldestDroppable(bool keepNext) const;
    // Drops that step; false when there is none.
    bool DropOldestStep(bool keepNext);

    std::size_t UndoCount() const { return done_; }
    std::size_t RedoCount() const { return steps_.size() - done_; }
    std::size_t Bytes() const { return bytes_; }
    void Clear();

  private:
    struct Step {
        PixelRect rect;
        std::vector<unsigned short> pixels;  // the other version of rect, row by row
        std::uint64_t order = 0;             // recording number
    };
    // Which end of steps_ DropOldestStep takes: the front (applied) or the back (undone).
    std::optional<bool> DroppableFront(bool keepNext) const;
    bool Swap(Labels& labels, Step& step, LabelTally* tally);
    void Push(Step step);

    HistoryLimits limits_;
    std::deque<Step> steps_;
    std::size_t done_ = 0;  // steps_[0, done_) are applied; the rest can be redone
    std::size_t bytes_ = 0;
    std::size_t width_ = 0, height_ = 0;  // the image size the steps belong to
};

// The undo memory of all positions together. Each history keeps within HistoryLimits (256 MiB),
// but a series of large images would still add up: 100 detections of 4096 x 4096 labels are
// 32 MiB each, 3.2 GB of undo. 1 GiB holds 32 such whole-image steps, or thousands of brush
// strokes, beside the images themselves (a 4096 x 4096 position takes 96 MiB for its image
// and labels).
inline constexpr std::size_t kTotalHistoryBytes = std::size_t{1} << 30;

// Keeps the steps of all `histories` within `maxBytes` together, dropping the oldest steps
// first (in recording order, over all of them); histories[keep] (the current position) never
// loses the step its next undo would use. Returns the bytes freed.
std::size_t TrimHistories(std::span<LabelHistory> histories, std::size_t keep,
                          std::size_t maxBytes = kTotalHistoryBytes);

// Collects one edit made of several writes (a brush stroke): before each write, Touch with the
// rectangle it may change; Commit records the collected change as one step. The old pixels are
// copied only where a write first reaches, so a stroke costs what it covers.
class PendingEdit {
  public:
    bool IsOpen() const { return open_; }
    // Starts collecting; an edit already open is dropped (Commit it first to keep it).
    void Begin();
    // `rect` must lie inside the image; it is about to be written.
    void Touch(const tesk::Image3d<unsigned short>& labels, const PixelRect& rect);
    // Records the edit (if it changed anything) and closes it. False when nothing was recorded.
    bool Commit(LabelHistory& history, const tesk::Image3d<unsigned short>& labels);
    void Abandon();

  private:
    bool open_ = false;
    PixelRect rect_;
    std::vector<unsigned short> before_;
};

}  // namespace Velmora
