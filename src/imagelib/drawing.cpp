// Flood fill, digital lines and hole filling on 16-bit images.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "imagelib/algorithm_checks.h"
#include "imagelib/tesk.h"

namespace tesk {

namespace {

// Row scans and fills four 16-bit pixels per 64-bit word: the fills spend their time in these
// loops, which the compiler does not vectorise because they end early.
constexpr std::uint64_t kLanes = 0x0001000100010001ull;

std::uint64_t Word(const unsigned short* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// First column in [x, end) whose pixel differs from `value`, else end.
std::size_t SkipEqual(const unsigned short* row, std::size_t x, std::size_t end,
                      unsigned short value) {
    const std::uint64_t pattern = value * kLanes;
    while (x + 4 <= end && Word(row + x) == pattern) x += 4;
    while (x < end && row[x] == value) ++x;
    return x;
}

// Smallest column l <= x such that the pixels in [l, x) all equal `value`.
std::size_t SkipEqualLeft(const unsigned short* row, std::size_t x, unsigned short value) {
    const std::uint64_t pattern = value * kLanes;
    while (x >= 4 && Word(row + x - 4) == pattern) x -= 4;
    while (x > 0 && row[x - 1] == value) --x;
    return x;
}

// First column in [x, end) whose pixel equals `value`, else end.
std::size_t SkipUnequal(const unsigned short* row, std::size_t x, std::size_t end,
                        unsigned short value) {
    const std::uint64_t pattern = value * kLanes;
    for (; x + 4 <= end; x += 4) {
        const std::uint64_t diff = Word(row + x) ^ pattern;
        // Non-zero exactly when some 16-bit lane of diff is zero.
        if (((diff - kLanes) & ~diff & (kLanes << 15)) != 0) break;
    }
    while (x < end && row[x] != value) ++x;
    return x;
}

void FillRun(unsigned short* row, std::size_t begin, std::size_t end, unsigned short value) {
    const std::uint64_t pattern = value * kLanes;
    for (; begin + 4 <= end; begin += 4) std::memcpy(row + begin, &pattern, sizeof pattern);
    for (; begin < end; ++begin) row[begin] = value;
}

struct Seed {
    std::size_t x, y;
};

// Pushes a seed for every open run of row y (starting at plane index `rowStart`) that meets
// columns [from, to); `rows` is as for ScanlineFill.
template <class Rows>
void PushRuns(const Rows& rows, std::size_t rowStart, std::size_t from, std::size_t to,
              std::size_t y, std::vector<Seed>& stack) {
    for (std::size_t x = rows.NextOpen(rowStart, from, to); x < to;
         x = rows.NextOpen(rowStart, rows.RunEnd(rowStart, x, to), to))
        stack.push_back({x, y});
}

// Grows every seed into its run along the row, takes the run and seeds the runs of the rows
// above and below that touch it, `reach` columns beyond either end included (1 for diagonal
// neighbours, 0 for 4-connectivity). A seed whose run was taken meanwhile is dropped. The same
// pixels are reached as by a pixel stack, with no division per pixel and a stack of runs.
// `rows` says, on the plane's row starting at index `rowStart`: `Open(i)`, whether pixel i is
// still to be taken; `Left`/`Right(rowStart, x)`, the ends [left, right) of the run through an
// open x; `NextOpen(rowStart, x, to)`, the first open column in [x, to) or to; `RunEnd(rowStart,
// x, to)`, the first column in [x, to) past the run at x, or to; `Take(begin, end)`.
template <class Rows>
void ScanlineFill(std::size_t w, std::size_t h, std::size_t reach, std::vector<Seed>& stack,
                  const Rows& rows) {
    while (!stack.empty()) {
        const Seed s = stack.back();
        stack.pop_back();
        const std::size_t rowStart = s.y * w;
        if (!rows.Open(rowStart + s.x)) continue;
        const std::size_t left = rows.Left(rowStart, s.x), right = rows.Right(rowStart, s.x);
        rows.Take(rowStart + left, rowStart + right);
        const std::size_t from = left >= reach ? left - reach : 0;
        const std::size_t to = std::min(w, right + reach);
        if (s.y > 0) PushRuns(rows, rowStart - w, from, to, s.y - 1, stack);
        if (s.y + 1 < h) PushRuns(rows, rowStart + w, from, to, s.y + 1, stack);
    }
}

// Pixels of value `old` are open; taking them sets them to `value`, which closes them.
struct EqualValueRows {
    unsigned short* plane;
    std::size_t w;
    unsigned short old, value;

    bool Open(std::size_t i) const { return plane[i] == old; }
    std::size_t Left(std::size_t rowStart, std::size_t x) const {
        return SkipEqualLeft(plane + rowStart, x, old);
    }
    std::size_t Right(std::size_t rowStart, std::size_t x) const {
        return SkipEqual(plane + rowStart, x, w, old);
    }
    std::size_t NextOpen(std::size_t rowStart, std::size_t x, std::size_t to) const {
        return SkipUnequal(plane + rowStart, x, to, old);
    }
    std::size_t RunEnd(std::size_t rowStart, std::size_t x, std::size_t to) const {
        return SkipEqual(plane + rowStart, x, to, old);
    }
    void Take(std::size_t begin, std::size_t end) const { FillRun(plane, begin, end, value); }
};

// Zeros of `src` that `dst` still holds at 65535 are open; taking them clears `dst`. Every take
// clears a whole row run of zeros, so one pixel tells whether a run was taken.
struct BackgroundRows {
    const unsigned short* src;
    unsigned short* dst;
    std::size_t w;

    bool Open(std::size_t i) const { return src[i] == 0 && dst[i] != 0; }
    std::size_t Left(std::size_t rowStart, std::size_t x) const {
        return SkipEqualLeft(src + rowStart, x, 0);
    }
    std::size_t Right(std::size_t rowStart, std::size_t x) const {
        return SkipEqual(src + rowStart, x, w, 0);
    }
    std::size_t NextOpen(std::size_t rowStart, std::size_t x, std::size_t to) const {
        for (;;) {
            x = SkipUnequal(src + rowStart, x, to, 0);
            if (x >= to || dst[rowStart + x] != 0) return x;
            x = SkipEqual(src + rowStart, x, to, 0);
        }
    }
    std::size_t RunEnd(std::size_t rowStart, std::size_t x, std::size_t to) const {
        return SkipEqual(src + rowStart, x, to, 0);
    }
    void Take(std::size_t begin, std::size_t end) const { FillRun(dst, begin, end, 0); }
};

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
    const EqualValueRows rows{plane, w, old, v};
    std::vector<Seed> stack{{x, y}};
    ScanlineFill(w, h, 1, stack, rows);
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
    FillRun(result.GetFirstVoxelAddr(), 0, result.GetImageSize(), 65535);
    if (in.IsEmpty()) {
        out = std::move(result);
        return;
    }
    const std::size_t w = in.GetWidth(), h = in.GetHeight();
    std::vector<Seed> stack;
    for (std::size_t z = 0; z < in.GetDepth(); ++z) {
        const unsigned short* src = in.GetFirstVoxelAddr() + z * w * h;
        unsigned short* dst = result.GetFirstVoxelAddr() + z * w * h;
        const BackgroundRows rows{src, dst, w};
        PushRuns(rows, 0, 0, w, 0, stack);
        PushRuns(rows, (h - 1) * w, 0, w, h - 1, stack);
        for (std::size_t y = 1; y + 1 < h; ++y) {
            if (rows.Open(y * w)) stack.push_back({0, y});
            if (rows.Open(y * w + w - 1)) stack.push_back({w - 1, y});
        }
        ScanlineFill(w, h, 0, stack, rows);
    }
    out = std::move(result);
}

}  // namespace tesk
