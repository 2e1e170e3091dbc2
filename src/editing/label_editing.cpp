#include "editing/label_editing.h"

#include <algorithm>

#include "imagelib/tesk.h"

namespace Velmora {

void LabelTally::Rebuild(const tesk::Image3d<unsigned short>& labels) {
    tesk::IntensityHist(labels, counts);
    inUse = CountUsedLabels(counts);
}

void StampBrush(tesk::Image3d<unsigned short>& labels, int x, int y, unsigned short label,
                int radius, LabelTally* tally) {
    const bool counting = tally != nullptr && tally->IsValid();
    // 64-bit coordinates: a centre far outside the image must not overflow when offset.
    const long long w = static_cast<long long>(labels.GetWidth());
    const long long h = static_cast<long long>(labels.GetHeight());
    for (int dy = -radius; dy <= radius; ++dy) {
        const long long py = static_cast<long long>(y) + dy;
        if (py < 0 || py >= h) continue;
        for (int dx = -radius; dx <= radius; ++dx) {
            const long long px = static_cast<long long>(x) + dx;
            if (px < 0 || px >= w || dx * dx + dy * dy >= radius * radius) continue;
            const std::size_t i = labels.GetIndex(px, py, 0);
            if (counting) tally->Move(labels.GetVoxel(i), label);
            labels.SetVoxel(i, label);
        }
    }
}

void FillContour(tesk::Image3d<unsigned short>& labels, const std::vector<std::uint64_t>& points,
                 unsigned short label, LabelTally* tally) {
    if (points.empty()) return;
    constexpr unsigned short on = 65535;

    // Filling the outline's bounding box with a one-pixel background margin gives the same
    // result as filling the whole image (everything outside the box is reachable from the image
    // border through the margin) at a cost proportional to the outline's extent.
    std::size_t x0 = labels.GetWidth(), y0 = labels.GetHeight(), x1 = 0, y1 = 0;
    for (const std::uint64_t i : points) {
        const auto p = labels.GetPos(i);
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    tesk::Image3d<unsigned short> mask(x1 - x0 + 3, y1 - y0 + 3, 1);
    auto inMask = [&](std::uint64_t i) {
        const auto p = labels.GetPos(i);
        return tesk::Vector3d<long>{static_cast<long>(p.x - x0 + 1),
                                    static_cast<long>(p.y - y0 + 1), 0};
    };
    for (std::size_t i = 1; i < points.size(); ++i)
        tesk::DrawLineBres(mask, inMask(points[i - 1]), inMask(points[i]), on);
    tesk::DrawLineBres(mask, inMask(points.front()), inMask(points.back()), on);

    tesk::Image3d<unsigned short> filled;
    tesk::Fillhole(mask, filled);

    const bool counting = tally != nullptr && tally->IsValid();
    for (std::size_t y = y0; y <= y1; ++y) {
        for (std::size_t x = x0; x <= x1; ++x) {
            if (filled.GetVoxel(x - x0 + 1, y - y0 + 1, 0) != on) continue;
            const std::size_t i = labels.GetIndex(x, y, 0);
            if (counting) tally->Move(labels.GetVoxel(i), label);
            labels.SetVoxel(i, label);
        }
    }
}

bool RepaintComponent(tesk::Image3d<unsigned short>& labels, int x, int y, unsigned short label,
                      LabelTally* tally) {
    if (x < 0 || y < 0 || static_cast<std::size_t>(x) >= labels.GetWidth() ||
        static_cast<std::size_t>(y) >= labels.GetHeight())
        return false;
    if (labels.GetVoxel(x, y, 0) == label) return true;
    tesk::FloodFill(labels, label, x, y, 0, tesk::nb2D_8);
    // The library does not say how many pixels it changed; a recount costs no more than the
    // fill may.
    if (tally != nullptr && tally->IsValid()) tally->Rebuild(labels);
    return true;
}

std::uint64_t CountUsedLabels(const std::vector<std::uint64_t>& counts) {
    if (counts.size() < 2) return 0;
    return static_cast<std::uint64_t>(
        std::count_if(counts.begin() + 1, counts.end(), [](std::uint64_t n) { return n > 0; }));
}

std::optional<unsigned short> SmallestUnusedLabel(const std::vector<std::uint64_t>& counts) {
    for (std::size_t label = 1; label < counts.size() && label <= 65535; ++label)
        if (counts[label] == 0) return static_cast<unsigned short>(label);
    return std::nullopt;
}

}  // namespace Velmora
