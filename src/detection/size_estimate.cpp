#include "detection/size_estimate.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <opencv2/imgproc.hpp>

#include "candidates/checks.h"
#include "detection/contrast_test.h"
#include "detection/matrix_ops.h"

namespace Velmora {

namespace {

constexpr double kSmoothingSigma = 1.5;
// Regions smaller than this are noise or specks, not objects.
constexpr int kMinRegionPixels = 20;
// Grains of smoothed noise are narrower than this many sigma.
constexpr double kGrainWidths = 8.0;
// The first smoothing is at least this many noise units per unit of the step at Otsu's
// threshold, so that the noise of a poor image does not split its objects.
constexpr double kNoiseSmoothing = 5.0;
// The smoothing never exceeds the shorter side of the image divided by this.
constexpr double kLargestSigmaShare = 16.0;

}  // namespace

double DiameterWeightedMedian(std::vector<double> diameters) {
    if (diameters.empty()) return 0.0;
    std::sort(diameters.begin(), diameters.end());
    const double total = std::accumulate(diameters.begin(), diameters.end(), 0.0);
    double sum = 0.0;
    for (double d : diameters) {
        sum += d;
        if (2.0 * sum >= total) return d;
    }
    return diameters.back();
}

namespace {

// The weighted median diameter of the regions of M (normalised) smoothed with `sigma`.
double GranulometryDiameter(const cv::Mat& M, double sigma, ObjectPolarity objects) {
    cv::Mat smooth;
    cv::GaussianBlur(M, smooth, cv::Size(-1, -1), sigma, sigma, cv::BORDER_REFLECT_101);
    cv::Mat grey, dark;
    smooth.convertTo(grey, CV_8U, 255.0);
    cv::threshold(grey, dark, 0.0, 255.0, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    const bool darkIsObjects =
        objects == ObjectPolarity::Darker ||
        (objects == ObjectPolarity::Either && 2 * cv::countNonZero(dark) <= dark.rows * dark.cols);
    cv::Mat mask = darkIsObjects ? dark : 255 - dark;
    cv::morphologyEx(mask, mask, cv::MORPH_OPEN,
                     cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)));

    cv::Mat labels, statistics, centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, statistics, centroids, 8, CV_32S);
    std::vector<double> diameters;
    for (int c = 1; c < n; ++c) {
        const int area = statistics.at<int>(c, cv::CC_STAT_AREA);
        if (area >= kMinRegionPixels) diameters.push_back(std::sqrt(4.0 * area / M_PI));
    }
    return DiameterWeightedMedian(std::move(diameters));
}

// The smoothing that brings white noise well below the step between the two sides of Otsu's
// threshold: kNoiseSmoothing * noise / step, in pixels (smoothing with sigma divides the noise
// by about 3.5 sigma). 0 when the sides do not differ.
double NoiseSmoothing(const cv::Mat& M) {
    cv::Mat grey, upper;
    M.convertTo(grey, CV_8U, 255.0);
    cv::threshold(grey, upper, 0.0, 255.0, cv::THRESH_BINARY | cv::THRESH_OTSU);
    const double step = std::abs(cv::mean(M, upper)[0] - cv::mean(M, ~upper)[0]);
    return step > 0.0 ? kNoiseSmoothing * RobustNoise(M) / step : 0.0;
}

}  // namespace

double EstimateObjectDiameterPx(const tesk::Image3d<float>& image, ObjectPolarity objects) {
    checks::RequirePlanar(image, "EstimateObjectDiameterPx", "an image");
    if (image.IsEmpty()) return 0.0;
    cv::Mat M;
    ImageToMat(image, M);
    double lo = 0.0, hi = 0.0;
    cv::minMaxLoc(M, &lo, &hi);
    if (!(hi > lo)) return 0.0;
    NormalizeRange(M, 1.0f);
    // Smoothed noise splits into grains a few sigma wide: an estimate below kGrainWidths sigma
    // is taken for grain, and the image smoothed twice as much is measured again.
    const double largest = std::min(M.rows, M.cols) / kLargestSigmaShare;
    double sigma = std::max(kSmoothingSigma, std::min(largest, NoiseSmoothing(M)));
    double d = GranulometryDiameter(M, sigma, objects);
    while (d < kGrainWidths * sigma && 2.0 * sigma <= largest) {
        sigma *= 2.0;
        d = GranulometryDiameter(M, sigma, objects);
    }
    return d;
}

}  // namespace Velmora
