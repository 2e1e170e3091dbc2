#include "detection/contrast_test.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "detection/matrix_ops.h"

namespace Velmora {

namespace {

double MedianOf(std::vector<float>& v) {
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

}  // namespace

double RobustNoise(const cv::Mat& image) {
    if (image.cols < 2 || image.rows < 1) return 0.0;
    std::vector<float> d;
    d.reserve(static_cast<std::size_t>(image.rows) * (image.cols - 1));
    for (int y = 0; y < image.rows; ++y) {
        const float* row = image.ptr<float>(y);
        for (int x = 0; x + 1 < image.cols; ++x) d.push_back(row[x + 1] - row[x]);
    }
    const double median = MedianOf(d);
    for (float& v : d) v = static_cast<float>(std::abs(v - median));
    return 1.4826 * MedianOf(d) / std::sqrt(2.0);
}

double CandidateContrast(double insideMean, double ringMean, double noise,
                         ObjectPolarity objects) {
    const double difference = objects == ObjectPolarity::Darker    ? ringMean - insideMean
                              : objects == ObjectPolarity::Brighter ? insideMean - ringMean
                                                                    : std::abs(insideMean - ringMean);
    return difference / noise;
}

int ContrastRingWidth(float s) { return static_cast<int>(8.0f * s) + 2; }

void KeepContrastedCandidates(cv::Mat& C, const tesk::Image3d<float>& image, float s,
                              ObjectPolarity objects, float minContrast) {
    cv::Mat M;
    ImageToMat(image, M);
    double lo = 0.0, hi = 0.0;
    cv::minMaxLoc(M, &lo, &hi);
    // Quantised or clipped images can have a median difference of exactly 0: a floor keeps the
    // units finite.
    const double noise = std::max(RobustNoise(M), 1e-3 * (hi - lo));

    cv::Mat mask, components, statistics, centroids;
    cv::compare(C, 0.0, mask, cv::CMP_GT);
    const int n = cv::connectedComponentsWithStats(mask, components, statistics, centroids, 8,
                                                   CV_32S);
    const int w = ContrastRingWidth(s);
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * w + 1, 2 * w + 1));
    const cv::Rect frame(0, 0, C.cols, C.rows);
    for (int c = 1; c < n; ++c) {
        const cv::Rect box(statistics.at<int>(c, cv::CC_STAT_LEFT), statistics.at<int>(c, cv::CC_STAT_TOP),
                           statistics.at<int>(c, cv::CC_STAT_WIDTH),
                           statistics.at<int>(c, cv::CC_STAT_HEIGHT));
        const cv::Rect roi = (box + cv::Size(2 * w, 2 * w) - cv::Point(w, w)) & frame;
        cv::Mat inside, grown;
        cv::compare(components(roi), c, inside, cv::CMP_EQ);
        cv::dilate(inside, grown, element);
        // The ring: near the candidate, outside every candidate.
        const cv::Mat ring = grown & ~mask(roi);
        const double insideMean = cv::mean(M(roi), inside)[0];
        const bool hasRing = cv::countNonZero(ring) > 0;
        const double ringMean = hasRing ? cv::mean(M(roi), ring)[0] : insideMean;
        const double contrast = CandidateContrast(insideMean, ringMean, noise, objects);
        const bool keep = minContrast > 0.0f ? contrast >= static_cast<double>(minContrast)
                                             : contrast > 0.0;
        if (!keep) C(roi).setTo(0.0f, inside);
    }
}

}  // namespace Velmora
