// Pixel work of the label display, without any GUI: the label palette, the grey rendering of an
// image, and the label overlay (filled regions or their contours) written into an RGB buffer.
// The canvas uses it for the visible part of the image, the image export and the batch tool for
// the whole image. RGB buffers hold 3 bytes per pixel (red, green, blue), rows top to bottom.
#pragma once

#include <cstddef>

#include "imagelib/image3d.h"

namespace Velmora {

struct LabelColour {
    unsigned char r, g, b;
    friend bool operator==(const LabelColour&, const LabelColour&) = default;
};

// A colour channel laid over `below` at `alpha` percent (0 to 100), rounded to the nearest
// value: 100 gives the colour itself, 0 leaves `below`.
inline unsigned char BlendChannel(unsigned char colour, unsigned char below, int alpha) {
    return static_cast<unsigned char>((colour * alpha + below * (100 - alpha) + 50) / 100);
}

// Label 0 is black; label L >= 1 has row (L - 1) mod 12 of the 12-colour palette (label 1 red,
// label 12 (128, 0, 255), label 13 red again).
LabelColour GetLabelColour(unsigned short label);

// Writes width * height * 3 bytes (tightly packed) of grey: g = (v - min) / (max - min) * 255 in
// single precision, truncated toward zero, its low byte used; an image whose values are all
// equal is all black. Depth must be 1.
void RenderGrey(const tesk::Image3d<float>& image, unsigned char* rgb);

// True when the pixel carries a non-zero label and some pixel of its 3 x 3 block that lies
// inside the image carries another value. Pixels beyond the image edge do not count, so a
// region touching the edge has no contour along it; an isolated pixel is all contour.
bool IsContourPixel(const tesk::Image3d<unsigned short>& labels, std::size_t x, std::size_t y);

// Paints the labels of the rectangle x0 <= x < x1, y0 <= y < y1 (clipped to the label image)
// into `rgb`, pixel (x, y) going to the buffer pixel (x - x0, y - y0), rows `strideBytes`
// apart: every non-zero label in its palette colour, or with `onlyContours` only the contour
// pixels (IsContourPixel). Background and, with `onlyContours`, interior pixels are left as
// they are; nothing outside the clipped rectangle is written. Filled regions are laid over
// what the buffer holds at `fillOpacityPercent` (0 to 100; each channel
// (colour * p + below * (100 - p) + 50) / 100); contours are always opaque.
void PaintLabelOverlay(const tesk::Image3d<unsigned short>& labels, int x0, int y0, int x1, int y1,
                       bool onlyContours, unsigned char* rgb, std::size_t strideBytes,
                       int fillOpacityPercent = 100);

// Calls f(x, y, label) for every contour pixel of the rectangle (clipped as above), row by row:
// for drawing contours as points when the display is shrunk below one pixel per image pixel.
template <class F>
void ForEachContourPixel(const tesk::Image3d<unsigned short>& labels, int x0, int y0, int x1,
                         int y1, F&& f);

// The whole image as the display shows it at one screen pixel per image pixel, without label
// numbers: the grey rendering and, unless onlyRawImageData or `labels` is null, the label
// overlay (filled at fillOpacityPercent, or contours with onlyContours). No offset, no
// resolution, no description.
// `labels` must have the image's width and height.
tesk::Image3d<tesk::RGB_generic<unsigned char>> RenderOverlayImage(
    const tesk::Image3d<float>& image, const tesk::Image3d<unsigned short>* labels,
    bool onlyRawImageData, bool onlyContours, int fillOpacityPercent = 100);

// ---- implementation of the template ----

template <class F>
void ForEachContourPixel(const tesk::Image3d<unsigned short>& labels, int x0, int y0, int x1,
                         int y1, F&& f) {
    const long w = static_cast<long>(labels.GetWidth());
    const long h = static_cast<long>(labels.GetHeight());
    const long xs = x0 < 0 ? 0 : x0, ys = y0 < 0 ? 0 : y0;
    const long xe = x1 > w ? w : x1, ye = y1 > h ? h : y1;
    for (long y = ys; y < ye; ++y)
        for (long x = xs; x < xe; ++x)
            if (IsContourPixel(labels, static_cast<std::size_t>(x), static_cast<std::size_t>(y)))
                f(static_cast<int>(x), static_cast<int>(y),
                  labels.GetVoxel(static_cast<std::size_t>(x), static_cast<std::size_t>(y), 0));
}

}  // namespace Velmora
