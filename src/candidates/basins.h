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

// Writes the region that the skeleton encloses around the basin's seed, holes filled, into
// `marks` as interior (2, only where marks is 0) and its 8-neighbour ring as 3 (everywhere).
// Changes the skeleton image.
void MarkInterior(cv::Mat& skeleton, cv::Mat& marks, const Basin& basin);

// The image made 0/1 at 0.5 (in place) with every 0-region that is not 4-connected to the border
// filled; returns the filled image.
cv::Mat FillHoles(cv::Mat& image);

}  // namespace Velmora
