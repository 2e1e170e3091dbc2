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
//
// The maximum can be restricted to an active part A of the set that changes separately: the
// distances stay those of the whole set S, and the histogram counts the pixels of A alone. That
// is A's own maximum as long as no pixel of A is 8-adjacent to one of S outside A: a pixel of A
// at distance k from the outside of A has a 4-path of k steps out, whose first pixel off A
// touches A and so lies outside S; and no pixel outside S is nearer, being outside A as well.
class RimDistance {
  public:
    // The empty set. Batches of at least `rebuildBatch` pixels recompute the whole image; the
    // default, a sixteenth of the image, is about where the two cost the same.
    RimDistance(int rows, int cols, int rebuildBatch = -1);

    // `added` pixels join the set, `removed` pixels leave it. Neither list repeats a pixel, no
    // pixel is in both, `added` ones are outside the set and `removed` ones inside.
    void Update(const std::vector<int>& added, const std::vector<int>& removed);

    // The active part: the pixels non-zero in `active` (rows x cols bytes, outliving this
    // object), or the whole image for nullptr, as at construction.
    void SetActive(const unsigned char* active);

    // The caller just set the bytes of `activated` and cleared those of `deactivated` in the
    // active image. Every flip is reported so before the next Update or MaxDistance. Neither
    // list repeats a pixel; any pixel may flip, in the set or not.
    void ActiveChanged(const std::vector<int>& activated, const std::vector<int>& deactivated);

    // static_cast<int> of the maximum of cv::distanceTransform(set8, DIST_L1, 3, CV_32F) over
    // the active part, for an active part kept apart from the rest of the set as above (then
    // it is the maximum of the active part's own transform): 0 for an empty active part or an
    // empty set, and for the whole image what OpenCV gives when no pixel is 0.
    int MaxDistance();

    // The distance of pixel `index`. Undefined while the set covers the whole image.
    int Distance(int index) const { return distance_[Padded(index)]; }

    int Size() const { return size_; }  // pixels in the set

  private:
    // The index in the framed distances. The row comes from a multiplication by a rounded-up
    // reciprocal of the columns, exact for every index below 2^31: a division would cost more
    // than the rest of a large batch. A loop that writes ints takes a local copy, so that the
    // fields stay in registers.
    struct Framing {
        std::uint64_t rowMagic;
        int rowShift, cols, stride;
        int operator()(int index) const {
            const int y =
                static_cast<int>((static_cast<std::uint64_t>(index) * rowMagic) >> rowShift);
            return (y + 1) * stride + index - y * cols + 1;
        }
    };
    int Padded(int index) const { return framing_(index); }
    void CheckUpdate(const std::vector<int>& added, const std::vector<int>& removed);
    void CountActive();
    void SetDistance(int p, int d);
    void Invalidate(const std::vector<int>& joining);
    void Refill(const std::vector<int>& leaving);
    void Rebuild(const std::vector<int>& added, const std::vector<int>& removed);

    int rows_;
    int cols_;
    int stride_;  // cols_ + 2: the distances have a one-pixel frame that no wave enters
    int rebuildBatch_;
    Framing framing_;
    int size_ = 0;
    int top_ = 0;          // no distance exceeds it
    int wholeImage_ = -1;  // MaxDistance of the whole image, once asked
    std::vector<int> distance_;
    std::vector<int> histogram_;  // active pixels of each distance
    // The active part, framed like the distances (the frame inactive), and its size.
    const unsigned char* activeImage_ = nullptr;
    std::vector<unsigned char> active_;
    int activeSize_;
    std::vector<unsigned char> seen_;  // the input check's marks, all clear between updates
    // Scratch of the updates, kept for their capacity.
    std::vector<int> invalid_, level_, nextLevel_, seeds_;
    std::vector<std::vector<int>> buckets_;
    std::vector<int> farRow_, counts_;
};

}  // namespace Velmora
