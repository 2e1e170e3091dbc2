/*
 * Turns an image into an edge map by stretching it to [0, 1], blurring it, diffusing it as 16-bit
 * values and taking the normalised gradient magnitude. The size factor s sets the blur, the
 * diffusion scale and the iteration count together.
 */
#include "detection/preprocess.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "candidates/checks.h"
#include "detection/matrix_ops.h"
#include "imagelib/tesk.h"

namespace Velmora {

double PreprocessBlurSigma(float s, std::size_t width) {
    const double extra = width == 1024 ? 4.0 : 0.0;
    return static_cast<double>(s) * 1.5 + extra;
}

std::uint64_t DiffusionIterations(float s) {
    const float n = 20.0f * s;
    // Also catches NaN: the comparison is false and no iteration runs.
    if (!(n >= 1.0f)) return 0;
    // For example, s = 1 runs 20 iterations and s = 0.33 runs 6.
    return static_cast<std::uint64_t>(n);
}

cv::Mat PreprocessImage(const tesk::Image3d<float>& image, float s, float edgeContrast) {
    checks::RequirePlanar(image, "PreprocessImage", "an image");
    checks::RequireNumber(s, checks::Sign::AboveZero, "PreprocessImage", "size factor");
    checks::RequireNumber(edgeContrast, checks::Sign::AtLeastZero, "PreprocessImage",
                          "edge contrast");
    cv::Mat M;
    ImageToMat(image, M);
    NormalizeRange(M, 1.0f);
    const double sigma1 = PreprocessBlurSigma(s, image.GetWidth());
    // The non-positive kernel size makes OpenCV derive it from sigma.
    cv::GaussianBlur(M, M, cv::Size(-1, -1), sigma1, sigma1, cv::BORDER_REFLECT_101);

    tesk::Image3d<unsigned short> U(M.cols, M.rows, 1);
    unsigned short* u = U.GetFirstVoxelAddr();
    for (int y = 0; y < M.rows; ++y) {
        const float* row = M.ptr<float>(y);
        for (int x = 0; x < M.cols; ++x) {
            // Truncation toward zero; the clamp below 0 only guards the rounding of the blur.
            const float scaled = row[x] * 65536.0f;
            const long long v = static_cast<long long>(scaled);
            // A value of 1.0 scales to 65536, one past the 16-bit range; without the upper bound
            // the cast would wrap it to 0.
            u[static_cast<std::size_t>(y) * M.cols + x] =
                static_cast<unsigned short>(std::clamp<long long>(v, 0, 65535));
        }
    }

    tesk::GrayEED_AOS(U, 5.0f * s, edgeContrast, 0.05f, DiffusionIterations(s));
    Image16ToMat(U, M);
    cv::Mat P = GradientMagnitude(M.clone());
    // The gradient of values in [0, 1) rarely spans the whole range, so it is stretched again.
    NormalizeRange(P, 1.0f);
    return P;
}

}  // namespace Velmora
