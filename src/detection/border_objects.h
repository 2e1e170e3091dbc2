// Objects cut by the image border. The plain cluster separation gives them no seed: their
// distance-map hill reaches the frame, which the dome transform treats as higher ground.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "imagelib/image3d.h"

namespace Velmora {

// SeparateClusters on F framed by one row and column of background on every side, cropped back:
// a blob cut by the border then has a hill of its own, falling towards the border.
cv::Mat SeparateClustersKeepingBorder(const cv::Mat& F, float s);

// The labels, in ascending order, that have a pixel within two pixels of the image border (the
// segmentation makes the outermost rows and columns background, so an object cut by the border
// reaches the second ones).
std::vector<unsigned short> LabelsAtBorder(const tesk::Image3d<unsigned short>& labels);

}  // namespace Velmora
