// Marker-controlled watershed by flooding.
//
// A pixel is labelled when it is first reached, by the label of the pixel that reached it, and
// enters the queue at the higher of its own relief and the current flood level: the water never
// drops, so a lower pocket behind a rim is filled at the rim's level in first-in first-out
// order. An insertion counter breaks ties between equal levels, so the result does not depend on
// the heap's internal order. Every pixel is labelled at most once: there are no watershed lines.
#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

#include "imagelib/algorithm_checks.h"
#include "imagelib/tesk.h"

namespace tesk {

namespace {

struct QueueEntry {
    float level;
    std::uint64_t order;
    std::size_t index;
};

// Lowest level first; among equal levels the earliest insertion.
struct LaterOrHigher {
    bool operator()(const QueueEntry& a, const QueueEntry& b) const {
        return a.level > b.level || (a.level == b.level && a.order > b.order);
    }
};

using FloodQueue = std::priority_queue<QueueEntry, std::vector<QueueEntry>, LaterOrHigher>;

// Floods one plane of `labels` (markers on entry) over `relief`.
void FloodPlane(const float* relief, unsigned short* labels, std::size_t w, std::size_t h,
                FloodQueue& queue) {
    // NaN would break the heap's ordering; it floods last.
    auto level = [relief](std::size_t i) {
        const float v = relief[i];
        return std::isnan(v) ? std::numeric_limits<float>::infinity() : v;
    };
    auto forNeighbours = [w, h](std::size_t i, auto&& visit) {
        const std::size_t x = i % w, y = i / w;
        const std::size_t y0 = y > 0 ? y - 1 : y, y1 = y + 1 < h ? y + 1 : y;
        const std::size_t x0 = x > 0 ? x - 1 : x, x1 = x + 1 < w ? x + 1 : x;
        for (std::size_t ny = y0; ny <= y1; ++ny)
            for (std::size_t nx = x0; nx <= x1; ++nx)
                if (nx != x || ny != y) visit(nx + ny * w);
    };
    std::uint64_t order = 0;
    // Only marker pixels on a marker's rim can reach anything.
    for (std::size_t i = 0; i < w * h; ++i) {
        if (labels[i] == 0) continue;
        bool rim = false;
        forNeighbours(i, [&](std::size_t q) { rim = rim || labels[q] == 0; });
        if (rim) queue.push({level(i), order++, i});
    }
    while (!queue.empty()) {
        const QueueEntry top = queue.top();
        queue.pop();
        const unsigned short label = labels[top.index];
        forNeighbours(top.index, [&](std::size_t q) {
            if (labels[q] != 0) return;
            labels[q] = label;
            queue.push({std::max(level(q), top.level), order++, q});
        });
    }
}

}  // namespace

void WatershedBeucher(const Image3d<float>& relief, const Image3d<unsigned short>& markers,
                      Image3d<unsigned short>& out, Neighbourhood nb) {
    detail::Require(nb.connectivity == 8, "WatershedBeucher",
                    "only the planar 8-neighbourhood is supported");
    detail::Require(detail::SameSize(relief, markers), "WatershedBeucher",
                    "relief and markers of the same size");
    Image3d<unsigned short> result(markers);
    const std::size_t w = markers.GetWidth(), h = markers.GetHeight();
    FloodQueue queue;
    for (std::size_t z = 0; z < markers.GetDepth(); ++z)
        FloodPlane(relief.GetFirstVoxelAddr() + z * w * h, result.GetFirstVoxelAddr() + z * w * h,
                   w, h, queue);
    out = std::move(result);
}

}  // namespace tesk
