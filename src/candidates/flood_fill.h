// Zero-tolerance flood fill of CV_32F matrices in time proportional to the filled region.
#pragma once

#include <opencv2/core.hpp>

namespace Velmora {

// What cv::floodFill does without a mask and with lower and upper differences 0: replaces the
// 4- or 8-connected region of pixels equal to the seed's value by `value`. Returns the number of
// pixels filled and, when `bounds` is given, their bounding box. When the seed already holds
// `value` nothing changes and the result is 0 with empty bounds (cv::floodFill reports the
// region's size then). cv::floodFill clears a mask of the
// whole image on every call, which dominates when many small regions of a large image are
// filled; this fill touches only the region and its border. Throws tesk::LibException unless m
// is CV_32FC1 with the seed inside and connectivity is 4 or 8.
int FloodFill(cv::Mat& m, cv::Point seed, float value, int connectivity,
              cv::Rect* bounds = nullptr);

}  // namespace Velmora
