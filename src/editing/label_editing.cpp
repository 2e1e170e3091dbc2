/*
 * Paints, fills, recolours and erases regions of a label image in place, and computes the
 * rectangles such edits can touch. The operations that write pixels keep an optional tally in
 * step: brush and contour report each pixel just before overwriting it, erasing books its pixels
 * in one sum, and recolouring recounts the image. Strokes are built from brush discs, and
 * rectangles are half-open and clipped to the image.
 */
#include "editing/label_editing.h"

#include <algorithm>
#include <cstdlib>

#include "imagelib/tesk.h"

namespace Velmora {

void LabelTally::Rebuild(const tesk::Image3d<unsigned short>& labels) {
    tesk::IntensityHist(labels, counts);
    // Derived from the fresh counts, so it has to follow the recount.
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
            // The strict test drops the offsets at exactly radius, so the outermost rows and
            // columns of the loops write nothing; for radius 0 even the centre fails, as 0 >= 0.
            if (px < 0 || px >= w || dx * dx + dy * dy >= radius * radius) continue;
            const std::size_t i = labels.GetIndex(px, py, 0);
            // The old label must be read before SetVoxel replaces it. Pixels covered again by the
            // next disc of a stroke already hold the label, and Move ignores them.
            if (counting) tally->Move(labels.GetVoxel(i), label);
            labels.SetVoxel(i, label);
        }
    }
}

void StampStroke(tesk::Image3d<unsigned short>& labels, int x0, int y0, int x1, int y1,
                 unsigned short label, int radius, LabelTally* tally) {
    // 64-bit steps: mouse positions far outside the image must not overflow the error terms.
    long long x = x0, y = y0;
    const long long dx = std::llabs(static_cast<long long>(x1) - x0);
    const long long dy = -std::llabs(static_cast<long long>(y1) - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // dy is kept negative, so one error term serves both axes. From (0, 0) to (3, 1), dx = 3, dy =
    // -1 and the error starts at 2; the centres are (0, 0), (1, 0), (2, 1), (3, 1).
    long long error = dx + dy;
    for (;;) {
        StampBrush(labels, static_cast<int>(x), static_cast<int>(y), label, radius, tally);
        // Tested after stamping, so a stroke whose ends coincide still stamps one disc.
        if (x == x1 && y == y1) break;
        // Both tests use the error from before this step; that is what allows a diagonal move.
        const long long e2 = 2 * error;
        if (e2 >= dy) error += dy, x += sx;
        if (e2 <= dx) error += dx, y += sy;
    }
}

PixelRect BrushRect(int x, int y, int radius, std::size_t w, std::size_t h) {
    return StrokeRect(x, y, x, y, radius, w, h);
}

PixelRect StrokeRect(int xa, int ya, int xb, int yb, int radius, std::size_t w, std::size_t h) {
    if (radius <= 0) return {};
    // The disc's extent is |d| < radius, i.e. |d| <= radius - 1.
    const long long r = radius - 1;
    const long long lw = static_cast<long long>(w), lh = static_cast<long long>(h);
    const long long x0 = std::max(0LL, std::min<long long>(xa, xb) - r);
    const long long y0 = std::max(0LL, std::min<long long>(ya, yb) - r);
    // The extra 1 makes the bound exclusive: a centre at x = 5 with radius 3 covers columns 3 to
    // 7, giving x0 = 3 and x1 = 8.
    const long long x1 = std::min(lw, std::max<long long>(xa, xb) + r + 1);
    const long long y1 = std::min(lh, std::max<long long>(ya, yb) + r + 1);
    // A stroke wholly left of or above the image has a bound x1 or y1 of 0 or less, so it ends
    // here and no negative value reaches the casts.
    if (x0 >= x1 || y0 >= y1) return {};
    return {static_cast<std::size_t>(x0), static_cast<std::size_t>(y0),
            static_cast<std::size_t>(x1), static_cast<std::size_t>(y1)};
}

PixelRect Union(const PixelRect& a, const PixelRect& b) {
    // An empty rectangle must not take part in the minimum: the default one sits at 0, 0 and would
    // drag the result to the image origin.
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
            std::max(a.y1, b.y1)};
}

PixelRect ContourRect(const tesk::Image3d<unsigned short>& labels,
                      const std::vector<std::uint64_t>& points) {
    PixelRect box;
    for (const std::uint64_t i : points) {
        const auto p = labels.GetPos(i);
        box = Union(box, PixelRect{p.x, p.y, p.x + 1, p.y + 1});
    }
    return box;
}

void FillContour(tesk::Image3d<unsigned short>& labels, const std::vector<std::uint64_t>& points,
                 unsigned short label, LabelTally* tally) {
    if (points.empty()) return;
    constexpr unsigned short on = 65535;

    // Filling the outline's bounding box with a one-pixel background margin gives the same
    // result as filling the whole image (everything outside the box is reachable from the image
    // border through the margin) at a cost proportional to the outline's extent.
    std::size_t x0 = labels.GetWidth(), y0 = labels.GetHeight(), x1 = 0, y1 = 0;
    // The minima start at the image size and the maxima at 0, so the first point replaces or
    // equals them.
    for (const std::uint64_t i : points) {
        const auto p = labels.GetPos(i);
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    // The extent is x1 - x0 + 1, plus one margin pixel on each side: points in columns 10 to 12
    // need a mask 5 wide, with column 10 at mask column 1.
    tesk::Image3d<unsigned short> mask(x1 - x0 + 3, y1 - y0 + 3, 1);
    auto inMask = [&](std::uint64_t i) {
        const auto p = labels.GetPos(i);
        return tesk::Vector3d<long>{static_cast<long>(p.x - x0 + 1),
                                    static_cast<long>(p.y - y0 + 1), 0};
    };
    for (std::size_t i = 1; i < points.size(); ++i)
        tesk::DrawLineBres(mask, inMask(points[i - 1]), inMask(points[i]), on);
    // Closes the outline. For a single point the loop above does not run, and this line from the
    // point to itself is what marks it.
    tesk::DrawLineBres(mask, inMask(points.front()), inMask(points.back()), on);

    tesk::Image3d<unsigned short> filled;
    tesk::Fillhole(mask, filled);

    const bool counting = tally != nullptr && tally->IsValid();
    for (std::size_t y = y0; y <= y1; ++y) {
        for (std::size_t x = x0; x <= x1; ++x) {
            // The + 1 steps over the margin, the reverse of the shift in inMask.
            if (filled.GetVoxel(x - x0 + 1, y - y0 + 1, 0) != on) continue;
            const std::size_t i = labels.GetIndex(x, y, 0);
            if (counting) tally->Move(labels.GetVoxel(i), label);
            labels.SetVoxel(i, label);
        }
    }
}

bool RepaintComponent(tesk::Image3d<unsigned short>& labels, int x, int y, unsigned short label,
                      LabelTally* tally) {
    // The signs are tested first, since a negative coordinate cast to size_t would become a huge
    // number.
    if (x < 0 || y < 0 || static_cast<std::size_t>(x) >= labels.GetWidth() ||
        static_cast<std::size_t>(y) >= labels.GetHeight())
        return false;
    // The region already has the wanted value, so the fill and the recount are skipped; the point
    // is inside, hence true.
    if (labels.GetVoxel(x, y, 0) == label) return true;
    tesk::FloodFill(labels, label, x, y, 0, tesk::nb2D_8);
    // The library does not say how many pixels it changed; a recount costs no more than the
    // fill may.
    if (tally != nullptr && tally->IsValid()) tally->Rebuild(labels);
    return true;
}

PixelRect EraseObject(tesk::Image3d<unsigned short>& labels, int x, int y, LabelTally* tally,
                      std::vector<unsigned short>* before) {
    const std::size_t w = labels.GetWidth(), h = labels.GetHeight();
    if (x < 0 || y < 0 || static_cast<std::size_t>(x) >= w || static_cast<std::size_t>(y) >= h)
        return {};
    unsigned short* v = labels.begin();
    const std::size_t start = static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x);
    const unsigned short label = v[start];
    if (label == 0) return {};

    // Erasing as the search goes marks the visited pixels: they no longer carry the label.
    std::vector<std::size_t> erased{start}, stack{start};
    // Pixels are cleared when pushed, not when popped, so each enters the stack once.
    v[start] = 0;
    PixelRect box{static_cast<std::size_t>(x), static_cast<std::size_t>(y),
                  static_cast<std::size_t>(x) + 1, static_cast<std::size_t>(y) + 1};
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        const std::size_t px = i % w, py = i / w;
        // The neighbour window is clamped to the image; px - 1 is unsigned and would wrap at
        // column 0.
        const std::size_t xa = px > 0 ? px - 1 : 0, xb = std::min(w - 1, px + 1);
        const std::size_t ya = py > 0 ? py - 1 : 0, yb = std::min(h - 1, py + 1);
        for (std::size_t ny = ya; ny <= yb; ++ny)
            for (std::size_t nx = xa; nx <= xb; ++nx) {
                const std::size_t j = ny * w + nx;
                if (v[j] != label) continue;
                v[j] = 0;
                erased.push_back(j);
                stack.push_back(j);
                box.x0 = std::min(box.x0, nx), box.x1 = std::max(box.x1, nx + 1);
                box.y0 = std::min(box.y0, ny), box.y1 = std::max(box.y1, ny + 1);
            }
    }
    if (tally != nullptr && tally->IsValid()) {
        const std::uint64_t n = erased.size();
        tally->counts[0] += n;
        tally->counts[label] -= n;
        // Other regions may share the label, so it goes out of use only when its last pixel is
        // gone. Background is not part of inUse.
        if (tally->counts[label] == 0) --tally->inUse;
    }
    if (before != nullptr) {
        // The rectangle may also hold other labels, so it is copied as it is now, and the erased
        // pixels are then put back into the copy only.
        before->resize(box.Width() * box.Height());
        for (std::size_t r = 0; r < box.Height(); ++r)
            std::copy_n(v + (box.y0 + r) * w + box.x0, box.Width(),
                        before->begin() + r * box.Width());
        for (const std::size_t i : erased)
            (*before)[(i / w - box.y0) * box.Width() + (i % w - box.x0)] = label;
    }
    return box;
}

std::uint64_t CountUsedLabels(const std::vector<std::uint64_t>& counts) {
    // Entry 0 is the background and is not counted; the size test also keeps begin() + 1 valid for
    // an empty table.
    if (counts.size() < 2) return 0;
    return static_cast<std::uint64_t>(
        std::count_if(counts.begin() + 1, counts.end(), [](std::uint64_t n) { return n > 0; }));
}

std::optional<unsigned short> SmallestUnusedLabel(const std::vector<std::uint64_t>& counts) {
    // An empty table, as an invalid tally has, gives no label, just like a full one.
    for (std::size_t label = 1; label < counts.size() && label <= 65535; ++label)
        if (counts[label] == 0) return static_cast<unsigned short>(label);
    return std::nullopt;
}

}  // namespace Velmora
