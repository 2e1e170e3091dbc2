// The basin of the level analysis and the marking of a candidate interior. The level analysis
// itself (open regions closed, left open or analysed as basins; each basin's rim thinned and
// pruned) is internal: level_analysis.h, open_regions.h, basin_analysis.h, growth_seeds.h. Both
// functions here are on the live path: MarkInterior for a skeleton that does not enclose its
// basin, FillHoles for every marked interior. Codes of the level mask and the marks:
// candidates/conventions.h. All images are CV_32F of one size.
#pragma once

#include <opencv2/core.hpp>

namespace Velmora {

// An open region taken as a basin: its pixel count when found and its first pixel in raster
// order.
struct Basin {
    int area;
    cv::Point seed;
};

// Writes the region that the skeleton encloses around the basin's seed, holes filled, into
// `marks` as interior (2, only where marks is 0) and its 8-neighbour ring as 3 (everywhere).
// Changes the skeleton image. Throws tesk::LibException unless both are CV_32FC1 of one size with
// the seed inside.
void MarkInterior(cv::Mat& skeleton, cv::Mat& marks, const Basin& basin);

// The image made 0/1 at 0.5 (in place) with every 0-region that is not 4-connected to the border
// filled; returns the filled image. Throws tesk::LibException unless image is CV_32FC1.
cv::Mat FillHoles(cv::Mat& image);

}  // namespace Velmora
