// Thinning of a basin's rim to a one-pixel skeleton and removal of the skeleton's open branches,
// both on the live path of every basin analysis. Everything outside the image counts as
// foreground, so a rim that runs into the border stays anchored there.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace Velmora {

// Guo-Hall thinning of a CV_32F 0/1 image in place, inside a frame of foreground that is never
// thinned. The result is the one the two-sub-iteration scheme reaches when a pair of passes
// changes nothing. Throws tesk::LibException unless image is CV_32FC1.
void ThinGuoHall(cv::Mat& image);

// The same thinning on an image already framed: `framed` holds (rows + 2) x (cols + 2) bytes row
// by row, the frame set to 1 and the inside 0 or not 0; it is thinned in place. `scratch` is
// reused between calls so that repeated thinnings allocate nothing once it has grown.
struct ThinningScratch {
    std::vector<unsigned char> queued;
    std::vector<int> pending[2], deleted;
};
void ThinFramed(std::vector<unsigned char>& framed, int rows, int cols, ThinningScratch& scratch);

// Traces every open branch of the CV_32F 0/1 skeleton from its end point (a pixel off the border
// with exactly one skeleton neighbour) to its junction and removes it in place; closed curves
// stay. Returns, in increasing label order (end points are labelled in raster order), the end
// point of every branch longer than floor(15 * sizeScale) pixels. A trace that ends without an
// end point of its own (a branch that forks) contributes nothing. Throws tesk::LibException
// unless skeleton is CV_32FC1 and sizeScale finite and not negative.
std::vector<cv::Point> TraceSpurs(cv::Mat& skeleton, float sizeScale);

}  // namespace Velmora
