#include "candidates/level_analysis.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <opencv2/imgproc.hpp>

#include "candidates/flood_fill.h"
#include "candidates/neighbourhood.h"
#include "candidates/skeleton.h"

namespace Velmora {

namespace {

cv::Rect Union(const cv::Rect& a, const cv::Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a | b;
}

// Zero-tolerance flood fill; `bounds` grows by the filled region's bounding box.
void Fill(cv::Mat& m, cv::Point p, float value, int connectivity, cv::Rect& bounds) {
    cv::Rect filled;
    FloodFill(m, p, value, connectivity, &filled);
    bounds = Union(bounds, filled);
}

// For the open pixels among the eight around a closed pixel (bit k for position k of the cycle
// N, NE, E, SE, S, SW, W, NW): whether its open edge neighbours (N, E, S, W) are joined by the
// open pixels of the cycle itself, so that closing the centre cannot split their region.
const std::array<bool, 256> kEdgeNeighboursJoined = [] {
    std::array<bool, 256> table{};
    for (int bits = 0; bits < 256; ++bits) {
        const auto open = [bits](int k) { return (bits >> ((k + 8) % 8)) & 1; };
        int start = -1;  // a closed position, from which the runs of open ones are counted
        for (int k = 0; k < 8 && start < 0; ++k)
            if (!open(k)) start = k;
        if (start < 0) {
            table[bits] = true;
            continue;
        }
        int runsWithEdge = 0;
        bool inRun = false, runHasEdge = false;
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
        table[bits] = runsWithEdge <= 1;
    }
    return table;
}();

}  // namespace

LevelAnalyser::LevelAnalyser(cv::Mat& levelMask, cv::Mat& marks, float sizeScale, float areaFactor)
    : levelMask_(levelMask),
      marks_(marks),
      mirror_(levelMask.clone()),
      level_(levelMask.ptr<float>()),
      mirrorData_(mirror_.ptr<float>()),
      rows_(levelMask.rows),
      cols_(levelMask.cols),
      sizeScale_(sizeScale),
      regionOf_(static_cast<std::size_t>(levelMask.total()), -1),
      stamp_(static_cast<std::size_t>(levelMask.total()), 0) {
    const float scale = sizeScale * areaFactor;
    minArea_ = static_cast<int>(scale * 100.0f);
    maxArea_ = static_cast<int>(scale * 50000.0f);
}

void LevelAnalyser::Resynchronise() { levelMask_.copyTo(mirror_); }

void LevelAnalyser::Touch(int region) {
    if (touchedIn_[region] == pass_) return;
    touchedIn_[region] = pass_;
    touched_.push_back(region);
}

int LevelAnalyser::NewRegion(long long area, int representative) {
    area_.push_back(area);
    representative_.push_back(representative);
    touchedIn_.push_back(0);
    return static_cast<int>(area_.size()) - 1;
}

std::array<int, 4> LevelAnalyser::EdgeNeighbours(int p) const {
    const int x = p % cols_;
    return {p >= cols_ ? p - cols_ : -1, x > 0 ? p - 1 : -1, x + 1 < cols_ ? p + 1 : -1,
            p + cols_ < rows_ * cols_ ? p + cols_ : -1};
}

int LevelAnalyser::GatherOpenRegion(int start, std::uint32_t visited) {
    const std::size_t begin = regionPixels_.size();
    regionPixels_.push_back(start);
    stamp_[start] = visited;
    int seed = start;
    for (std::size_t k = begin; k < regionPixels_.size(); ++k) {
        for (int q : EdgeNeighbours(regionPixels_[k])) {
            if (q < 0 || level_[q] != 1.0f || stamp_[q] == visited) continue;
            stamp_[q] = visited;
            regionPixels_.push_back(q);
            seed = std::min(seed, q);
        }
    }
    return seed;
}

void LevelAnalyser::AnalyseAll() {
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
        if (level_[i] != 1.0f || stamp_[i] == visited) continue;
        const std::size_t begin = regionPixels_.size();
        const int seed = GatherOpenRegion(i, visited);
        const long long area = static_cast<long long>(regionPixels_.size() - begin);
        const int id = NewRegion(area, i);
        for (std::size_t k = begin; k < regionPixels_.size(); ++k) regionOf_[regionPixels_[k]] = id;
        if (area <= maxArea_)
            regions_.push_back({id, seed, static_cast<int>(area), begin, regionPixels_.size()});
        else
            regionPixels_.resize(begin);
    }
    AnalyseFoundRegions();
}

void LevelAnalyser::Close(int i) {
    CloseInMask(i);
    if (!Labelled()) return;
    single_.assign(1, i);
    Closed(single_);
}

void LevelAnalyser::Closed(const std::vector<int>& pixels) {
    if (pixels.empty()) return;
    for (int p : pixels) {
        --area_[regionOf_[p]];
        Touch(regionOf_[p]);
        BecameClosed(p);
    }
    const int n = rows_ * cols_;
    if (pixels.size() == 1) {
        // Most single pixels that close sit inside their region: the pixels around them keep
        // its other pixels together, and nothing needs to be searched.
        const int p = pixels[0], x = p % cols_;
        const bool up = p >= cols_, down = p + cols_<n, left = x> 0, right = x + 1 < cols_;
        const auto open = [&](bool inside, int q) { return inside && level_[q] == 1.0f; };
        const int ring[8] = {open(up, p - cols_),   open(up && right, p - cols_ + 1),
                             open(right, p + 1),    open(down && right, p + cols_ + 1),
                             open(down, p + cols_), open(down && left, p + cols_ - 1),
                             open(left, p - 1),     open(up && left, p - cols_ - 1)};
        int bits = 0;
        for (int k = 0; k < 8; ++k) bits |= ring[k] << k;
        if (kEdgeNeighboursJoined[bits]) {
            const int edge[4] = {p - cols_, p + 1, p + cols_, p - 1};
            for (int k = 0; k < 4; ++k)
                if (ring[2 * k]) {
                    representative_[regionOf_[p]] = edge[k];
                    break;
                }
            return;
        }
    }
    starts_.clear();
    for (int p : pixels) {
        for (int q : EdgeNeighbours(p))
            if (q >= 0 && level_[q] == 1.0f) starts_.emplace_back(regionOf_[q], q);
    }
    std::sort(starts_.begin(), starts_.end());
    for (std::size_t k = 0; k < starts_.size();) {
        const int region = starts_[k].first;
        regionStarts_.clear();
        for (; k < starts_.size() && starts_[k].first == region; ++k)
            regionStarts_.push_back(starts_[k].second);
        SplitRegion(region, regionStarts_);
    }
}

void LevelAnalyser::SplitRegion(int region, const std::vector<int>& starts) {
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
        if (stamp_[s] >= base && stamp_[s] - base < parent_.size()) continue;
        const int f = static_cast<int>(parent_.size());
        parent_.push_back(f);
        queued_.push_back(1);
        size_.push_back(1);
        stamp_[s] = base + static_cast<std::uint32_t>(f);
        queue_.push_back(s);
    }
    lastStamp_ = base + static_cast<std::uint32_t>(parent_.size());
    const auto find = [this](int f) {
        while (parent_[f] != f) f = parent_[f] = parent_[parent_[f]];
        return f;
    };
    int running = static_cast<int>(parent_.size());
    if (running <= 1) {
        if (running == 1) representative_[region] = queue_[0];
        return;
    }
    for (std::size_t head = 0; running > 1 && head < queue_.size(); ++head) {
        const int p = queue_[head];
        const int g = find(static_cast<int>(stamp_[p] - base));
        for (int q : EdgeNeighbours(p)) {
            if (q < 0 || level_[q] != 1.0f) continue;
            if (stamp_[q] < base) {
                stamp_[q] = base + static_cast<std::uint32_t>(g);
                queue_.push_back(q);
                ++queued_[g];
                ++size_[g];
                continue;
            }
            const int h = find(static_cast<int>(stamp_[q] - base));
            if (h == g) continue;
            parent_[h] = g;
            queued_[g] += queued_[h];
            size_[g] += size_[h];
            --running;
        }
        if (--queued_[g] == 0) --running;
    }

    newRegion_.assign(parent_.size(), -1);
    bool restFound = false;
    for (int p : queue_) {
        const int g = find(static_cast<int>(stamp_[p] - base));
        if (queued_[g] != 0) {
            if (!restFound) representative_[region] = p;
            restFound = true;
            continue;
        }
        if (newRegion_[g] < 0) {
            newRegion_[g] = NewRegion(size_[g], p);
            area_[region] -= size_[g];
            Touch(newRegion_[g]);
        }
        regionOf_[p] = newRegion_[g];
    }
}

void LevelAnalyser::CollectRegion(int id, int start) {
    const std::size_t begin = regionPixels_.size();
    const int seed = GatherOpenRegion(start, ++lastStamp_);
    regions_.push_back(
        {id, seed, static_cast<int>(regionPixels_.size() - begin), begin, regionPixels_.size()});
    assert(regions_.back().area == area_[id] && "the region bookkeeping lost track of a pixel");
}

void LevelAnalyser::AnalyseChangedRegions() {
    regions_.clear();
    regionPixels_.clear();
    for (int r : touched_)
        if (area_[r] > 0 && area_[r] <= maxArea_) CollectRegion(r, representative_[r]);
    touched_.clear();
    ++pass_;
    AnalyseFoundRegions();
}

void LevelAnalyser::AnalyseFoundRegions() {
    // Raster order of the first pixels: a region closed before a basin is analysed can become
    // part of its rim, one closed after cannot.
    std::sort(regions_.begin(), regions_.end(),
              [](const Region& a, const Region& b) { return a.seed < b.seed; });
    for (const Region& r : regions_) {
        const float value = r.area < minArea_ ? 0.0f : 2.0f;
        for (std::size_t k = r.begin; k < r.end; ++k) {
            level_[regionPixels_[k]] = value;
            mirrorData_[regionPixels_[k]] = value;
        }
        if (!area_.empty()) area_[r.id] = 0;
        if (value == 0.0f) {
            for (std::size_t k = r.begin; k < r.end; ++k) BecameClosed(regionPixels_[k]);
        } else {
            AnalyseBasin(Basin{r.area, cv::Point(r.seed % cols_, r.seed / cols_)});
        }
    }
}

void LevelAnalyser::TrackGrowthSeeds(const float* image) {
    image_ = image;
    candidate_.assign(static_cast<std::size_t>(rows_) * cols_, 0);
    seeds_ = {};
    for (int y = 0; y < rows_; ++y)
        for (int x = 0; x < cols_; ++x) {
            const int i = y * cols_ + x;
            if (level_[i] != 0.0f) continue;
            BecameClosed(i);
        }
}

void LevelAnalyser::BecameClosed(int i) {
    if (!image_) return;
    const int y = i / cols_, x = i - y * cols_;
    for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, rows_ - 1); ++yy)
        for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, cols_ - 1); ++xx) {
            const int q = yy * cols_ + xx;
            if (level_[q] != 1.0f || candidate_[q]) continue;
            candidate_[q] = 1;
            seeds_.emplace(image_[q], q);
        }
}

int LevelAnalyser::PopSeed(float level) {
    while (!seeds_.empty() && seeds_.top().first > level) {
        const int i = seeds_.top().second;
        seeds_.pop();
        candidate_[i] = 0;
        if (level_[i] != 1.0f) continue;
        const int y = i / cols_, x = i - y * cols_;
        for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, rows_ - 1); ++yy)
            for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, cols_ - 1); ++xx)
                if (level_[yy * cols_ + xx] == 0.0f) return i;
        // No closed neighbour any more (a rim claimed it): it comes back when one closes.
    }
    return -1;
}

void LevelAnalyser::AnalyseBasin(const Basin& basin) {
    const cv::Rect image(0, 0, cols_, rows_);
    // The mirror plays the role of a fresh copy of the level mask; it differs from the mask only
    // where this analysis fills it and is made equal again at the end.
    cv::Rect basinRect;
    Fill(mirror_, basin.seed, 4.0f, 4, basinRect);
    const cv::Rect scan = (basinRect + cv::Size(2, 2) - cv::Point(1, 1)) & image;
    std::vector<cv::Point> ring;
    for (int y = scan.y; y < scan.y + scan.height; ++y) {
        const float* row = mirror_.ptr<float>(y);
        for (int x = scan.x; x < scan.x + scan.width; ++x) {
            if (row[x] > 3.0f) continue;
            if ((y > 0 && row[x - cols_] > 3.0f) || (x > 0 && row[x - 1] > 3.0f) ||
                (x + 1 < cols_ && row[x + 1] > 3.0f) || (y + 1 < rows_ && row[x + cols_] > 3.0f))
                ring.emplace_back(x, y);
        }
    }
    cv::Rect dirty = basinRect;
    Fill(mirror_, basin.seed, 2.0f, 4, dirty);

    cv::Rect rimRect;
    for (const cv::Point& q : ring) {
        if (mirror_.at<float>(q) == 4.0f) continue;
        Fill(levelMask_, q, 0.0f, 8, dirty);
        Fill(levelMask_, q, 3.0f, 8, dirty);
        Fill(mirror_, q, 0.0f, 8, dirty);
        cv::Rect claimed;
        Fill(mirror_, q, 4.0f, 8, claimed);
        rimRect = Union(rimRect, claimed);
    }
    dirty = Union(dirty, rimRect);

    // Everything outside the rim is 0 in the rim image and in its skeleton, so the analysis runs
    // on the rim's and the basin's bounding box with a margin of one pixel: the thinning and the
    // spur trace see the same neighbourhoods and the same image border as on the whole image.
    const cv::Rect roi = (Union(rimRect, basinRect) + cv::Size(2, 2) - cv::Point(1, 1)) & image;
    cv::Mat rim, rim8, distance;
    cv::threshold(mirror_(roi), rim, 3.0, 1.0, cv::THRESH_BINARY);
    cv::compare(rim, 0.0, rim8, cv::CMP_GT);
    cv::distanceTransform(rim8, distance, cv::DIST_L1, 3, CV_32F);
    double width = 0.0;
    cv::minMaxLoc(distance, nullptr, &width);
    ThinGuoHall(rim);
    std::vector<cv::Point> spurEnds = TraceSpurs(rim, sizeScale_);
    for (cv::Point& p : spurEnds) p += roi.tl();
    MarkInteriorAround(rim, roi, basin);
    Reopen(spurEnds, static_cast<int>(width), dirty);

    levelMask_(dirty).copyTo(mirror_(dirty));
}

void LevelAnalyser::MarkInteriorAround(cv::Mat& skeleton, cv::Rect roi, const Basin& basin) {
    cv::Rect filled;
    FloodFill(skeleton, basin.seed - roi.tl(), 4.0f, 4, &filled);
    // The fill stays inside the box unless it reaches a margin pixel that is not on the image
    // border; then the skeleton does not enclose the basin and the whole image takes part.
    const bool leaks = (roi.x > 0 && filled.x == 0) || (roi.y > 0 && filled.y == 0) ||
                       (roi.x + roi.width < cols_ && filled.x + filled.width == roi.width) ||
                       (roi.y + roi.height < rows_ && filled.y + filled.height == roi.height);
    if (leaks) {
        cv::Mat whole = cv::Mat::zeros(rows_, cols_, CV_32F);
        skeleton.setTo(0.0, skeleton == 4.0f);
        skeleton.copyTo(whole(roi));
        MarkInterior(whole, marks_, basin);
        return;
    }
    cv::Mat marks = marks_(roi);
    MarkFilledRegion(skeleton, marks);
}

void MarkFilledRegion(const cv::Mat& filled, cv::Mat& marks) {
    cv::Mat L;
    cv::threshold(filled, L, 3.0, 1.0, cv::THRESH_BINARY);
    L = FillHoles(L);
    cv::Mat dilated, ring;
    cv::dilate(L, dilated, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    cv::subtract(dilated, L, ring);
    ReplaceWhere(marks, L, 0.0f, 2.0f);
    SetWhere(marks, ring, 3.0f);
}

void LevelAnalyser::Reopen(const std::vector<cv::Point>& spurEnds, int diameter, cv::Rect& dirty) {
    if (diameter < 1 || spurEnds.empty()) return;
    // The dilation of a few isolated points is the union of the mirrored element placed at
    // each of them; stamping it directly avoids dilating a whole image.
    const cv::Mat element =
        cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(diameter, diameter));
    const cv::Point anchor(diameter / 2, diameter / 2);
    for (const cv::Point& e : spurEnds) {
        for (int i = 0; i < element.rows; ++i)
            for (int j = 0; j < element.cols; ++j) {
                if (!element.at<uchar>(i, j)) continue;
                const int y = e.y - i + anchor.y, x = e.x - j + anchor.x;
                if (y < 0 || y >= rows_ || x < 0 || x >= cols_) continue;
                float& v = levelMask_.at<float>(y, x);
                if (v == 3.0f) {
                    v = 0.0f;
                    mirror_.at<float>(y, x) = 0.0f;
                    dirty = Union(dirty, cv::Rect(x, y, 1, 1));
                    BecameClosed(y * cols_ + x);
                }
            }
    }
}

}  // namespace Velmora
