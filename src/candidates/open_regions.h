// Internal to the candidate detection: the 4-connected regions of open pixels of the level mask,
// followed from level to level as pixels close instead of relabelling the whole image. Only
// regions that lost pixels are looked at again; a region that may have split is searched from
// the pixels next to the closed ones, visiting only the smaller pieces in full.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Velmora {

// An open region handed to the level analysis: its id, its first pixel in raster order, its
// pixel count and the range of its pixels in OpenRegions::Pixels().
struct OpenRegion {
    int id, seed, area;
    std::size_t begin, end;
};

class OpenRegions {
  public:
    // level: the continuous level mask (rows x cols), read for its open (1) pixels; it must
    // outlive this object. Regions of more than maxArea pixels are never handed out.
    OpenRegions(const float* level, int rows, int cols, int maxArea);

    // Labels every open region from scratch and returns those of at most maxArea pixels, in no
    // particular order. Must follow any change of the mask made other than through Closed.
    const std::vector<OpenRegion>& LabelAll();
    bool Labelled() const { return labelled_; }

    // Bookkeeping after these open pixels were set to 0 in the mask (a no-op before LabelAll).
    void Closed(const std::vector<int>& pixels);

    // The regions that lost pixels since the previous call (or LabelAll) and now hold between
    // 1 and maxArea pixels, in no particular order.
    const std::vector<OpenRegion>& ChangedRegions();

    // The pixel indices of the regions handed out by the last LabelAll or ChangedRegions.
    const std::vector<int>& Pixels() const { return regionPixels_; }

    // The region left the open set (closed or frozen as a basin) by the caller.
    void Retire(int id) { area_[id] = 0; }

  private:
    void SplitRegion(int region, const std::vector<int>& starts);
    void Touch(int region);
    int NewRegion(long long area, int representative);
    // The edge neighbours of pixel p, -1 for those outside the image.
    std::array<int, 4> EdgeNeighbours(int p) const;
    // Appends the open region of `start` to regionPixels_, stamping it `visited`; returns its
    // first pixel in raster order.
    int GatherOpenRegion(int start, std::uint32_t visited);
    void CollectRegion(int id, int start);

    const float* level_;
    int rows_, cols_;
    int maxArea_;

    // The region of every open pixel, and per region its exact pixel count and one of its
    // pixels.
    std::vector<int> regionOf_;
    std::vector<long long> area_;
    std::vector<int> representative_;
    std::vector<std::uint32_t> touchedIn_;
    std::vector<int> touched_;
    std::uint32_t pass_ = 1;
    bool labelled_ = false;

    // Scratch of the splitting searches.
    std::vector<std::uint32_t> stamp_;
    std::uint32_t lastStamp_ = 0;
    std::vector<int> queue_, parent_, queued_, newRegion_;
    std::vector<long long> size_;
    std::vector<std::pair<int, int>> starts_;
    std::vector<int> regionStarts_;

    std::vector<OpenRegion> regions_;
    std::vector<int> regionPixels_;
};

}  // namespace Velmora
