#include "editing/view_transform.h"

#include <algorithm>
#include <cmath>

namespace Velmora {

namespace {

// The image pixel of one axis under client pixel e.
int PixelOfAxis(int view, int e, float scale) {
    return static_cast<int>(static_cast<float>(view + e) / scale);
}

// The smallest client pixel whose image pixel is at least p: an estimate from the inverse
// product, corrected against the forward map so that the two never disagree by rounding.
int ClientOfAxis(int view, int p, float scale) {
    int e = static_cast<int>(std::floor(static_cast<double>(p) * scale)) - view;
    while (PixelOfAxis(view, e, scale) >= p) --e;
    while (PixelOfAxis(view, e, scale) < p) ++e;
    return e;
}

}  // namespace

ImagePoint ViewTransform::ToImage(int ex, int ey) const {
    return {static_cast<float>(viewX + ex) / scale, static_cast<float>(viewY + ey) / scale};
}

PixelPoint ViewTransform::PixelAt(int ex, int ey) const {
    return {PixelOfAxis(viewX, ex, scale), PixelOfAxis(viewY, ey, scale)};
}

PixelPoint ViewTransform::ClientOf(int x, int y) const {
    return {ClientOfAxis(viewX, x, scale), ClientOfAxis(viewY, y, scale)};
}

bool LiesInImage(ImagePoint p, std::size_t w, std::size_t h) {
    return p.x >= 0.0f && p.y >= 0.0f && p.x < static_cast<float>(w) &&
           p.y < static_cast<float>(h);
}

PixelPoint ViewStartAfterZoom(const ViewTransform& from, int mx, int my, float newScale) {
    const float ix = std::ceil(static_cast<float>(from.viewX + mx) / from.scale);
    const float iy = std::ceil(static_cast<float>(from.viewY + my) / from.scale);
    const int x = static_cast<int>(static_cast<float>(static_cast<int>(ix)) * newScale - mx);
    const int y = static_cast<int>(static_cast<float>(static_cast<int>(iy)) * newScale - my);
    return {std::max(x, 0), std::max(y, 0)};
}

}  // namespace Velmora
