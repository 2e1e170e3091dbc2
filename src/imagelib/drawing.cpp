// Flood fill, digital lines and hole filling on 16-bit images.
#include <cstdlib>
#include <utility>
#include <vector>

#include "imagelib/algorithm_checks.h"
#include "imagelib/tesk.h"

namespace tesk {

void FloodFill(Image3d<unsigned short>& image, unsigned short v, std::size_t x, std::size_t y,
               std::size_t z, Neighbourhood nb) {
    detail::Require(nb.connectivity == 8, "FloodFill",
                    "only the planar 8-neighbourhood is supported");
    detail::Require(x < image.GetWidth() && y < image.GetHeight() && z < image.GetDepth(),
                    "FloodFill", "a start point inside the image");
    const std::size_t w = image.GetWidth(), h = image.GetHeight();
    unsigned short* plane = image.GetFirstVoxelAddr() + z * w * h;
    const unsigned short old = plane[x + y * w];
    if (old == v) return;
    // Filled pixels no longer carry `old`, so they mark themselves as visited.
    std::vector<std::size_t> stack{x + y * w};
    plane[x + y * w] = v;
    while (!stack.empty()) {
        const std::size_t p = stack.back();
        stack.pop_back();
        const std::size_t px = p % w, py = p / w;
        for (std::size_t ny = py > 0 ? py - 1 : 0; ny <= py + 1 && ny < h; ++ny)
            for (std::size_t nx = px > 0 ? px - 1 : 0; nx <= px + 1 && nx < w; ++nx) {
                const std::size_t q = nx + ny * w;
                if (plane[q] == old) {
                    plane[q] = v;
                    stack.push_back(q);
                }
            }
    }
}

void DrawLineBres(Image3d<unsigned short>& image, Vector3d<long> p1, Vector3d<long> p2,
                  unsigned short v) {
    detail::Require(p1.z == p2.z, "DrawLineBres", "both end points in the same plane");
    const long long w = static_cast<long long>(image.GetWidth());
    const long long h = static_cast<long long>(image.GetHeight());
    if (p1.z < 0 || p1.z >= static_cast<long long>(image.GetDepth())) return;
    unsigned short* plane = image.GetFirstVoxelAddr() + p1.z * w * h;
    long long x = p1.x, y = p1.y;
    const long long dx = std::llabs(p2.x - x), dy = -std::llabs(p2.y - y);
    const long long sx = x < p2.x ? 1 : -1, sy = y < p2.y ? 1 : -1;
    long long err = dx + dy;
    for (;;) {
        if (x >= 0 && y >= 0 && x < w && y < h) plane[x + y * w] = v;
        if (x == p2.x && y == p2.y) break;
        const long long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void Fillhole(const Image3d<unsigned short>& in, Image3d<unsigned short>& out) {
    // Start with everything filled, then clear the background that the border reaches through
    // 4-connected zeros: 4-connectivity keeps the background from leaking through the diagonal
    // gaps of an 8-connected outline.
    Image3d<unsigned short> result(in.GetWidth(), in.GetHeight(), in.GetDepth());
    result.CopyMetadata(in);
    for (unsigned short& r : result) r = 65535;
    if (in.IsEmpty()) {
        out = std::move(result);
        return;
    }
    const std::size_t w = in.GetWidth(), h = in.GetHeight();
    std::vector<std::size_t> stack;
    for (std::size_t z = 0; z < in.GetDepth(); ++z) {
        const unsigned short* src = in.GetFirstVoxelAddr() + z * w * h;
        unsigned short* dst = result.GetFirstVoxelAddr() + z * w * h;
        auto reach = [&](std::size_t i) {
            if (src[i] == 0 && dst[i] != 0) {
                dst[i] = 0;
                stack.push_back(i);
            }
        };
        for (std::size_t x = 0; x < w; ++x) reach(x), reach(x + (h - 1) * w);
        for (std::size_t y = 0; y < h; ++y) reach(y * w), reach(w - 1 + y * w);
        while (!stack.empty()) {
            const std::size_t p = stack.back();
            stack.pop_back();
            const std::size_t px = p % w, py = p / w;
            if (px > 0) reach(p - 1);
            if (px + 1 < w) reach(p + 1);
            if (py > 0) reach(p - w);
            if (py + 1 < h) reach(p + w);
        }
    }
    out = std::move(result);
}

}  // namespace tesk
