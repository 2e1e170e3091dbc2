// Editing operations on a label image (0 = background), free of the toolkit so that they can be
// tested on hand-sized images: the brush disc, the filled contour, the component repaint and the
// search for an unused label. Coordinates are image pixels (x = column, y = row); images have
// depth 1.
//
// The object count of a label image is the number of distinct non-zero values. Rescanning a
// 4096 x 4096 image after every brush event is too slow for painting, so the editor keeps a
// LabelTally: the pixel count of every label value, updated per changed pixel. The operations
// below update a valid tally exactly and leave an invalid (empty) one alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "imagelib/image3d.h"

namespace Velmora {

// A view on the two members that hold a tally: `counts` has one entry per label value (65536)
// when valid and is empty when not; `inUse` is the number of non-zero values with a count above 0.
struct LabelTally {
    std::vector<std::uint64_t>& counts;
    std::uint64_t& inUse;

    bool IsValid() const { return !counts.empty(); }
    void Invalidate() { counts.clear(); }
    // Recounts every pixel of `labels`.
    void Rebuild(const tesk::Image3d<unsigned short>& labels);
    // One pixel changed from `from` to `to` (a no-op when they are equal). Needs a valid tally.
    void Move(unsigned short from, unsigned short to) {
        if (from == to) return;
        if (--counts[from] == 0 && from != 0) --inUse;
        if (counts[to]++ == 0 && to != 0) ++inUse;
    }
};

// Writes `label` into every pixel (x + dx, y + dy) with dx^2 + dy^2 < radius^2 that lies inside
// the image: radius 1 is the centre pixel, radius 2 the 3 x 3 block, radius 3 the whole 5 x 5
// block, radius 4 the 7 x 7 block without its corners. Radius 0 or less writes nothing. Updates
// `tally` when it is valid.
void StampBrush(tesk::Image3d<unsigned short>& labels, int x, int y, unsigned short label,
                int radius, LabelTally* tally = nullptr);

// Stamps the brush disc at every centre of the digital straight line (Bresenham) from (x0, y0)
// to (x1, y1), both ends included, so that a stroke stays continuous however far apart the
// mouse events are. Each disc follows StampBrush. Updates `tally` when it is valid.
void StampStroke(tesk::Image3d<unsigned short>& labels, int x0, int y0, int x1, int y1,
                 unsigned short label, int radius, LabelTally* tally = nullptr);

// The pixel rectangle x0 <= x < x1, y0 <= y < y1 (empty when x0 >= x1 or y0 >= y1).
struct PixelRect {
    std::size_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool IsEmpty() const { return x0 >= x1 || y0 >= y1; }
    std::size_t Width() const { return IsEmpty() ? 0 : x1 - x0; }
    std::size_t Height() const { return IsEmpty() ? 0 : y1 - y0; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};
// The part of a w x h image that StampBrush(x, y, radius) may write, and that
// StampStroke(x0, y0, x1, y1, radius) may write.
PixelRect BrushRect(int x, int y, int radius, std::size_t w, std::size_t h);
PixelRect StrokeRect(int x0, int y0, int x1, int y1, int radius, std::size_t w, std::size_t h);
// The part of `labels` that FillContour with these points may write: the points' bounding box.
PixelRect ContourRect(const tesk::Image3d<unsigned short>& labels,
                      const std::vector<std::uint64_t>& points);
// The smallest rectangle holding both.
PixelRect Union(const PixelRect& a, const PixelRect& b);

// Closes the outline through the voxel indices `points` (in their order, with a line from the
// last point back to the first), fills what it encloses and writes `label` into the outline and
// every enclosed pixel, whatever they held. A single point labels one pixel; no points change
// nothing. Updates `tally` when it is valid.
void FillContour(tesk::Image3d<unsigned short>& labels, const std::vector<std::uint64_t>& points,
                 unsigned short label, LabelTally* tally = nullptr);

// Gives the 8-connected region of equal value containing (x, y) the value `label` (over the
// background this fills the background region around the point). False, and no change, when
// (x, y) lies outside the image. Rebuilds `tally` when it is valid.
bool RepaintComponent(tesk::Image3d<unsigned short>& labels, int x, int y, unsigned short label,
                      LabelTally* tally = nullptr);

// Sets the 8-connected region of the non-zero label at (x, y) to 0 (background), leaving other
// regions of the same label alone. Returns the bounding rectangle of the erased pixels, empty
// when (x, y) lies outside the image or on background; with `before` given, it receives the
// rectangle's pixels as they were (row by row). Updates `tally` when it is valid.
PixelRect EraseObject(tesk::Image3d<unsigned short>& labels, int x, int y,
                      LabelTally* tally = nullptr,
                      std::vector<unsigned short>* before = nullptr);

// The number of non-zero label values with a count above 0 in a per-value pixel count table.
std::uint64_t CountUsedLabels(const std::vector<std::uint64_t>& counts);

// The smallest label L >= 1 whose count is 0, among the entries of `counts`; none when every
// entry from 1 on is in use.
std::optional<unsigned short> SmallestUnusedLabel(const std::vector<std::uint64_t>& counts);

}  // namespace Velmora
