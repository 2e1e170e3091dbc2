#include "detection/size_estimate.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <opencv2/imgproc.hpp>

#include "candidates/checks.h"
#include "detection/matrix_ops.h"

namespace Velmora {

namespace {

constexpr double kSmoothingSigma = 1.5;
// Regions smaller than this are noise or specks, not objects.
constexpr int kMinRegionPixels = 20;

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

double EstimateObjectDiameterPx(const tesk::Image3d<float>& image, ObjectPolarity objects) {
    checks::RequirePlanar(image, "EstimateObjectDiameterPx", "an image");
    if (image.IsEmpty()) return 0.0;
    cv::Mat M;
    ImageToMat(image, M);
    double lo = 0.0, hi = 0.0;
    cv::minMaxLoc(M, &lo, &hi);
    if (!(hi > lo)) return 0.0;
    NormalizeRange(M, 1.0f);
    cv::GaussianBlur(M, M, cv::Size(-1, -1), kSmoothingSigma, kSmoothingSigma,
                     cv::BORDER_REFLECT_101);
    cv::Mat grey, dark;
    M.convertTo(grey, CV_8U, 255.0);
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

}  // namespace Velmora
