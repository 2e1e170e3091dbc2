// Polarity and contrast test of the detected objects: on real backgrounds the threshold descent
// accepts every region enclosed by a brighter rim of the edge map, object or not, and texture
// leaves seeds that survive every later stage. An object that does not differ from the
// background around it (in the chosen direction) by more than the noise, or by much less than
// the image's clearly visible objects do, is background.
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

// RobustNoise of the image, at least 1e-3 of its grey-value range: quantised or clipped images
// can have a median difference of exactly 0, and the floor keeps noise units finite. 1 for a
// flat (or empty) image, where every contrast is 0.
double ImageNoise(const tesk::Image3d<float>& image);

// Contrast of an object in noise units, signed for the polarity: (ring - inside) / noise for
// darker objects, (inside - ring) / noise for brighter ones, |inside - ring| / noise for either.
double CandidateContrast(double insideMean, double ringMean, double noise, ObjectPolarity objects);

// Contrast (CandidateContrast) of the region `label` of `regions` (CV_32S, 0 = free) in the
// image M (CV_32F), `box` its bounding box: its mean against the mean of the free pixels of a
// ring around it. For a region of box area a, the ring starts floor(0.1 sqrt a) + 1 pixels out,
// beyond the dark halo that negative stain pools around vesicles, and is floor(0.3 sqrt a) + 2
// pixels wide. 0 when the ring holds no free pixel.
double RegionContrast(const cv::Mat& M, const cv::Mat& regions, int label, const cv::Rect& box,
                      double noise, ObjectPolarity objects);

// The fraction of the upper-quartile contrast an object needs in the automatic test.
inline constexpr double kRelativeContrast = 0.5;
// The smallest contrast, in noise units, of the automatic test.
inline constexpr double kAutomaticMinContrast = 1.0;

// Removes from the seed labels (of the image's size) every seed whose region, grown as the
// roundness test grows it (GrowSeedRegions with size factor s), has a RegionContrast below the
// threshold: minContrast when it is positive; else, with `automatic`, the larger of
// kAutomaticMinContrast and kRelativeContrast times the upper quartile of the contrasts of all
// regions; else 0 (the region must lie on the side of the polarity). `noise` is the noise of
// the image at its full resolution, so that a resampled copy keeps the same units.
void KeepContrastedObjects(const tesk::Image3d<float>& image, tesk::Image3d<unsigned short>& seeds,
                           float s, ObjectPolarity objects, float minContrast, bool automatic,
                           double noise);

}  // namespace Velmora
