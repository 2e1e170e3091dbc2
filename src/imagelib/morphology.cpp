// Thresholding and binary erosion by a disc.
//
// The erosion keeps a pixel exactly when no false pixel lies within distance r, so it is a
// threshold on the exact squared Euclidean distance to the false set (Meijster, Roerdink and
// Hesselink's two-pass algorithm, in integers): linear in the number of pixels for any radius.
// Its loops run on oneTBB (imagelib/parallel.h), not OpenCV's parallel_for_, which runs only one
// loop of the whole process in parallel at a time: of two batch workers eroding at once, one
// would get a single thread.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "imagelib/algorithm_checks.h"
#include "imagelib/parallel.h"
#include "imagelib/tesk.h"

namespace tesk {

namespace {

// Columns handled together by one task of the vertical pass: whole rows of a strip stay in
// cache while the pass walks down the image.
constexpr std::size_t kStripWidth = 256;

// Vertical distance of every pixel of one plane to the nearest false pixel of its column;
// `none` for columns without one.
void ColumnDistances(const bool* in, std::size_t w, std::size_t h, std::int32_t none,
                     std::vector<std::int32_t>& g) {
    const std::size_t strips = (w + kStripWidth - 1) / kStripWidth;
    detail::ParallelParts(strips, [&](std::size_t s0, std::size_t s1) {
        for (std::size_t s = s0; s < s1; ++s) {
            const std::size_t x0 = s * kStripWidth, x1 = std::min(w, x0 + kStripWidth);
            for (std::size_t x = x0; x < x1; ++x) g[x] = in[x] ? none : 0;
            for (std::size_t y = 1; y < h; ++y)
                for (std::size_t x = x0; x < x1; ++x) {
                    const std::size_t i = x + y * w;
                    g[i] = in[i] ? std::min(none, g[i - w] + 1) : 0;
                }
            for (std::size_t y = h - 1; y-- > 0;)
                for (std::size_t x = x0; x < x1; ++x) {
                    const std::size_t i = x + y * w;
                    g[i] = std::min(g[i], g[i + w] + 1);
                }
        }
    });
}

// Squared distances of one row from its column distances g (lower envelope of the parabolas
// (x - i)^2 + g(i)^2); writes d2(x) > r2 into out.
void ErodeRow(const std::int32_t* g, std::size_t w, std::int64_t r2, bool* out,
              std::vector<std::int64_t>& s, std::vector<std::int64_t>& t) {
    const auto n = static_cast<std::int64_t>(w);
    auto g2 = [g](std::int64_t i) { return static_cast<std::int64_t>(g[i]) * g[i]; };
    auto f = [&](std::int64_t x, std::int64_t i) { return (x - i) * (x - i) + g2(i); };
    // Last x at which the parabola of i is not above the one of u (i < u); floor division.
    auto sep = [&](std::int64_t i, std::int64_t u) {
        const std::int64_t num = u * u - i * i + g2(u) - g2(i), den = 2 * (u - i);
        return num >= 0 ? num / den : -((-num + den - 1) / den);
    };
    std::int64_t q = 0;
    s[0] = 0;
    t[0] = 0;
    for (std::int64_t u = 1; u < n; ++u) {
        while (q >= 0 && f(t[q], s[q]) > f(t[q], u)) --q;
        if (q < 0) {
            q = 0;
            s[0] = u;
        } else {
            const std::int64_t start = 1 + sep(s[q], u);
            if (start < n) {
                ++q;
                s[q] = u;
                t[q] = start;
            }
        }
    }
    for (std::int64_t u = n - 1; u >= 0; --u) {
        out[u] = f(u, s[q]) > r2;
        if (u == t[q]) --q;
    }
}

}  // namespace

void Threshold(const Image3d<unsigned short>& in, Image3d<bool>& out, unsigned short lo,
               unsigned short hi) {
    Image3d<bool> result(in.GetWidth(), in.GetHeight(), in.GetDepth());
    result.CopyMetadata(in);
    std::transform(in.begin(), in.end(), result.begin(),
                   [lo, hi](unsigned short v) { return lo <= v && v <= hi; });
    out = std::move(result);
}

void ErosionO(const Image3d<bool>& in, Image3d<bool>& out, int r) {
    if (r <= 0 || std::all_of(in.begin(), in.end(), [](bool v) { return v; })) {
        if (&out != &in) out = in;
        return;
    }
    Image3d<bool> result(in.GetWidth(), in.GetHeight(), in.GetDepth());
    result.CopyMetadata(in);
    const std::size_t w = in.GetWidth(), h = in.GetHeight();
    detail::Require(w + h < (std::size_t{1} << 30), "ErosionO", "width + height below 2^30");
    // Larger than any distance inside the image; its square still fits the 64-bit arithmetic.
    const auto none = static_cast<std::int32_t>(w + h);
    const std::int64_t r2 = static_cast<std::int64_t>(r) * r;
    std::vector<std::int32_t> g(w * h);
    for (std::size_t z = 0; z < in.GetDepth(); ++z) {
        const bool* src = in.GetFirstVoxelAddr() + z * w * h;
        bool* dst = result.GetFirstVoxelAddr() + z * w * h;
        if (std::all_of(src, src + w * h, [](bool v) { return v; })) {
            std::fill(dst, dst + w * h, true);
            continue;
        }
        ColumnDistances(src, w, h, none, g);
        detail::ParallelParts(h, [&](std::size_t y0, std::size_t y1) {
            std::vector<std::int64_t> s(w), t(w);
            for (std::size_t y = y0; y < y1; ++y)
                ErodeRow(g.data() + y * w, w, r2, dst + y * w, s, t);
        });
    }
    out = std::move(result);
}

}  // namespace tesk
