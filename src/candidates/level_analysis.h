// Internal to the candidate detection: the level analysis with the state that lets the threshold
// descent follow the open regions from level to level instead of relabelling the whole image,
// and analyse each basin on the part of the image its rim covers. Results are exactly those of
// the whole-image procedure.
#pragma once

#include <array>
#include <cstdint>
#include <opencv2/core.hpp>
#include <queue>
#include <utility>
#include <vector>

#include "candidates/basins.h"

namespace Velmora {

class LevelAnalyser {
  public:
    // levelMask and marks: continuous CV_32F matrices of one size, used in place for the
    // analyser's lifetime. Pixels are addressed by index y * columns + x.
    LevelAnalyser(cv::Mat& levelMask, cv::Mat& marks, float sizeScale, float areaFactor);

    // The level analysis over every open region; also (re)labels the open regions, so it must
    // follow any change of the level mask made other than through this object.
    void AnalyseAll();

    // Closes one open pixel, keeping the open regions up to date.
    void Close(int i);
    // Bookkeeping after open pixels were set to 0 in both the level mask and the mirror (which
    // the caller may do as it goes, using the mask as its visited set).
    void Closed(const std::vector<int>& pixels);
    bool Labelled() const { return !area_.empty() || labelled_; }
    void CloseInMask(int i) {
        level_[i] = 0.0f;
        mirrorData_[i] = 0.0f;
    }
    // The level analysis after a level pass that changed the level mask only through Close and
    // Closed: only the regions that lost pixels can have become small enough.
    void AnalyseChangedRegions();

    void AnalyseBasin(const Basin& basin);

    // Growth seeds of the second phase: open pixels above the level next to a closed pixel.
    // Starts tracking them (scanning the image once); afterwards PopSeed returns, in some order,
    // every such pixel above `level`, each at least once while it qualifies.
    void TrackGrowthSeeds(const float* image);
    int PopSeed(float level);

    // Copies the level mask into the mirror (after a reset of the mask by the caller).
    void Resynchronise();

  private:
    struct Region {
        int id, seed, area;
        std::size_t begin, end;  // range in regionPixels_
    };
    void SplitRegion(int region, const std::vector<int>& starts);
    void Touch(int region);
    int NewRegion(long long area, int representative);
    // The edge neighbours of pixel p, -1 for those outside the image.
    std::array<int, 4> EdgeNeighbours(int p) const;
    // Appends the open region of `start` to regionPixels_, stamping it `visited`; returns its
    // first pixel in raster order.
    int GatherOpenRegion(int start, std::uint32_t visited);
    void CollectRegion(int id, int start);
    void AnalyseFoundRegions();
    void Reopen(const std::vector<cv::Point>& spurEnds, int diameter, cv::Rect& dirty);
    void MarkInteriorAround(cv::Mat& skeleton, cv::Rect roi, const Basin& basin);
    void BecameClosed(int i);

    cv::Mat& levelMask_;
    cv::Mat& marks_;
    cv::Mat mirror_;  // equal to the level mask between basin analyses
    float* level_;
    float* mirrorData_;
    int rows_, cols_;
    float sizeScale_;
    int minArea_, maxArea_;

    // Open regions (4-connected components of the pixels with value 1): the region of every
    // open pixel, and per region its exact pixel count and one of its pixels.
    std::vector<int> regionOf_;
    std::vector<long long> area_;
    std::vector<int> representative_;
    std::vector<std::uint32_t> touchedIn_;
    std::vector<int> touched_;
    std::uint32_t pass_ = 1;
    bool labelled_ = false;
    std::vector<int> single_;

    // Scratch of the splitting searches.
    std::vector<std::uint32_t> stamp_;
    std::uint32_t lastStamp_ = 0;
    std::vector<int> queue_, parent_, queued_, newRegion_;
    std::vector<long long> size_;
    std::vector<std::pair<int, int>> starts_;
    std::vector<int> regionStarts_;

    std::vector<Region> regions_;
    std::vector<int> regionPixels_;

    // Growth seed candidates: open pixels next to a closed one, highest value first.
    const float* image_ = nullptr;
    std::vector<std::uint8_t> candidate_;
    std::priority_queue<std::pair<float, int>> seeds_;
};

// The last steps of MarkInterior, on a skeleton image whose region around the basin seed has
// been filled with 4.0: that region with its holes filled becomes interior (2) where marks is 0,
// and its 8-neighbour ring becomes 3. `filled` and `marks` have one size.
void MarkFilledRegion(const cv::Mat& filled, cv::Mat& marks);

}  // namespace Velmora
