// Perimeter and area estimates of labelled components.
//
// The perimeter comes from the 2 x 2 pixel configurations along the outline (windows that hold
// both component and other pixels). Each window contributes a length that depends only on its
// configuration class: a straight edge (two neighbouring pixels set) weighs b, a corner (one or
// three pixels set) weighs a, a diagonal pair 2a. For a straight outline at angle t to the grid
// (0 <= t <= 45 degrees) this estimates b cos t + (2a - b) sin t per unit length; a and b
// minimise the squared error of that over t and are then scaled so that the mean over all
// directions is exactly 1. Counting pixel edges instead would overestimate a disc's outline by
// 4/pi, and a chain through the outer pixels' centres underestimates it by about pi pixels.
#include <cmath>
#include <cstdint>

#include "imagelib/algorithm_checks.h"
#include "imagelib/tesk.h"

namespace tesk {

namespace {

constexpr double kEdgeWeight = 0.948060;    // b
constexpr double kCornerWeight = 0.670379;  // a

struct Counts {
    std::uint64_t pixels = 0;
    std::uint64_t cornerWindows = 0;    // one or three pixels set
    std::uint64_t diagonalWindows = 0;  // two diagonal pixels set
    std::uint64_t edgeAlongX = 0;       // an upper or a lower pair set: the edge runs along x
    std::uint64_t edgeAlongY = 0;       // a left or a right pair set: the edge runs along y
};

// Counts the pixels of component n and the outline windows in the box [x0, x1] x [y0, y1] of
// plane z (the box must hold every pixel of n in that plane).
void CountPlane(const LabeledImage3d<unsigned short, unsigned short>& lab, unsigned short n,
                std::size_t z, std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1,
                Counts& c) {
    const long long w = static_cast<long long>(lab.GetWidth());
    const long long h = static_cast<long long>(lab.GetHeight());
    const unsigned short* plane = lab.GetFirstVoxelAddr() + z * lab.GetWidth() * lab.GetHeight();
    auto in = [&](long long x, long long y) {
        return x >= 0 && y >= 0 && x < w && y < h && plane[x + y * w] == n;
    };
    for (std::size_t y = y0; y <= y1; ++y) {
        const unsigned short* row = plane + y * lab.GetWidth();
        for (std::size_t x = x0; x <= x1; ++x) c.pixels += row[x] == n;
    }
    // Window (x, y) covers pixels x..x+1 and y..y+1.
    for (long long y = static_cast<long long>(y0) - 1; y <= static_cast<long long>(y1); ++y) {
        for (long long x = static_cast<long long>(x0) - 1; x <= static_cast<long long>(x1); ++x) {
            const unsigned code = (in(x, y) ? 1u : 0u) | (in(x + 1, y) ? 2u : 0u) |
                                  (in(x, y + 1) ? 4u : 0u) | (in(x + 1, y + 1) ? 8u : 0u);
            switch (code) {
                case 0:
                case 15:
                    break;
                case 3:
                case 12:
                    ++c.edgeAlongX;
                    break;
                case 5:
                case 10:
                    ++c.edgeAlongY;
                    break;
                case 6:
                case 9:
                    ++c.diagonalWindows;
                    break;
                default:
                    ++c.cornerWindows;
            }
        }
    }
}

}  // namespace

double MC_Estimate(const LabeledImage3d<unsigned short, unsigned short>& lab, unsigned short n,
                   int type) {
    detail::Require(type == McPerimeter || type == McArea, "MC_Estimate",
                    "type 0 (perimeter) or 1 (area)");
    const Resolution res = lab.GetResolution();
    detail::Require(res.x > 0 && res.y > 0 && std::isfinite(res.x) && std::isfinite(res.y),
                    "MC_Estimate", "a positive, finite x and y resolution");
    if (n == 0 || lab.IsEmpty()) return 0.0;

    Counts c;
    auto it = lab.components.find(n);
    if (it != lab.components.end() && it->second.size > 0) {
        const auto& lo = it->second.boxMin;
        const auto& hi = it->second.boxMax;
        for (std::size_t z = lo.z; z <= hi.z; ++z) CountPlane(lab, n, z, lo.x, lo.y, hi.x, hi.y, c);
    } else {
        // No record from the labelling: scan everything.
        for (std::size_t z = 0; z < lab.GetDepth(); ++z)
            CountPlane(lab, n, z, 0, 0, lab.GetWidth() - 1, lab.GetHeight() - 1, c);
    }
    if (c.pixels == 0) return 0.0;

    const double dx = 1.0 / res.x, dy = 1.0 / res.y;  // micrometres per pixel
    if (type == McArea) return static_cast<double>(c.pixels) * dx * dy;
    // Corners and diagonals run at about 45 degrees: their length scales with the mean of the
    // two pixel sizes (exact for square pixels).
    const double diagonal = std::sqrt((dx * dx + dy * dy) / 2.0);
    return kEdgeWeight *
               (static_cast<double>(c.edgeAlongX) * dx + static_cast<double>(c.edgeAlongY) * dy) +
           kCornerWeight * diagonal *
               (static_cast<double>(c.cornerWindows) +
                2.0 * static_cast<double>(c.diagonalWindows));
}

}  // namespace tesk
