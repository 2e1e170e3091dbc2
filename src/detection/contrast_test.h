// Polarity and contrast test of the detection candidates: on real backgrounds the threshold
// descent accepts every region enclosed by a brighter rim of the edge map, object or not; a
// candidate that is not darker (or brighter) than its surroundings by more than the noise is
// background.
#pragma once

#include <opencv2/core.hpp>

#include "detection/parameters.h"
#include "imagelib/image3d.h"

namespace Velmora {

// The noise of an image, estimated robustly: 1.4826 * the median absolute deviation of the
// horizontal neighbour differences, divided by sqrt(2) (a difference holds the noise of two
// pixels). Structures touch few differences, so they barely move the median. CV_32F input; 0
// for an image narrower than two pixels.
double RobustNoise(const cv::Mat& image);

// Contrast of a candidate in noise units, signed for the polarity: (ring - inside) / noise for
// darker objects, (inside - ring) / noise for brighter ones, |inside - ring| / noise for either.
double CandidateContrast(double insideMean, double ringMean, double noise, ObjectPolarity objects);

// Width in pixels of the ring around a candidate that its contrast is measured against:
// floor(8 s) + 2, s the size factor.
int ContrastRingWidth(float s);

// Removes from the candidate mask C (CV_32F, 1.0 on candidates) every 8-connected candidate
// whose contrast against the pixels within ContrastRingWidth(s) around it (pixels of other
// candidates excluded) is below minContrast, the noise from RobustNoise of the image. With a
// polarity and minContrast 0 the candidate must at least lie on the chosen side.
void KeepContrastedCandidates(cv::Mat& C, const tesk::Image3d<float>& image, float s,
                              ObjectPolarity objects, float minContrast);

}  // namespace Velmora
