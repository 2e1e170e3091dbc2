// The typical object size of an image, estimated from the image itself by a granulometry of its
// objects: the size distribution of the regions that a global threshold separates from the
// background.
#pragma once

#include <vector>

#include "detection/parameters.h"
#include "imagelib/image3d.h"

namespace Velmora {

// The grey values are normalised and smoothed and split at Otsu's threshold. The smoothing sigma
// is 1.5 pixels, or 5 * noise / step where that is more (noise: RobustNoise; step: the
// difference of the mean grey values on the two sides of the threshold), and it is doubled,
// up to a sixteenth of the shorter side, while the estimate stays below 8 sigma: regions that
// narrow are grains of smoothed noise, not objects.
// The objects are the darker or the brighter side as asked; for either polarity the side that
// covers less of the image (objects are fewer than background). After an opening with a 3 x 3
// disc, every 8-connected region of at least 20 pixels is one object of the diameter of the
// disc of its area; the estimate is their median diameter, each weighted by its diameter, so
// that a few large objects count against many specks of noise. Returns the diameter in pixels,
// 0 when the image is empty or flat or shows no such region.
double EstimateObjectDiameterPx(const tesk::Image3d<float>& image, ObjectPolarity objects);

// The weighted median of the diameters: the smallest diameter at which the running sum of the
// weights (each the diameter itself) reaches half the total. 0 for none.
double DiameterWeightedMedian(std::vector<double> diameters);

}  // namespace Velmora
