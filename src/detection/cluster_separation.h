// Stage 4 of the detection: touching candidates are split into one compact seed area per
// vesicle, from the tops of the hills of their distance map.
#pragma once

#include <opencv2/core.hpp>

namespace Velmora {

// F: CV_8U, 255 on accepted candidates. Returns S: CV_32F of F's size, 1.0 inside seed areas,
// 0.0 elsewhere. s is the size factor (1 at the reference resolution). Throws tesk::LibException
// unless F is CV_8UC1 and s positive and finite.
cv::Mat SeparateClusters(const cv::Mat& F, float s);

// The h-dome transform with h = 3, in place on a non-negative CV_32F matrix (a distance map):
// D becomes D - R, R the grey-scale reconstruction by dilation (8-neighbourhood, under D) of
// the marker max(D - 3, 0), which is D itself on the outermost rows and columns. The result
// lies in [0, 3], is 0 on the outermost rows and columns and positive on the hill tops. Throws
// tesk::LibException unless D is CV_32FC1.
void HDomes(cv::Mat& D);

}  // namespace Velmora
