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
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "imagelib/algorithm_checks.h"
#include "imagelib/plane_buffer.h"
#include "imagelib/tesk.h"

namespace tesk {

namespace {

// Order-preserving map of a float level to unsigned bits; NaN floods last, -0 equals +0. The
// least result, that of -infinity, is 2^23 - 1.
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

    // When the current level runs out, `warm(index)` is called for up to `warmCount` of the
    // entries that will be taken next, so that their pixels can be fetched early.
    template <typename Warm>
    Entry Pop(std::size_t warmCount, Warm&& warm) {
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
            // Buckets below b were empty: they now hold b's entries, lower buckets first out.
            for (std::size_t j = 0; j < b && warmCount > 0; ++j)
                for (std::size_t k = 0; k < buckets_[j].size() && warmCount > 0; ++k, --warmCount)
                    warm(buckets_[j][k].index);
        }
        --size_;
        return current[head_++];
    }

    // The entry `distance` places behind the front among those at the current level, or the
    // last of them; null when none is left.
    const Entry* Ahead(std::size_t distance) const {
        const std::vector<Entry>& current = buckets_[0];
        if (head_ == current.size()) return nullptr;
        return &current[std::min(head_ + distance, current.size() - 1)];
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

// Floods one plane of `labels` (markers on entry) over `relief`. The flooding visits pixels in
// an order set by the relief, not by memory, so nearly every step misses the cache. To miss less
// it keeps one word per pixel: the label once the pixel is labelled, else its level bits, which
// are never below 2^23 and so never mistaken for a label. The words lie on huge pages where the
// system offers them: with 4 KB pages the three rows of a neighbourhood lie on three pages, and
// the translations of a large plane do not stay cached. A frame of one labelled pixel spares the
// bounds checks, and the neighbourhoods of the entries taken next are fetched early.
class PlaneFlooding {
  public:
    void Run(const float* relief, unsigned short* labels, std::size_t w, std::size_t h) {
        const std::size_t stride = w + 2;
        detail::PlaneBuffer<std::uint32_t> cells(stride * (h + 2));
        std::uint32_t* cell = cells.data();
        std::fill_n(cell, stride * (h + 2), kFrame);
        for (std::size_t y = 0; y < h; ++y) {
            std::uint32_t* row = cell + (y + 1) * stride + 1;
            for (std::size_t x = 0; x < w; ++x) {
                const unsigned short label = labels[y * w + x];
                row[x] = label != 0 ? label : LevelBits(relief[y * w + x]);
            }
        }
        const std::ptrdiff_t s = static_cast<std::ptrdiff_t>(stride);
        // Raster order of the neighbours, which the first-in first-out rule depends on.
        const std::ptrdiff_t offsets[8] = {-s - 1, -s, -s + 1, -1, 1, s - 1, s, s + 1};
        auto fetch = [cell, stride](std::size_t i) {
            __builtin_prefetch(cell + i - stride);
            __builtin_prefetch(cell + i);
            __builtin_prefetch(cell + i + stride);
        };

        // Only marker pixels on a marker's rim can reach anything; a marker enters at its relief.
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t i = (y + 1) * stride + x + 1;
                if (!Labelled(cell[i])) continue;
                bool rim = false;
                for (std::ptrdiff_t o : offsets) rim = rim || !Labelled(cell[i + o]);
                if (rim) queue_.Push(LevelBits(relief[y * w + x]), static_cast<std::uint32_t>(i));
            }
        while (!queue_.Empty()) {
            const FloodQueue::Entry top = queue_.Pop(kWarmCount, fetch);
            if (const FloodQueue::Entry* next = queue_.Ahead(kLookAhead)) fetch(next->index);
            // All loads first, none behind a branch on another, so that their misses overlap.
            std::uint32_t around[8];
            for (int k = 0; k < 8; ++k) around[k] = cell[top.index + offsets[k]];
            const std::uint32_t label = cell[top.index];
            for (int k = 0; k < 8; ++k) {
                if (Labelled(around[k])) continue;
                const std::size_t q = top.index + offsets[k];
                cell[q] = label;
                queue_.Push(std::max(around[k], top.level), static_cast<std::uint32_t>(q));
            }
        }
        for (std::size_t y = 0; y < h; ++y) {
            const std::uint32_t* row = cell + (y + 1) * stride + 1;
            for (std::size_t x = 0; x < w; ++x)
                labels[y * w + x] = Labelled(row[x]) ? static_cast<unsigned short>(row[x]) : 0;
        }
    }

  private:
    static constexpr std::uint32_t kFrame = 1;  // any label: the frame is never queued
    static constexpr std::size_t kLookAhead = 6;
    static constexpr std::size_t kWarmCount = 8;

    static bool Labelled(std::uint32_t c) { return c <= 0xffffu; }

    FloodQueue queue_;
};

}  // namespace

void WatershedBeucher(const Image3d<float>& relief, const Image3d<unsigned short>& markers,
                      Image3d<unsigned short>& out, Neighbourhood nb) {
    detail::Require(nb.connectivity == 8, "WatershedBeucher",
                    "only the planar 8-neighbourhood is supported");
    detail::Require(detail::SameSize(relief, markers), "WatershedBeucher",
                    "relief and markers of the same size");
    const std::size_t w = markers.GetWidth(), h = markers.GetHeight();
    detail::Require((w + 2) * (h + 2) < (std::uint64_t{1} << 32), "WatershedBeucher",
                    "fewer than 2^32 pixels per plane");
    Image3d<unsigned short> result(markers);
    PlaneFlooding flooding;
    for (std::size_t z = 0; z < markers.GetDepth(); ++z)
        flooding.Run(relief.GetFirstVoxelAddr() + z * w * h, result.GetFirstVoxelAddr() + z * w * h,
                     w, h);
    out = std::move(result);
}

}  // namespace tesk
