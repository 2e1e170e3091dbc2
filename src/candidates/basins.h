// The level analysis of the threshold descent: open regions of a level mask are closed, left open
// or analysed as basins, and every basin's rim is reduced to a skeleton whose enclosed area is
// written into the candidate marks. Level-mask values: 0 closed, 1 open, 2 basin, 3 claimed rim;
// marks: 2 candidate interior, 3 separating ring. All images are CV_32F of one size.
#pragma once

#include <opencv2/core.hpp>

namespace Velmora {

// An open region taken as a basin: its pixel count when found and its first pixel in raster
// order.
struct Basin {
    int area;
    cv::Point seed;
};

// Examines the 4-connected regions of open pixels in raster order of their first pixel: a region
// of fewer than floor(sizeScale * areaFactor * 100) pixels is closed, one of more than
// floor(sizeScale * areaFactor * 50000) stays open, and every other one is frozen as a basin (2)
// and analysed.
void AnalyseLevel(cv::Mat& levelMask, cv::Mat& marks, float sizeScale, float areaFactor);

// Claims the basin's rim, thins it, prunes its spurs, marks the enclosed interior and reopens the
// claimed rim around the ends of long spurs (discs as wide as the rim).
void AnalyseBasin(cv::Mat& levelMask, const Basin& basin, cv::Mat& marks, float sizeScale);

// Claims as rim (3) every bright or earlier-claimed area 8-connected to a pixel that shares an
// edge with the basin, and returns the rim image: 1.0 on the claimed pixels, 0.0 elsewhere.
cv::Mat ExtractRim(cv::Mat& levelMask, const Basin& basin);

// Writes the region that the skeleton encloses around the basin's seed, holes filled, into
// `marks` as interior (2, only where marks is 0) and its 8-neighbour ring as 3 (everywhere).
// Changes the skeleton image.
void MarkInterior(cv::Mat& skeleton, cv::Mat& marks, const Basin& basin);

// The image made 0/1 at 0.5 (in place) with every 0-region that is not 4-connected to the border
// filled; returns the filled image.
cv::Mat FillHoles(cv::Mat& image);

// Sets to 0 every region of positive pixels that touches the border (4-connected, tolerance 0.1),
// in place. A single row or column is visited once.
void ClearBorderRegions(cv::Mat& image);

// Dilates spurEnds in place with an elliptic element of diameter x diameter and turns the claimed
// rim pixels (3) of the level mask under it back to 0. A diameter below 1 does nothing.
void ReopenAtSpurEnds(cv::Mat& levelMask, cv::Mat& spurEnds, int diameter);

}  // namespace Velmora
