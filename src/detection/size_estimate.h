// The typical object size of an image, estimated from the image itself: the scale at which the
// scale-normalised Laplacian of Gaussian responds most strongly to blobs.
#pragma once

#include "detection/parameters.h"
#include "imagelib/image3d.h"

namespace Velmora {

// Scale-space blobs of the grey values: the response is sigma^2 times the Laplacian of the
// Gaussian-smoothed image (positive on dark blobs; its sign flipped for brighter objects, its
// magnitude for either), which for a disc of radius R peaks at sigma = R / sqrt(2). Scales run in
// quarter octaves from 1.41 pixels up to a sixth of the shorter side, on an image pyramid. The
// local maxima of every scale (not within two sigmas of the border) are taken strongest first,
// dropping those closer to a stronger one than 0.8 of the larger diameter; the estimate is the
// median diameter of those at least half as strong as the strongest. Returns the diameter in
// pixels, 0 when the image is empty, flat or shows no blob.
double EstimateObjectDiameterPx(const tesk::Image3d<float>& image, ObjectPolarity objects);

}  // namespace Velmora
