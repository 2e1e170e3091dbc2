// Connected-component labelling and grey-value histograms.
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "imagelib/algorithm_checks.h"
#include "imagelib/tesk.h"

namespace tesk {

namespace {

using Labeled = LabeledImage3d<unsigned short, unsigned short>;

// Gives the region of equal value around `seed` (one plane) the component number `label`,
// 8-connected, and returns its record. An explicit stack instead of recursion: regions can hold
// millions of pixels.
ComponentInfo<unsigned short> FillRegion(const unsigned short* in, unsigned short* out,
                                         std::size_t w, std::size_t h, std::size_t z,
                                         std::size_t seed, unsigned short label,
                                         std::vector<std::size_t>& stack) {
    const unsigned short value = in[seed];
    ComponentInfo<unsigned short> info;
    info.value = value;
    // Splits the plane-local index into column and row: with w = 10, seed 23 gives x = 3, y = 2.
    // The box bounds are inclusive, and z stays fixed because the fill never leaves its plane.
    info.boxMin = {seed % w, seed / w, z};
    info.boxMax = info.boxMin;
    // Pixels are labelled when pushed, not when popped, so each enters the stack once and `size`
    // counts it once.
    out[seed] = label;
    stack.assign(1, seed);
    while (!stack.empty()) {
        const std::size_t p = stack.back();
        stack.pop_back();
        const std::size_t x = p % w, y = p / w;
        ++info.size;
        info.boxMin.x = std::min(info.boxMin.x, x);
        info.boxMax.x = std::max(info.boxMax.x, x);
        info.boxMin.y = std::min(info.boxMin.y, y);
        info.boxMax.y = std::max(info.boxMax.y, y);
        // The window is clipped before subtracting, since y - 1 would wrap around for the unsigned
        // y = 0. With h = 5, y = 0 scans rows 0 to 1 and y = 4 scans rows 3 to 4.
        const std::size_t y0 = y > 0 ? y - 1 : y, y1 = y + 1 < h ? y + 1 : y;
        const std::size_t x0 = x > 0 ? x - 1 : x, x1 = x + 1 < w ? x + 1 : x;
        for (std::size_t ny = y0; ny <= y1; ++ny) {
            for (std::size_t nx = x0; nx <= x1; ++nx) {
                const std::size_t q = nx + ny * w;
                // Zero means not yet labelled, so `label` must be non-zero or the fill would keep
                // revisiting pixels. The test also skips p itself.
                if (out[q] == 0 && in[q] == value) {
                    out[q] = label;
                    stack.push_back(q);
                }
            }
        }
    }
    return info;
}

}  // namespace

void CreateForegroundRegionsFF(const Image3d<unsigned short>& in, Labeled& out, Neighbourhood nb) {
    detail::Require(nb.connectivity == 8, "CreateForegroundRegionsFF",
                    "only the planar 8-neighbourhood is supported");
    // Built aside and moved in at the end: `out` may be `in`, and stays untouched on failure.
    Labeled result;
    result.MakeRoom(in.GetWidth(), in.GetHeight(), in.GetDepth());
    result.CopyMetadata(in);
    const std::size_t w = in.GetWidth(), h = in.GetHeight(), plane = w * h;
    std::vector<std::size_t> stack;
    // Wider than a label, so that it can reach 65536 and be caught below instead of wrapping to 0,
    // the background number.
    std::size_t next = 1;
    for (std::size_t z = 0; z < in.GetDepth(); ++z) {
        // Both pointers start at plane z, so i and the fill's indices are plane-local and regions
        // in neighbouring planes never join.
        const unsigned short* src = in.GetFirstVoxelAddr() + z * plane;
        unsigned short* dst = result.GetFirstVoxelAddr() + z * plane;
        for (std::size_t i = 0; i < plane; ++i) {
            if (src[i] == 0 || dst[i] != 0) continue;
            if (next > std::numeric_limits<unsigned short>::max())
                throw LibException(
                    "CreateForegroundRegionsFF: more than 65535 regions; component numbers are "
                    "16-bit");
            const auto label = static_cast<unsigned short>(next++);
            // Labels only increase, so the end is always the right insertion hint.
            result.components.emplace_hint(result.components.end(), label,
                                           FillRegion(src, dst, w, h, z, i, label, stack));
        }
    }
    out = std::move(result);
}

void IntensityHist(const Image3d<unsigned short>& in, std::vector<std::uint64_t>& hist) {
    // One bin for every 16-bit value, so hist[v] needs no range check; assign also clears counts
    // from an earlier call.
    hist.assign(std::size_t{1} << 16, 0);
    for (unsigned short v : in) ++hist[v];
}

}  // namespace tesk
