// Stage 1 of the detection: the normalised edge map of the smoothed, diffused image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>

#include "imagelib/image3d.h"

namespace Velmora {

// P: CV_32F, rows = height, columns = width, values in [0, 1]. s is the size factor (1 at 672
// pixels per micrometre); edgeContrast the diffusion's contrast parameter. Throws
// tesk::LibException for an image of more than one plane, a size factor that is not positive or
// an edge contrast below 0 (or either not finite).
cv::Mat PreprocessImage(const tesk::Image3d<float>& image, float s, float edgeContrast);

// Sigma of the first Gaussian blur: 1.5 * s, plus 4 for images exactly 1024 pixels wide and
// for no other width.
double PreprocessBlurSigma(float s, std::size_t width);

// Iterations of the diffusion: 20 * s in single precision, truncated; 0 below 1.
std::uint64_t DiffusionIterations(float s);

}  // namespace Velmora
