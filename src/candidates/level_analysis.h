// Internal to the candidate detection: the level analysis with the state that lets the threshold
// descent examine only the open regions a level pass has touched, and analyse each basin on the
// part of the image its rim covers. Results are exactly those of the whole-image procedure.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "candidates/basins.h"

namespace Velmora {

class LevelAnalyser {
  public:
    // levelMask and marks: continuous CV_32F matrices of one size, used in place for the
    // analyser's lifetime.
    LevelAnalyser(cv::Mat& levelMask, cv::Mat& marks, float sizeScale, float areaFactor);

    // Call after changing the level mask other than through this object.
    void Resynchronise();

    // Closes pixel i (pixel index y * columns + x) of the level mask.
    void Close(int i) {
        level_[i] = 0.0f;
        mirrorData_[i] = 0.0f;
    }

    // The level analysis over every open region.
    void AnalyseAll();
    // The level analysis when every open region had more than the maximum area after the last
    // analysis and since then only the pixels `closed` have left the open set: only the regions
    // next to them can have shrunk.
    void AnalyseAround(const std::vector<int>& closed);

    void AnalyseBasin(const Basin& basin);

  private:
    struct Region {
        int seed, area;
        std::size_t begin, end;  // range in regionPixels_
    };
    void FloodOpenRegion(int start);
    void AnalyseFoundRegions();
    void Reopen(const std::vector<cv::Point>& spurEnds, int diameter, cv::Rect& dirty);
    void MarkInteriorAround(cv::Mat& skeleton, cv::Rect roi, const Basin& basin);

    cv::Mat& levelMask_;
    cv::Mat& marks_;
    cv::Mat mirror_;  // equal to the level mask between basin analyses
    float* level_;
    float* mirrorData_;
    int rows_, cols_;
    float sizeScale_;
    int minArea_, maxArea_;

    std::vector<std::uint32_t> stamp_;  // flood of the current analysis that reached a pixel
    std::uint32_t lastStamp_ = 0, analysisStart_ = 0;
    std::vector<Region> regions_;
    std::vector<int> regionPixels_;
};

// The last steps of MarkInterior, on a skeleton image whose region around the basin seed has
// been filled with 4.0: that region with its holes filled becomes interior (2) where marks is 0,
// and its 8-neighbour ring becomes 3. `filled` and `marks` have one size.
void MarkFilledRegion(const cv::Mat& filled, cv::Mat& marks);

}  // namespace Velmora
