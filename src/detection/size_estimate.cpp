#include "detection/size_estimate.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "detection/matrix_ops.h"

namespace Velmora {

namespace {

struct Blob {
    float response;
    float x, y;  // full-resolution pixels
    float sigma;  // full-resolution pixels
};

// The four quarter-octave scales evaluated at every pyramid level, in that level's pixels.
constexpr double kLocalSigmas[] = {1.4142135623730951, 1.6817928305074290, 2.0,
                                   2.3784142300054421};
// The normalised response to a disc of radius R peaks at sigma = R / sqrt(2).
constexpr double kDiameterPerSigma = 2.8284271247461903;
// Blobs weaker than this fraction of the strongest do not take part in the median.
constexpr float kStrengthFraction = 0.5f;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t k = v.size() / 2;
    return v.size() % 2 ? v[k] : 0.5 * (v[k - 1] + v[k]);
}

}  // namespace

double EstimateObjectDiameterPx(const tesk::Image3d<float>& image, ObjectPolarity objects) {
    if (image.IsEmpty()) return 0.0;
    cv::Mat M;
    ImageToMat(image, M);
    double lo = 0.0, hi = 0.0;
    cv::minMaxLoc(M, &lo, &hi);
    if (!(hi > lo)) return 0.0;
    NormalizeRange(M, 1.0f);

    // Dark blobs of `source` give a positive response; for either polarity both signs count.
    const cv::Mat source = objects == ObjectPolarity::Brighter ? 1.0f - M : M;
    const double maxSigma = std::min(M.rows, M.cols) / 6.0;
    std::vector<Blob> blobs;
    cv::Mat level = source;
    bool done = false;
    for (double factor = 1.0; !done && level.rows >= 8 && level.cols >= 8; factor *= 2.0) {
        for (double local : kLocalSigmas) {
            const double sigma = local * factor;
            if (sigma > maxSigma) {
                done = true;
                break;
            }
            cv::Mat smooth, laplacian;
            cv::GaussianBlur(level, smooth, cv::Size(-1, -1), local, local, cv::BORDER_REFLECT_101);
            cv::Laplacian(smooth, laplacian, CV_32F, 1, 1.0, 0.0, cv::BORDER_REFLECT_101);
            // Normalised in the pixels of this level: blob strengths compare across scales.
            laplacian *= local * local;
            if (objects == ObjectPolarity::Either) laplacian = cv::abs(laplacian);
            cv::Mat dilated;
            cv::dilate(laplacian, dilated, cv::Mat());
            // Blobs centred within two sigmas of the border are mostly the border's own.
            const int margin = static_cast<int>(std::ceil(2.0 * local)) + 1;
            for (int y = margin; y + margin < laplacian.rows; ++y) {
                const float* r = laplacian.ptr<float>(y);
                const float* d = dilated.ptr<float>(y);
                for (int x = margin; x + margin < laplacian.cols; ++x)
                    if (r[x] > 0.0f && r[x] >= d[x])
                        blobs.push_back({r[x], static_cast<float>((x + 0.5) * factor - 0.5),
                                         static_cast<float>((y + 0.5) * factor - 0.5),
                                         static_cast<float>(sigma)});
            }
        }
        cv::Mat down;
        cv::pyrDown(level, down);
        level = down;
    }
    if (blobs.empty()) return 0.0;

    std::sort(blobs.begin(), blobs.end(), [](const Blob& a, const Blob& b) {
        if (a.response != b.response) return a.response > b.response;
        if (a.sigma != b.sigma) return a.sigma < b.sigma;
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    const double perSigma = kDiameterPerSigma;
    std::vector<Blob> kept;
    std::vector<double> diameters;
    const float floor = blobs.front().response * kStrengthFraction;
    for (const Blob& b : blobs) {
        if (b.response < floor) break;
        bool inside = false;
        for (const Blob& k : kept) {
            // Coarse levels place centres a few pixels off: a blob within 0.8 diameters of a
            // stronger one is taken for a part of it.
            const double radius = 0.8 * perSigma * std::max(k.sigma, b.sigma);
            if (std::hypot(double(b.x - k.x), double(b.y - k.y)) < radius) {
                inside = true;
                break;
            }
        }
        if (inside) continue;
        kept.push_back(b);
        diameters.push_back(perSigma * b.sigma);
    }
    return Median(diameters);
}

}  // namespace Velmora
