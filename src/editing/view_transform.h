// The mapping between the canvas's client pixels and image pixels for a scrolled, zoomed view.
// The view start (viewX, viewY) is in screen pixels of the virtual area (the canvas scrolls one
// pixel per step); image pixel (x, y) covers the screen square from (x * scale, y * scale) of
// side `scale`, relative to the scrolled origin. x is the column, y the row.
#pragma once

#include <cstddef>

namespace Velmora {

struct ImagePoint {
    float x, y;
};

struct PixelPoint {
    int x, y;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

struct ViewTransform {
    int viewX = 0, viewY = 0;
    float scale = 1.0f;

    // The image position under client pixel (ex, ey): (view + e) / scale in single precision.
    ImagePoint ToImage(int ex, int ey) const;
    // The image pixel under client pixel (ex, ey): ToImage truncated toward zero, so positions
    // left of or above the image within one pixel map to column or row 0.
    PixelPoint PixelAt(int ex, int ey) const;
    // The first client pixel (smallest column, smallest row) whose PixelAt lies at or beyond
    // image pixel (x, y) in each axis: at scales of 1 and above PixelAt of it is (x, y) itself.
    PixelPoint ClientOf(int x, int y) const;
};

// True when the image position lies on one of the w x h pixels (0 <= x < w, 0 <= y < h,
// compared in single precision).
bool LiesInImage(ImagePoint p, std::size_t w, std::size_t h);

// The view start after the scale changed from `from.scale` to `newScale` with the image pixel
// under client pixel (mx, my) kept in place: that pixel is the one whose position rounded up
// lies under (mx, my), and the new start puts its top-left corner there. Negative starts become
// 0 (the scroll origin).
PixelPoint ViewStartAfterZoom(const ViewTransform& from, int mx, int my, float newScale);

}  // namespace Velmora
