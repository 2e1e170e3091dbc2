// Internal to the candidate detection: the level analysis of the threshold descent, in three
// parts with one job each, called in this order at every level:
//   1. the descent closes pixels (Close, or CloseInMask followed by Closed);
//   2. OpenRegions hands out the open regions that lost pixels (all of them after a wholesale
//      change of the mask: AnalyseAll);
//   3. each such region, in raster order of its first pixel, is closed when it is small or
//      frozen as a basin and analysed by BasinAnalyser; every pixel that becomes closed is
//      reported to GrowthSeeds, which the second phase of the descent draws its seeds from.
// Results are exactly those of the whole-image procedure.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "candidates/basin_analysis.h"
#include "candidates/conventions.h"
#include "candidates/growth_seeds.h"
#include "candidates/open_regions.h"

namespace Velmora {

class LevelAnalyser {
  public:
    // levelMask and marks: continuous CV_32F matrices of one size, used in place for the
    // analyser's lifetime. Pixels are addressed by index y * columns + x.
    LevelAnalyser(cv::Mat& levelMask, cv::Mat& marks, float sizeScale, float areaFactor);

    // The level analysis over every open region, labelled from scratch: the first analysis,
    // and the one after a wholesale change of the mask (followed by Resynchronise first).
    void AnalyseAll();
    // The level analysis after a level pass that changed the mask only through Close,
    // CloseInMask and Closed: only the regions that lost pixels can have become small enough.
    void AnalyseChangedRegions();

    // Closes one open pixel, keeping the open regions up to date.
    void Close(int i);
    // Closes an open pixel in the mask only; the caller may use the mask as its visited set and
    // report the pixels to Closed afterwards.
    void CloseInMask(int i) { basins_.Set(i, levelClosed); }
    void Closed(const std::vector<int>& pixels);

    // Copies the level mask into the basin analysis's working copy after the caller reset it.
    void Resynchronise() { basins_.Resynchronise(); }

    // Growth seeds of the second phase: TrackGrowthSeeds scans the mask once; afterwards
    // PopSeed returns, in some order, every open pixel above `threshold` next to a closed one,
    // each at least once while it qualifies, and -1 when none is left.
    void TrackGrowthSeeds(const float* image) { seeds_.Track(image); }
    int PopSeed(float threshold) { return seeds_.Pop(threshold); }

    // One basin alone, as the level analysis does it (for the tests of the basin analysis).
    void AnalyseBasin(const Basin& basin);

  private:
    void AnalyseRegions(const std::vector<OpenRegion>& regions);

    int cols_;
    int minArea_;
    OpenRegions regions_;
    BasinAnalyser basins_;
    GrowthSeeds seeds_;
    std::vector<OpenRegion> order_;
    std::vector<int> single_;
};

}  // namespace Velmora
