// Internal to the candidate detection: the analysis of one basin, on the part of the image its
// rim covers instead of the whole image, with results exactly those of the whole-image steps.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "candidates/basins.h"
#include "candidates/rim_claims.h"
#include "candidates/rim_distance.h"
#include "candidates/rim_skeleton.h"
#include "candidates/skeleton.h"

namespace Velmora {

// The working value of the basin analysis: the basin while its ring is found, the rim claimed
// for it, and the region of the skeleton filled from the basin's seed.
inline constexpr float basinFill = 4.0f;

class BasinAnalyser {
  public:
    // levelMask and marks: continuous CV_32F matrices of one size, changed in place for the
    // analyser's lifetime. Pixels are addressed by index y * columns + x.
    BasinAnalyser(cv::Mat& levelMask, cv::Mat& marks, float sizeScale);

    // The analysis fills basins and rims in a working copy of the level mask that equals the
    // mask between analyses: every other write to the mask goes through Set, and a wholesale
    // change of the mask is followed by Resynchronise.
    void Set(int i, float value) {
        level_[i] = value;
        work_[i] = value;
    }
    void Resynchronise();

    // Claims the basin's rim (every closed or claimed area 8-connected to a pixel that shares an
    // edge with the basin), thins it, prunes its spurs, marks the interior the skeleton encloses
    // in `marks` and reopens the claimed rim around the ends of long spurs (discs as wide as the
    // rim). Returns the reopened pixels, which are closed (0) now.
    const std::vector<int>& Analyse(const Basin& basin);

  private:
    // The two fills of a claim from ring pixel q in the working copy; returns the box of the
    // pixels that became basinFill and records them.
    cv::Rect ClaimInWork(cv::Point q);
    // Makes the rim image that of the claims just made (the recorded pixels) and has the
    // skeleton and the rim width follow.
    void FollowRim();
    void Reopen(const std::vector<cv::Point>& spurEnds, int diameter, cv::Rect& dirty);

    cv::Mat& levelMask_;
    cv::Mat& marks_;
    cv::Mat workCopy_;
    float* level_;
    float* work_;
    int rows_, cols_;
    float sizeScale_;
    std::vector<cv::Point> ring_;
    LevelMaskClaims claims_;
    // The rim image of the last basin and the pixels the claims of this basin and of the last
    // one filled; the changes of one basin to the next.
    std::vector<unsigned char> rim_;
    std::vector<int> rimPixels_, lastRimPixels_;
    std::vector<int> stack_, closedSeeds_;
    std::vector<int> entered_, left_;
    // The thinning's input: the rim image and, parked, earlier rims apart from it. Consecutive
    // basins often alternate between networks; a network left parked keeps its thinning.
    std::vector<unsigned char> input_;
    std::vector<int> on_, off_;
    RimSkeleton skeleton_;
    RimDistance distance_;
    std::vector<int> reopened_;
    // A run of the reopening disc: offsets (dxFirst ... dxLast, falling) in row dy.
    struct StampRun {
        int dy, dxFirst, dxLast;
    };
    std::vector<StampRun> stamp_;
};

// The last steps of MarkInterior, on a skeleton image whose region around the basin seed has
// been filled with basinFill: that region with its holes filled becomes interior (2) where marks is
// 0, and its 8-neighbour ring becomes 3. `filled` and `marks` have one size.
void MarkFilledRegion(const cv::Mat& filled, cv::Mat& marks);

}  // namespace Velmora
