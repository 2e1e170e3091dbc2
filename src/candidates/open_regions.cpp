/*
 * Keeps a labelling of the 4-connected open pixels current while pixels close. LabelAll builds
 * ids, areas and representatives from scratch; after that Closed lowers the areas, marks the
 * regions as touched and, where the closed pixels may have cut one apart, has SplitRegion give the
 * separated pieces ids of their own. ChangedRegions then gathers the touched regions that are
 * small enough, each from its representative, which therefore has to be an open pixel of its
 * region at that moment. The mask must already show the pixels as closed when Closed runs, since
 * the searches read it directly.
 */
#include "candidates/open_regions.h"

#include <algorithm>
#include <cassert>

#include "candidates/conventions.h"

namespace Velmora {

namespace {

// For the open pixels among the eight around a closed pixel (bit k for position k of the cycle
// N, NE, E, SE, S, SW, W, NW): whether its open edge neighbours (N, E, S, W) are joined by the
// open pixels of the cycle itself, so that closing the centre cannot split their region.
const std::array<bool, 256> kEdgeNeighboursJoined = [] {
    std::array<bool, 256> table{};
    for (int bits = 0; bits < 256; ++bits) {
        // Positions wrap round the cycle, and the even ones are the edge neighbours N, E, S, W.
        const auto open = [bits](int k) { return (bits >> ((k + 8) % 8)) & 1; };
        int start = -1;  // a closed position, from which the runs of open ones are counted
        for (int k = 0; k < 8 && start < 0; ++k)
            if (!open(k)) start = k;
        // With all eight open there is no closed position to start from, and the full ring joins
        // everything.
        if (start < 0) {
            table[bits] = true;
            continue;
        }
        int runsWithEdge = 0;
        bool inRun = false, runHasEdge = false;
        // Step 8 returns to the closed start, so the last run is always ended and counted, and a
        // run across position 0 (NW, N, NE) is not cut in two.
        for (int step = 1; step <= 8; ++step) {
            const int k = (start + step) % 8;
            if (open(k)) {
                inRun = true;
                runHasEdge = runHasEdge || k % 2 == 0;
            } else if (inRun) {
                runsWithEdge += runHasEdge;
                inRun = runHasEdge = false;
            }
        }
        // N and E open without NE (bits 5) make two runs, so closing the centre may split the
        // region; with NE open too (bits 7) they make one. A run holding only a corner is not
        // counted, because a corner does not touch the centre by an edge.
        table[bits] = runsWithEdge <= 1;
    }
    return table;
}();

}  // namespace

OpenRegions::OpenRegions(const float* level, int rows, int cols, int maxArea)
    : level_(level),
      rows_(rows),
      cols_(cols),
      maxArea_(maxArea),
      regionOf_(static_cast<std::size_t>(rows) * cols, -1),
      stamp_(static_cast<std::size_t>(rows) * cols, 0) {}

// Lists a region at most once per pass, however many of its pixels close.
void OpenRegions::Touch(int region) {
    if (touchedIn_[region] == pass_) return;
    touchedIn_[region] = pass_;
    touched_.push_back(region);
}

// Ids index the three per-region vectors, which must grow together. The mark 0 lies below every
// pass number, as pass_ starts at 1, so a new region begins untouched.
int OpenRegions::NewRegion(long long area, int representative) {
    area_.push_back(area);
    representative_.push_back(representative);
    touchedIn_.push_back(0);
    return static_cast<int>(area_.size()) - 1;
}

std::array<int, 4> OpenRegions::EdgeNeighbours(int p) const {
    const int x = p % cols_;
    return {p >= cols_ ? p - cols_ : -1, x > 0 ? p - 1 : -1, x + 1 < cols_ ? p + 1 : -1,
            p + cols_ < rows_ * cols_ ? p + cols_ : -1};
}

// The tail of regionPixels_ doubles as the breadth-first queue, so the region ends up as one
// contiguous range. The start is taken without a test and must be open.
int OpenRegions::GatherOpenRegion(int start, std::uint32_t visited) {
    const std::size_t begin = regionPixels_.size();
    regionPixels_.push_back(start);
    stamp_[start] = visited;
    int seed = start;
    // Indexed rather than iterated, since push_back may reallocate the vector during the walk.
    for (std::size_t k = begin; k < regionPixels_.size(); ++k) {
        for (int q : EdgeNeighbours(regionPixels_[k])) {
            if (q < 0 || level_[q] != levelOpen || stamp_[q] == visited) continue;
            stamp_[q] = visited;
            regionPixels_.push_back(q);
            seed = std::min(seed, q);
        }
    }
    return seed;
}

const std::vector<OpenRegion>& OpenRegions::LabelAll() {
    area_.clear();
    representative_.clear();
    touchedIn_.clear();
    touched_.clear();
    labelled_ = true;
    regions_.clear();
    regionPixels_.clear();
    const std::uint32_t visited = ++lastStamp_;
    const int n = rows_ * cols_;
    for (int i = 0; i < n; ++i) {
        if (level_[i] != levelOpen || stamp_[i] == visited) continue;
        const std::size_t begin = regionPixels_.size();
        const int seed = GatherOpenRegion(i, visited);
        const long long area = static_cast<long long>(regionPixels_.size() - begin);
        const int id = NewRegion(area, i);
        for (std::size_t k = begin; k < regionPixels_.size(); ++k) regionOf_[regionPixels_[k]] = id;
        // An oversized region keeps its id and area, so it can be handed out once it has shrunk;
        // only its pixel list is dropped.
        if (area <= maxArea_)
            regions_.push_back({id, seed, static_cast<int>(area), begin, regionPixels_.size()});
        else
            regionPixels_.resize(begin);
    }
    return regions_;
}

void OpenRegions::Closed(const std::vector<int>& pixels) {
    if (!labelled_ || pixels.empty()) return;
    // regionOf_ still names the region a pixel belonged to before it closed. Each pixel may be
    // listed only once, or its region's area would drop twice.
    for (int p : pixels) {
        --area_[regionOf_[p]];
        Touch(regionOf_[p]);
    }
    const int n = rows_ * cols_;
    if (pixels.size() == 1) {
        // Most single pixels that close sit inside their region: the pixels around them keep
        // its other pixels together, and nothing needs to be searched.
        const int p = pixels[0], x = p % cols_;
        const bool up = p >= cols_, down = p + cols_<n, left = x> 0, right = x + 1 < cols_;
        const auto open = [&](bool inside, int q) { return inside && level_[q] == levelOpen; };
        // Same order as the table's bits. The side flags are tested before the mask is read, which
        // also keeps a pixel in the last column from taking the next row's first pixel as its
        // right neighbour.
        const int ring[8] = {open(up, p - cols_),   open(up && right, p - cols_ + 1),
                             open(right, p + 1),    open(down && right, p + cols_ + 1),
                             open(down, p + cols_), open(down && left, p + cols_ - 1),
                             open(left, p - 1),     open(up && left, p - cols_ - 1)};
        int bits = 0;
        for (int k = 0; k < 8; ++k) bits |= ring[k] << k;
        if (kEdgeNeighboursJoined[bits]) {
            const int edge[4] = {p - cols_, p + 1, p + cols_, p - 1};
            // The closed pixel may have been the representative, so an open edge neighbour takes
            // over. With none open the region is empty, its area is 0 and ChangedRegions skips it.
            for (int k = 0; k < 4; ++k)
                if (ring[2 * k]) {
                    representative_[regionOf_[p]] = edge[k];
                    break;
                }
            return;
        }
    }
    starts_.clear();
    // The region was connected before, so each piece left of it borders a closed pixel and
    // contains at least one of these starts.
    for (int p : pixels) {
        for (int q : EdgeNeighbours(p))
            if (q >= 0 && level_[q] == levelOpen) starts_.emplace_back(regionOf_[q], q);
    }
    // Sorting brings the starts of one region together, so each region is searched once.
    std::sort(starts_.begin(), starts_.end());
    for (std::size_t k = 0; k < starts_.size();) {
        const int region = starts_[k].first;
        regionStarts_.clear();
        for (; k < starts_.size() && starts_[k].first == region; ++k)
            regionStarts_.push_back(starts_[k].second);
        SplitRegion(region, regionStarts_);
    }
}

void OpenRegions::SplitRegion(int region, const std::vector<int>& starts) {
    // The pieces a region may have fallen into each contain a start. Searches from all starts
    // advance together and merge where they meet; once a single search is still running, every
    // other piece is complete and the running one is the rest of the region, whose size follows
    // by subtraction. Only the smaller pieces are visited in full.
    const std::uint32_t base = lastStamp_ + 1;
    queue_.clear();
    parent_.clear();
    queued_.clear();
    size_.clear();
    for (int s : starts) {
        // A pixel next to several closed ones is listed repeatedly; its stamp from this call shows
        // that it already has a search.
        if (stamp_[s] >= base && stamp_[s] - base < parent_.size()) continue;
        const int f = static_cast<int>(parent_.size());
        parent_.push_back(f);
        queued_.push_back(1);
        size_.push_back(1);
        stamp_[s] = base + static_cast<std::uint32_t>(f);
        queue_.push_back(s);
    }
    // Reserves the stamps just used: with lastStamp_ 10 and three starts, base is 11, the searches
    // stamp 11 to 13, and the next base is 15. Older stamps thus read as unvisited without
    // clearing the array.
    lastStamp_ = base + static_cast<std::uint32_t>(parent_.size());
    const auto find = [this](int f) {
        while (parent_[f] != f) f = parent_[f] = parent_[parent_[f]];
        return f;
    };
    int running = static_cast<int>(parent_.size());
    // A single distinct start means the region cannot have split; only its representative may need
    // replacing.
    if (running <= 1) {
        if (running == 1) representative_[region] = queue_[0];
        return;
    }
    // One shared first-in, first-out queue makes the searches advance in turn, so the work follows
    // the smaller pieces.
    for (std::size_t head = 0; running > 1 && head < queue_.size(); ++head) {
        const int p = queue_[head];
        const int g = find(static_cast<int>(stamp_[p] - base));
        for (int q : EdgeNeighbours(p)) {
            if (q < 0 || level_[q] != levelOpen) continue;
            if (stamp_[q] < base) {
                stamp_[q] = base + static_cast<std::uint32_t>(g);
                queue_.push_back(q);
                ++queued_[g];
                ++size_[g];
                continue;
            }
            // The neighbour belongs to another search, so both are in the same piece. p still
            // counts in queued_[g] here, so the merged search is not taken for finished too early.
            const int h = find(static_cast<int>(stamp_[q] - base));
            if (h == g) continue;
            parent_[h] = g;
            queued_[g] += queued_[h];
            size_[g] += size_[h];
            --running;
        }
        // A search with nothing left in the queue has seen its whole piece, and size_ is then
        // exact.
        if (--queued_[g] == 0) --running;
    }

    newRegion_.assign(parent_.size(), -1);
    bool restFound = false;
    for (int p : queue_) {
        const int g = find(static_cast<int>(stamp_[p] - base));
        // This is the search still running. Its piece keeps the old id, because its unvisited
        // pixels carry that id in regionOf_ and are not rewritten.
        if (queued_[g] != 0) {
            if (!restFound) representative_[region] = p;
            restFound = true;
            continue;
        }
        if (newRegion_[g] < 0) {
            newRegion_[g] = NewRegion(size_[g], p);
            // If 100 pixels remain and a finished piece has 3, the new region gets 3 and the old
            // one keeps 97.
            area_[region] -= size_[g];
            // Closed touched only the old id; without this ChangedRegions would miss the new
            // piece.
            Touch(newRegion_[g]);
        }
        regionOf_[p] = newRegion_[g];
    }
}

void OpenRegions::CollectRegion(int id, int start) {
    const std::size_t begin = regionPixels_.size();
    const int seed = GatherOpenRegion(start, ++lastStamp_);
    regions_.push_back(
        {id, seed, static_cast<int>(regionPixels_.size() - begin), begin, regionPixels_.size()});
    assert(regions_.back().area == area_[id] && "the region bookkeeping lost track of a pixel");
}

const std::vector<OpenRegion>& OpenRegions::ChangedRegions() {
    regions_.clear();
    regionPixels_.clear();
    // Area 0 means the region was emptied or retired, so its representative may no longer be open
    // and must not be searched from.
    for (int r : touched_)
        if (area_[r] > 0 && area_[r] <= maxArea_) CollectRegion(r, representative_[r]);
    touched_.clear();
    // Outdates all marks in touchedIn_ at once, without rewriting them.
    ++pass_;
    return regions_;
}

}  // namespace Velmora
