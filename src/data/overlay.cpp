#include "data/overlay.h"

#include "imagelib/calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>

namespace Velmora {

namespace {

constexpr LabelColour palette[12] = {
    {255, 0, 0}, {255, 255, 0}, {0, 255, 0}, {255, 128, 255}, {0, 0, 255},     {0, 255, 255},
    {128, 0, 0}, {0, 128, 0},   {0, 0, 128}, {255, 128, 0},   {128, 128, 255}, {128, 0, 255},
};

// A pixel of row `row` at column x is interior when all in-image pixels of its 3 x 3 block,
// taken from the rows above and below (null beyond the image), carry its own label.
inline bool DiffersAround(const unsigned short* above, const unsigned short* row,
                          const unsigned short* below, long x, long w) {
    const unsigned short L = row[x];
    const long xl = x > 0 ? x - 1 : x;
    const long xr = x + 1 < w ? x + 1 : x;
    if (row[xl] != L || row[xr] != L) return true;
    if (above && (above[xl] != L || above[x] != L || above[xr] != L)) return true;
    if (below && (below[xl] != L || below[x] != L || below[xr] != L)) return true;
    return false;
}

}  // namespace

LabelColour GetLabelColour(unsigned short label) {
    if (label == 0) return {0, 0, 0};
    return palette[(label - 1) % 12];
}

namespace {

// One grey value: finite stretched values lie in 0..255, so the clamp changes none of them; it
// only keeps NaN in the data (shown black) from converting out of range.
inline unsigned char GreyValue(float v, float min, float range) {
    const float g = (v - min) / range * 255.0f;
    return static_cast<unsigned char>(static_cast<int>(std::min(std::max(0.0f, g), 255.0f)));
}

}  // namespace

void RenderGrey(const tesk::Image3d<float>& image, unsigned char* rgb) {
    const std::size_t n = image.GetWidth() * image.GetHeight();
    if (n == 0) return;
    const float* v = image.GetFirstVoxelAddr();
    // The same extremes as the image's GetRange for finite data, found with OpenCV's vector code.
    double lo = 0.0, hi = 0.0;
    cv::minMaxIdx(cv::Mat(1, static_cast<int>(n), CV_32F, const_cast<float*>(v)), &lo, &hi);
    const float min = static_cast<float>(lo), max = static_cast<float>(hi);
    if (max == min) {
        std::fill(rgb, rgb + 3 * n, 0);
        return;
    }
    const float range = max - min;
    // Blocks of a fixed length, so that the compiler vectorises the arithmetic; the grey values
    // are then spread to the three channels.
    constexpr std::size_t block = 1024;
    unsigned char grey[block];
    std::size_t start = 0;
    for (; start + block <= n; start += block) {
        for (std::size_t i = 0; i < block; ++i) grey[i] = GreyValue(v[start + i], min, range);
        // One 4-byte store per pixel, each overlapping the next pixel's first byte, which that
        // pixel's own store then overwrites; the block's last pixel is written bytewise so that
        // nothing beyond the block is touched.
        unsigned char* out = rgb + 3 * start;
        for (std::size_t i = 0; i + 1 < block; ++i) {
            const std::uint32_t g = grey[i] * 0x01010101u;
            std::memcpy(out + 3 * i, &g, 4);
        }
        out[3 * block - 3] = out[3 * block - 2] = out[3 * block - 1] = grey[block - 1];
    }
    for (; start < n; ++start)
        rgb[3 * start] = rgb[3 * start + 1] = rgb[3 * start + 2] = GreyValue(v[start], min, range);
}

bool IsContourPixel(const tesk::Image3d<unsigned short>& labels, std::size_t x, std::size_t y) {
    const long w = static_cast<long>(labels.GetWidth());
    const long h = static_cast<long>(labels.GetHeight());
    const unsigned short* row = labels.GetFirstVoxelAddr() + y * labels.GetWidth();
    if (row[x] == 0) return false;
    const unsigned short* above = y > 0 ? row - w : nullptr;
    const unsigned short* below = static_cast<long>(y) + 1 < h ? row + w : nullptr;
    return DiffersAround(above, row, below, static_cast<long>(x), w);
}

void PaintLabelOverlay(const tesk::Image3d<unsigned short>& labels, int x0, int y0, int x1, int y1,
                       bool onlyContours, unsigned char* rgb, std::size_t strideBytes,
                       int fillOpacityPercent) {
    // Contours stay opaque: they are one pixel wide and must stay visible.
    const int alpha = onlyContours ? 100 : std::clamp(fillOpacityPercent, 0, 100);
    const long w = static_cast<long>(labels.GetWidth());
    const long h = static_cast<long>(labels.GetHeight());
    const long xs = std::max<long>(x0, 0), ys = std::max<long>(y0, 0);
    const long xe = std::min<long>(x1, w), ye = std::min<long>(y1, h);
    const unsigned short* data = labels.GetFirstVoxelAddr();
    for (long y = ys; y < ye; ++y) {
        const unsigned short* row = data + y * w;
        const unsigned short* above = y > 0 ? row - w : nullptr;
        const unsigned short* below = y + 1 < h ? row + w : nullptr;
        unsigned char* out = rgb + static_cast<std::size_t>(y - y0) * strideBytes;
        for (long x = xs; x < xe; ++x) {
            const unsigned short L = row[x];
            if (L == 0) continue;
            if (onlyContours && !DiffersAround(above, row, below, x, w)) continue;
            const LabelColour c = palette[(L - 1) % 12];
            unsigned char* p = out + 3 * (x - x0);
            p[0] = BlendChannel(c.r, p[0], alpha);
            p[1] = BlendChannel(c.g, p[1], alpha);
            p[2] = BlendChannel(c.b, p[2], alpha);
        }
    }
}

tesk::Image3d<tesk::RGB_generic<unsigned char>> RenderOverlayImage(
    const tesk::Image3d<float>& image, const tesk::Image3d<unsigned short>* labels,
    bool onlyRawImageData, bool onlyContours, int fillOpacityPercent) {
    const std::size_t w = image.GetWidth(), h = image.GetHeight();
    tesk::Image3d<tesk::RGB_generic<unsigned char>> out;
    out.MakeRoom(w, h, 1);
    out.SetResolution(image.GetResolution());
    tesk::SetImageJCalibration(out);
    static_assert(sizeof(tesk::RGB_generic<unsigned char>) == 3);
    auto* rgb = reinterpret_cast<unsigned char*>(out.GetFirstVoxelAddr());
    RenderGrey(image, rgb);
    if (!onlyRawImageData && labels)
        PaintLabelOverlay(*labels, 0, 0, static_cast<int>(w), static_cast<int>(h), onlyContours,
                          rgb, 3 * w, fillOpacityPercent);
    return out;
}

}  // namespace Velmora
