// Marker-controlled watershed by flooding.
//
// A pixel is labelled when it is first reached, by the label of the pixel that reached it, and
// enters the queue at the higher of its own relief and the current flood level: the water never
// drops, so a lower pocket behind a rim is filled at the rim's level. Among equal levels the
// queue is first in first out, which makes the result deterministic and independent of the
// queue's internals. Every pixel is labelled at most once: there are no watershed lines.
//
// Because the level never drops, every level entering the queue is at least the last one taken:
// a radix heap over the level bits serves that. Entries of equal level always share a bucket
// and move between buckets together, in the order they came, so taking the lowest bucket from
// its front gives first-in first-out among equal levels without storing a counter. Pixels
// entering at the current level (plateaus, lower ground) cost O(1).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "imagelib/algorithm_checks.h"
#include "imagelib/tesk.h"

namespace tesk {

namespace {

// Order-preserving map of a float level to unsigned bits; NaN floods last, -0 equals +0.
std::uint32_t LevelBits(float v) {
    if (std::isnan(v)) v = std::numeric_limits<float>::infinity();
    if (v == 0.0f) v = 0.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

// Monotone priority queue of 32-bit levels, first in first out among equal levels (Ahuja,
// Mehlhorn, Orlin and Tarjan's radix heap with stable buckets).
class FloodQueue {
  public:
    struct Entry {
        std::uint32_t level;
        std::uint32_t index;
    };

    bool Empty() const { return size_ == 0; }

    // level must not be below the level of the last entry taken.
    void Push(std::uint32_t level, std::uint32_t index) {
        buckets_[Bucket(level)].push_back({level, index});
        ++size_;
    }

    Entry Pop() {
        std::vector<Entry>& current = buckets_[0];
        if (head_ == current.size()) {
            current.clear();
            head_ = 0;
            std::size_t b = 1;
            while (buckets_[b].empty()) ++b;
            std::uint32_t least = buckets_[b][0].level;
            for (const Entry& e : buckets_[b]) least = std::min(least, e.level);
            last_ = least;
            for (const Entry& e : buckets_[b]) buckets_[Bucket(e.level)].push_back(e);
            buckets_[b].clear();
        }
        --size_;
        return current[head_++];
    }

  private:
    std::size_t Bucket(std::uint32_t level) const {
        return level == last_ ? 0 : 32 - static_cast<std::size_t>(std::countl_zero(level ^ last_));
    }

    std::vector<Entry> buckets_[33];
    std::size_t head_ = 0;  // front of bucket 0, the entries at the current level
    std::uint32_t last_ = 0;
    std::size_t size_ = 0;
};

// Floods one plane of `labels` (markers on entry) over `relief`.
void FloodPlane(const float* relief, unsigned short* labels, std::size_t w, std::size_t h) {
    auto forNeighbours = [w, h](std::size_t i, auto&& visit) {
        const std::size_t x = i % w, y = i / w;
        const std::size_t y0 = y > 0 ? y - 1 : y, y1 = y + 1 < h ? y + 1 : y;
        const std::size_t x0 = x > 0 ? x - 1 : x, x1 = x + 1 < w ? x + 1 : x;
        for (std::size_t ny = y0; ny <= y1; ++ny)
            for (std::size_t nx = x0; nx <= x1; ++nx)
                if (nx != x || ny != y) visit(nx + ny * w);
    };
    FloodQueue queue;
    // Only marker pixels on a marker's rim can reach anything.
    for (std::size_t i = 0; i < w * h; ++i) {
        if (labels[i] == 0) continue;
        bool rim = false;
        forNeighbours(i, [&](std::size_t q) { rim = rim || labels[q] == 0; });
        if (rim) queue.Push(LevelBits(relief[i]), static_cast<std::uint32_t>(i));
    }
    while (!queue.Empty()) {
        const FloodQueue::Entry top = queue.Pop();
        const unsigned short label = labels[top.index];
        forNeighbours(top.index, [&](std::size_t q) {
            if (labels[q] != 0) return;
            labels[q] = label;
            queue.Push(std::max(LevelBits(relief[q]), top.level), static_cast<std::uint32_t>(q));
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
    const std::size_t w = markers.GetWidth(), h = markers.GetHeight();
    detail::Require(w * h < (std::uint64_t{1} << 32), "WatershedBeucher",
                    "fewer than 2^32 pixels per plane");
    Image3d<unsigned short> result(markers);
    for (std::size_t z = 0; z < markers.GetDepth(); ++z)
        FloodPlane(relief.GetFirstVoxelAddr() + z * w * h, result.GetFirstVoxelAddr() + z * w * h,
                   w, h);
    out = std::move(result);
}

}  // namespace tesk
