// Seeded segmentation: the non-zero labels of a label image are seeds that grow, by a
// marker-controlled watershed on the gradient magnitude of the smoothed image, into object
// regions; regions below a minimum equivalent diameter are erased afterwards.
#pragma once

#include "candidates/conventions.h"
#include "imagelib/image3d.h"

namespace Velmora {

// Sizes derived from the x resolution (pixels per micrometre); at referenceResolution the scale
// is 1.
struct SegmentationScale {
    float scale;        // resolutionX / referenceResolution, single precision
    double sigma;       // Gaussian smoothing sigma in pixels: 3 * scale
    int erosionRadius;  // pixels: scale * 100 in single precision, truncated toward zero
};
SegmentationScale ComputeSegmentationScale(float resolutionX);
// The sizes of a given scale (1 at the reference).
SegmentationScale SegmentationScaleOf(float scale);

// True when an object of this equivalent diameter (micrometres) is erased: strictly below the
// minimum. An object of exactly the minimum diameter stays; a minimum <= 0 keeps everything.
bool IsBelowMinimumDiameter(double equivalentDiameter, float minObjectDiameter);

// Erases (sets to 0) every 8-connected region of equal non-zero label whose equivalent diameter,
// from the library's area estimate at the image's resolution, is strictly below
// minObjectDiameter (micrometres). Regions are judged one by one: two separate regions with one
// label are two objects. Remaining labels keep their values. Throws tesk::LibException for a
// minimum that is not finite.
void RemoveSmallObjects(tesk::Image3d<unsigned short>& labels, float minObjectDiameter);

// Grows the seeds in `labels` (same width and height as `image`, depth 1) into regions and
// writes them back in place: 0 is background, every object keeps the label of its seed (never
// renumbered). Pixels of the first and last row and column always end as background. Without
// any seed the result is all zero. Throws tesk::LibException, before changing anything, when
// the sizes differ, an image has more than one plane, resolutionX is not positive and finite, or
// the minimum diameter is not finite.
// Library and OpenCV failures propagate; `labels` may then be partly rewritten.
void SegmentExosomes(const tesk::Image3d<float>& image, tesk::Image3d<unsigned short>& labels,
                     float resolutionX, float minObjectDiameter);
// The same with the smoothing and the reach given directly (scale > 0), for sizes that follow an
// expected object diameter rather than the resolution alone.
void SegmentExosomes(const tesk::Image3d<float>& image, tesk::Image3d<unsigned short>& labels,
                     const SegmentationScale& s, float minObjectDiameter);

}  // namespace Velmora
