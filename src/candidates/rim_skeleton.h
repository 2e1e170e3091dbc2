// The skeleton of a rim image that persists from basin to basin. Consecutive basins of one
// network have nearly the same rim, so the skeleton, its end points and the work of every basin
// follow the change of the rim and the branches traced, not the rim's size. The results are
// those of the whole-image steps: ThinGuoHall of the rim image, TraceSpurs of its skeleton and
// MarkInterior of the pruned skeleton.
#pragma once

#include <opencv2/core.hpp>
#include <set>
#include <vector>

#include "candidates/skeleton.h"

namespace Velmora {

class RimSkeleton {
  public:
    // An empty rim of rows x cols pixels; `mode` chooses how the thinning follows the changes.
    RimSkeleton(int rows, int cols,
                IncrementalThinning::Mode mode = IncrementalThinning::Mode::Automatic);

    // The rim image changes: `on` pixels enter, `off` pixels leave (indices y * cols + x, no
    // repeats, each consistent with the current rim). The skeleton follows. A basin still open
    // is ended first. Throws tesk::LibException (before any change to the rim) on a pixel that
    // is out of range, repeated or does not change the rim.
    void Update(const std::vector<int>& on, const std::vector<int>& off);

    // TraceSpurs of the skeleton of the whole current rim: the end points of the long branches
    // in the same order. The traced pixels are removed from a working state until EndBasin.
    // Throws tesk::LibException unless sizeScale is finite and not negative.
    std::vector<cv::Point> TraceSpurs(float sizeScale);

    // MarkInterior of the working skeleton (pruned after TraceSpurs) on the whole image: the
    // region 4-connected to `seed` that holds the seed's value, holes filled, becomes interior
    // (2) where marks is 0, and its 8-neighbour ring becomes 3. The work follows the region's
    // bounding box. Throws tesk::LibException unless marks is CV_32FC1 of the rim's size with the
    // seed inside.
    void MarkInterior(cv::Point seed, cv::Mat& marks);

    // Restricts TraceSpurs and MarkInterior to the skeleton's components whose pixels are
    // non-zero in `active` (rows x cols bytes, outliving this object; nullptr: all): the others
    // count as background there. The caller keeps inactive components apart from active ones
    // (no two of their pixels 8-adjacent), so that they do not change the active skeleton.
    void SetActive(const unsigned char* active) { active_ = active; }

    // Puts back the pixels the trace removed, ready for the next Update.
    void EndBasin();

    // Whether (x, y) is on the working skeleton.
    bool OnSkeleton(int x, int y) const { return skeleton_[Index(x, y)] == kOn; }
    // How the last Update thinned: by re-deciding the pixels near the change, or afresh.
    bool LastWasIncremental() const { return thinning_.LastWasIncremental(); }

  private:
    // The skeleton is kept framed: the frame stands for the outside of the image, which counts
    // as set in a neighbourhood but is never a skeleton pixel.
    static constexpr unsigned char kOff = 0, kOn = 1, kOutside = 2;
    // Per framed pixel: on the image border or the frame (never an end point), listed in ends_,
    // waiting in recheck_, and filled by MarkInterior.
    static constexpr unsigned char kBorder = 1, kEnd = 2, kRecheck = 4, kFilled = 8;

    int Index(int x, int y) const { return (y + 1) * width_ + x + 1; }
    bool IsEndPoint(int p) const;

    bool Active(int p) const {
        return !active_ || active_[(p / width_ - 1) * cols_ + p % width_ - 1];
    }

    int rows_, cols_, width_;
    const unsigned char* active_ = nullptr;
    int around_[8];  // offsets of the eight neighbours in row order
    IncrementalThinning thinning_;
    std::vector<unsigned char> skeleton_, flags_;
    // The end points of the unpruned skeleton, as framed indices: their order is raster order.
    std::set<int> ends_;
    // Scratch.
    std::vector<int> changed_, recheck_, pruned_, stack_, lengths_, labelled_, filled_;
    std::vector<float> window_;
};

}  // namespace Velmora
