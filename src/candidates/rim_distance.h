// The largest city-block distance inside a changing set of pixels, kept up to date with work
// proportional to the pixels whose distance changes.
#pragma once

#include <cstdint>
#include <vector>

namespace Velmora {

// The distance of a pixel of the set is the city-block distance to the nearest pixel of the
// image outside the set (0 outside the set), which is what the 3x3 L1 chamfer transform of the
// set's 0/1 image gives. Pixels are numbered y * cols + x.
//
// The distances satisfy d = 0 outside the set and d = 1 + min(d of the 4 neighbours) inside,
// so an update needs no nearest-source bookkeeping: a pixel joining the set invalidates, level
// by level, exactly the pixels that lose every neighbour one step closer to the outside; those
// are then filled again, together with the pixels leaving the set, by a breadth-first wave in
// order of distance. A histogram of the distances gives the maximum. A batch so large that the
// waves would cost more than the image recomputes every distance in two raster passes.
class RimDistance {
  public:
    // The empty set. Batches of at least `rebuildBatch` pixels recompute the whole image; the
    // default, a sixteenth of the image, is about where the two cost the same.
    RimDistance(int rows, int cols, int rebuildBatch = -1);

    // `added` pixels join the set, `removed` pixels leave it. Neither list repeats a pixel, no
    // pixel is in both, `added` ones are outside the set and `removed` ones inside.
    void Update(const std::vector<int>& added, const std::vector<int>& removed);

    // static_cast<int> of the maximum of cv::distanceTransform(set8, DIST_L1, 3, CV_32F) over
    // the whole image: 0 for the empty set, and for the whole image what OpenCV gives when no
    // pixel is 0.
    int MaxDistance();

    // The distance of pixel `index`. Undefined while the set covers the whole image.
    int Distance(int index) const { return distance_[Padded(index)]; }

    int Size() const { return size_; }  // pixels in the set

  private:
    // The index in the framed distances. The row comes from a multiplication by a rounded-up
    // reciprocal of cols_, exact for every index below 2^31: a division would cost more than
    // the rest of a large batch.
    int Padded(int index) const {
        const int y =
            static_cast<int>((static_cast<std::uint64_t>(index) * rowMagic_) >> rowShift_);
        return (y + 1) * stride_ + index - y * cols_ + 1;
    }
    void CheckUpdate(const std::vector<int>& added, const std::vector<int>& removed);
    void SetDistance(int p, int d);
    void Invalidate(const std::vector<int>& joining);
    void Refill(const std::vector<int>& leaving);
    void Rebuild(const std::vector<int>& added, const std::vector<int>& removed);

    int rows_;
    int cols_;
    int stride_;  // cols_ + 2: the distances have a one-pixel frame that no wave enters
    int rebuildBatch_;
    std::uint64_t rowMagic_;
    int rowShift_;
    int size_ = 0;
    int top_ = 0;          // no distance exceeds it
    int wholeImage_ = -1;  // MaxDistance of the whole image, once asked
    std::vector<int> distance_;
    std::vector<int> histogram_;       // pixels of each distance
    std::vector<unsigned char> seen_;  // the input check's marks, all clear between updates
    // Scratch of the updates, kept for their capacity.
    std::vector<int> invalid_, level_, nextLevel_, seeds_;
    std::vector<std::vector<int>> buckets_;
    std::vector<int> farRow_, counts_;
};

}  // namespace Velmora
