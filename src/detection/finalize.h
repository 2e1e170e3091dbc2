// Stage 5 of the detection: the seed areas become the position's labels, and seeds whose
// watershed region is not round enough are dropped.
#pragma once

#include <opencv2/core.hpp>

#include "candidates/conventions.h"
#include "detection/progress.h"
#include "imagelib/image3d.h"

namespace Velmora {

// Replaces `labels` with the 8-connected seed areas of S (CV_32F, > 0 inside), numbered from 1,
// with the size of S; offset, resolution and description of `labels` are kept. When
// roundnessThreshold > 0, every seed is grown over the gradient of the image smoothed with
// sigma 3 * s by a watershed, seeds whose region (or a piece of it) has a roundness
// 4 pi area / perimeter^2 below the threshold are removed, and the rest are numbered again.
// Before the watershed, `progress` (may be null) shows "Image: <n> finalization" at its current
// value, where n is the image whose finalizing step set that value. Throws tesk::LibException,
// before changing `labels`, unless the image has one plane, S is CV_32FC1 of its size, s is
// positive and the threshold finite.
// The seeds of `seeds` grown over the gradient of the image smoothed with sigma 3 * s by a
// marker-controlled watershed, background from 100 * s beyond every seed and on the frame:
// each seed's region with its label, 0 elsewhere. The watershed of the roundness test.
tesk::Image3d<unsigned short> GrowSeedRegions(const tesk::Image3d<float>& image,
                                              const tesk::Image3d<unsigned short>& seeds,
                                              float s);

void FinalizeSeeds(const tesk::Image3d<float>& image, const cv::Mat& S,
                   tesk::Image3d<unsigned short>& labels, float s, float roundnessThreshold,
                   Progress* progress);

}  // namespace Velmora
