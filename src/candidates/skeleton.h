// Thinning of a basin's rim to a one-pixel skeleton and removal of the skeleton's open branches.
// The live path is IncrementalThinning::Update, through the persistent RimSkeleton (which traces
// the spurs itself); ThinGuoHall, ThinFramed, IncrementalThinning::Thin and TraceSpurs, the
// whole-image and boxed forms, are the references it is tested and benchmarked against.
// Everything outside the image counts as foreground, so a rim that runs into the border stays
// anchored there.
#pragma once

#include <array>
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

namespace Velmora {

// Guo-Hall thinning of a CV_32F 0/1 image in place, inside a frame of foreground that is never
// thinned. The result is the one the two-sub-iteration scheme reaches when a pair of passes
// changes nothing. Throws tesk::LibException unless image is CV_32FC1.
void ThinGuoHall(cv::Mat& image);

// The same thinning on an image already framed: `framed` holds (rows + 2) x (cols + 2) bytes row
// by row, the frame set to 1 and the inside 0 or not 0; it is thinned in place. `scratch` is
// reused between calls so that repeated thinnings allocate nothing once it has grown.
struct ThinningScratch {
    std::vector<unsigned char> queued;
    std::vector<int> pending[2], deleted;
};
void ThinFramed(std::vector<unsigned char>& framed, int rows, int cols, ThinningScratch& scratch);

// The same thinning of an image that changes from call to call, with the result of a fresh
// thinning every time. It keeps, for every pixel, the sub-iteration at which the last thinning
// deleted it: a pixel's decision depends only on its 3 x 3 neighbourhood before the
// sub-iteration, so a new input decides differently only within one pixel per sub-iteration of
// where it differs from the last one. Those pixels are decided again and all others follow the
// record, which makes the work proportional to the change when the change is small. A large
// change is thinned afresh (also exact). The image is rows x cols; everything outside it counts
// as foreground, as in ThinGuoHall.
class IncrementalThinning {
  public:
    enum class Mode { Automatic, AlwaysFresh, AlwaysIncremental };
    IncrementalThinning(int rows, int cols, Mode mode = Mode::Automatic);

    // Thins the image whose set pixels are those of `roi` where `input` (roi.height rows of
    // roi.width bytes) is not 0; every pixel outside roi is unset. roi lies inside the image.
    void Thin(const std::vector<unsigned char>& input, cv::Rect roi);

    // Thins the last input changed by `on` pixels that become set and `off` pixels that become
    // unset (indices y * cols + x, no repeats, each consistent with the last input), without
    // looking at the unchanged pixels. `changed` receives the pixels (same indices, no repeats)
    // whose kept/deleted result differs from the last thinning's. Throws tesk::LibException
    // when a pixel is out of range or does not change the input.
    void Update(const std::vector<int>& on, const std::vector<int>& off, std::vector<int>& changed);

    // Whether pixel (x, y) is set in the last thinning's result.
    bool Kept(int x, int y) const { return del_[Index(x, y)] == kKept; }

    // How the last call thinned: afresh or by re-deciding the pixels near the change.
    bool LastWasIncremental() const { return lastIncremental_; }

  private:
    static constexpr std::int32_t kKept = INT32_MAX;
    int Index(int x, int y) const { return (y + 1) * width_ + x + 1; }
    void Fresh(cv::Rect box);
    // Thins the pixels of differ_, just set and apart from the rest of the input, on their own.
    void ThinApart();
    // Queues set pixel p for both kinds of sub-iteration unless it cannot be deleted.
    void Queue(int p);
    int RunQueued();
    // Thins incrementally from the record when the change in differ_ is small enough; false
    // (the record as it was) when a fresh thinning is due.
    bool TryIncremental();
    // Bookkeeping of the set pixels: the count and the bounding box follow every change.
    void CountChange(int p, bool nowSet);
    cv::Rect InputBox() const;
    // Returns false (and leaves the record as it was) when the re-decided pixels exceed
    // `budget`, so that a fresh thinning is cheaper.
    bool Incremental(long long budget);
    void SaveOld(int p);
    std::int32_t OldValue(int p) const { return (flags_[p] & kSaved) ? saved_[p] : del_[p]; }
    void Forget(std::int32_t fromStep);

    int rows_, cols_, width_;
    Mode mode_;
    bool lastIncremental_ = false;
    // Per framed pixel: 0 when not in the input, the sub-iteration (from 1) at which the
    // thinning deleted it, or kKept. The frame is kKept.
    std::vector<std::int32_t> del_;
    // Per sub-iteration t (index t): how many pixels were deleted at t, and a list that holds
    // at least those pixels (entries whose value moved on are skipped when read).
    std::vector<long long> deletions_;
    std::vector<std::vector<int>> deletedAt_;
    int steps_ = 2;   // sub-iterations of the last thinning, the last pair without deletions
    // Set pixels of the last input: in all, per row and per column (rows and columns of the
    // framed image, so the frame's entries stay 0).
    long long set_ = 0;
    std::vector<int> rowSet_, colSet_;
    // Scratch of one call.
    std::vector<std::int32_t> saved_;
    std::vector<int> touched_, differ_, changed_;
    // Per sub-iteration: agreeing pixels next to a difference that decide again then.
    std::vector<std::vector<int>> wakeAt_;
    std::vector<int> revived_;  // pixels whose deletion the last incremental run dropped
    std::vector<std::vector<int>> missingAt_;
    // Per framed pixel: kFrame on the frame; during an incremental run kInDiff where the new
    // run differs from the record, kSaved where saved_ holds the record's value, and kDecided
    // while a sub-iteration gathers its pixels.
    static constexpr unsigned char kInDiff = 1, kFrame = 4, kDecided = 8, kSaved = 16;
    std::vector<unsigned char> flags_;
    std::vector<unsigned char> queued_;
    std::vector<int> pending_[2], deleted_;
    std::vector<long long> newDeletions_;
    std::vector<unsigned char> wasKept_;
};

// Traces every open branch of the CV_32F 0/1 skeleton from its end point (a pixel off the border
// with exactly one skeleton neighbour) to its junction and removes it in place; closed curves
// stay. Returns, in increasing label order (end points are labelled in raster order), the end
// point of every branch longer than floor(15 * sizeScale) pixels. A trace that ends without an
// end point of its own (a branch that forks) contributes nothing. Throws tesk::LibException
// unless skeleton is CV_32FC1 and sizeScale finite and not negative.
std::vector<cv::Point> TraceSpurs(cv::Mat& skeleton, float sizeScale);

// For every 3 x 3 neighbourhood (bit b set for the b-th neighbour in row order, centre left
// out): whether its set neighbours form exactly one 8-connected group, the test by which the
// spur trace continues into a pixel.
const std::array<bool, 256>& SingleGroupTable();

}  // namespace Velmora
