// Flood fill, digital lines and hole filling on 16-bit images.
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "imagelib/algorithm_checks.h"
#include "imagelib/tesk.h"

namespace tesk {

namespace {

struct Seed {
    std::size_t x, y;
};

// Pushes one seed for every run of pixels in columns [from, to) of row y that `open` accepts;
// `open` takes the index within the plane, the row starts at `rowStart`.
template <class Open>
void PushRuns(std::size_t rowStart, std::size_t from, std::size_t to, std::size_t y, Open open,
              std::vector<Seed>& stack) {
    for (std::size_t x = from; x < to; ++x) {
        if (!open(rowStart + x)) continue;
        stack.push_back({x, y});
        while (x + 1 < to && open(rowStart + x + 1)) ++x;
    }
}

// Grows every seed into the run of pixels that `open` accepts along its row, hands the run to
// `take` (which must close it) and seeds the runs of the rows above and below that touch it,
// extended by `reach` columns on either side (1 for diagonal neighbours, 0 for 4-connectivity).
// A seed whose run was taken meanwhile is dropped. The same pixels are reached as by a pixel
// queue, with no division per pixel and a stack that holds runs rather than pixels.
template <class Open, class Take>
void ScanlineFill(std::size_t w, std::size_t h, std::size_t reach, std::vector<Seed>& stack,
                  Open open, Take take) {
    while (!stack.empty()) {
        const Seed s = stack.back();
        stack.pop_back();
        const std::size_t rowStart = s.y * w;
        if (!open(rowStart + s.x)) continue;
        std::size_t left = s.x, right = s.x + 1;
        while (left > 0 && open(rowStart + left - 1)) --left;
        while (right < w && open(rowStart + right)) ++right;
        take(rowStart + left, rowStart + right);
        const std::size_t from = left >= reach ? left - reach : 0;
        const std::size_t to = std::min(w, right + reach);
        if (s.y > 0) PushRuns(rowStart - w, from, to, s.y - 1, open, stack);
        if (s.y + 1 < h) PushRuns(rowStart + w, from, to, s.y + 1, open, stack);
    }
}

}  // namespace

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
    std::vector<Seed> stack{{x, y}};
    ScanlineFill(
        w, h, 1, stack, [&](std::size_t i) { return plane[i] == old; },
        [&](std::size_t begin, std::size_t end) { std::fill(plane + begin, plane + end, v); });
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
    std::fill(result.begin(), result.end(), 65535);
    if (in.IsEmpty()) {
        out = std::move(result);
        return;
    }
    const std::size_t w = in.GetWidth(), h = in.GetHeight();
    std::vector<Seed> stack;
    for (std::size_t z = 0; z < in.GetDepth(); ++z) {
        const unsigned short* src = in.GetFirstVoxelAddr() + z * w * h;
        unsigned short* dst = result.GetFirstVoxelAddr() + z * w * h;
        auto open = [&](std::size_t i) { return src[i] == 0 && dst[i] != 0; };
        PushRuns(0, 0, w, 0, open, stack);
        PushRuns((h - 1) * w, 0, w, h - 1, open, stack);
        for (std::size_t y = 1; y + 1 < h; ++y) {
            if (open(y * w)) stack.push_back({0, y});
            if (open(y * w + w - 1)) stack.push_back({w - 1, y});
        }
        ScanlineFill(w, h, 0, stack, open, [&](std::size_t begin, std::size_t end) {
            std::fill(dst + begin, dst + end, 0);
        });
    }
    out = std::move(result);
}

}  // namespace tesk
