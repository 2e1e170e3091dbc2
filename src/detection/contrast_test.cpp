/*
 * Measures how far each seeded object stands out from the background around it and clears the
 * seeds of those that do not. KeepContrastedObjects grows the seeds into regions, boxes each
 * region and has RegionContrast compare the mean of the region with that of a ring around it.
 * Labels are cleared in a last pass, because the automatic threshold depends on the contrasts of
 * all regions together. The noise unit comes in as an argument; ImageNoise computes such a unit
 * from an image.
 */
#include "detection/contrast_test.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "candidates/checks.h"
#include "detection/finalize.h"
#include "detection/matrix_ops.h"

namespace Velmora {

namespace {

// Sorts only as far as the middle position, so v comes back reordered, and it must not be empty.
// An even count gives the upper of the two middle values: {1, 2, 3, 4} gives 3.
double MedianOf(std::vector<float>& v) {
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

cv::Mat Disc(int radius) {
    return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1));
}

}  // namespace

double RobustNoise(const cv::Mat& image) {
    checks::RequireMat(image, CV_32FC1, "RobustNoise", "image");
    // A single column has no neighbour differences, and MedianOf needs at least one value.
    if (image.cols < 2 || image.rows < 1) return 0.0;
    std::vector<float> d;
    d.reserve(static_cast<std::size_t>(image.rows) * (image.cols - 1));
    for (int y = 0; y < image.rows; ++y) {
        const float* row = image.ptr<float>(y);
        for (int x = 0; x + 1 < image.cols; ++x) d.push_back(row[x + 1] - row[x]);
    }
    const double median = MedianOf(d);
    // The first median has reordered d, which does no harm: only the set of deviations counts. A
    // median deviation of 2 gives a noise of 1.4826 * 2 / 1.4142, about 2.1.
    for (float& v : d) v = static_cast<float>(std::abs(v - median));
    return 1.4826 * MedianOf(d) / std::sqrt(2.0);
}

double ImageNoise(const tesk::Image3d<float>& image) {
    checks::RequirePlanar(image, "ImageNoise", "an image");
    cv::Mat M;
    ImageToMat(image, M);
    double lo = 0.0, hi = 0.0;
    if (!M.empty()) cv::minMaxLoc(M, &lo, &hi);
    // A flat image has no contrast to measure: any positive unit gives every object 0.
    if (!(hi > lo)) return 1.0;
    return std::max(RobustNoise(M), 1e-3 * (hi - lo));
}

// With inside 80, ring 100 and noise 5 the result is 4 for darker objects, -4 for brighter ones
// and 4 for either. A negative value fails every threshold of KeepContrastedObjects.
double CandidateContrast(double insideMean, double ringMean, double noise,
                         ObjectPolarity objects) {
    const double difference = objects == ObjectPolarity::Darker    ? ringMean - insideMean
                              : objects == ObjectPolarity::Brighter ? insideMean - ringMean
                                                                    : std::abs(insideMean - ringMean);
    return difference / noise;
}

double RegionContrast(const cv::Mat& M, const cv::Mat& regions, int label, const cv::Rect& box,
                      double noise, ObjectPolarity objects) {
    const double side = std::sqrt(static_cast<double>(box.area()));
    // A 45 x 45 box has side 45, so gap is 4 + 1 = 5 and reach is 5 + 13 + 2 = 20: the ring covers
    // the distances from 6 to 20 pixels.
    const int gap = static_cast<int>(0.1 * side) + 1;
    const int reach = gap + static_cast<int>(0.3 * side) + 2;
    // Grown by reach on every side so that the wider dilation fits, then clipped to the image.
    const cv::Rect roi = (box + cv::Size(2 * reach, 2 * reach) - cv::Point(reach, reach)) &
                         cv::Rect(0, 0, M.cols, M.rows);
    cv::Mat inside, free, near, far;
    cv::compare(regions(roi), label, inside, cv::CMP_EQ);
    cv::compare(regions(roi), 0, free, cv::CMP_EQ);
    cv::dilate(inside, near, Disc(gap));
    cv::dilate(inside, far, Disc(reach));
    // Pixels of neighbouring regions are not free, so touching objects do not distort the
    // background mean.
    const cv::Mat ring = far & ~near & free;
    if (cv::countNonZero(ring) == 0) return 0.0;
    return CandidateContrast(cv::mean(M(roi), inside)[0], cv::mean(M(roi), ring)[0], noise,
                             objects);
}

void KeepContrastedObjects(const tesk::Image3d<float>& image, tesk::Image3d<unsigned short>& seeds,
                           float s, ObjectPolarity objects, float minContrast, bool automatic,
                           double noise) {
    constexpr const char* kFunction = "KeepContrastedObjects";
    checks::RequirePlanar(image, kFunction, "an image");
    if (seeds.GetWidth() != image.GetWidth() || seeds.GetHeight() != image.GetHeight() ||
        seeds.GetDepth() > 1)
        checks::Require(false, kFunction,
                        "seed labels of the image's size " + std::to_string(image.GetWidth()) +
                            " x " + std::to_string(image.GetHeight()) + ", got " +
                            std::to_string(seeds.GetWidth()) + " x " +
                            std::to_string(seeds.GetHeight()) + " x " +
                            std::to_string(seeds.GetDepth()));
    checks::RequireNumber(s, checks::Sign::AboveZero, kFunction, "size factor");
    checks::RequireNumber(minContrast, checks::Sign::AtLeastZero, kFunction, "minimum contrast");
    checks::RequireNumber(noise, checks::Sign::AboveZero, kFunction, "noise");
    if (image.IsEmpty()) return;

    const tesk::Image3d<unsigned short> grown = GrowSeedRegions(image, seeds, s);
    cv::Mat M;
    ImageToMat(image, M);
    cv::Mat regions(M.rows, M.cols, CV_32S);
    // One slot per unsigned short value, so a label can index without a range check. An empty box
    // means that the label has no region.
    std::vector<cv::Rect> boxes(65536);
    for (int y = 0; y < M.rows; ++y)
        for (int x = 0; x < M.cols; ++x) {
            const unsigned short l = grown.GetVoxel(x, y, 0);
            regions.at<int>(y, x) = l;
            if (l) boxes[l] = boxes[l].empty() ? cv::Rect(x, y, 1, 1) : (boxes[l] | cv::Rect(x, y, 1, 1));
        }

    std::vector<double> contrast(boxes.size(), 0.0), all;
    for (std::size_t l = 1; l < boxes.size(); ++l)
        if (!boxes[l].empty()) {
            contrast[l] = RegionContrast(M, regions, static_cast<int>(l), boxes[l], noise, objects);
            all.push_back(contrast[l]);
        }
    // A positive minContrast takes precedence over the automatic rule.
    double threshold = minContrast;
    if (!(threshold > 0.0) && automatic && !all.empty()) {
        // With 8 regions this is index 6, the seventh smallest contrast; if that is 6, the
        // threshold becomes max(1, 0.5 * 6) = 3. The partial sort reorders all, while contrast
        // stays indexed by label.
        const auto quartile = all.begin() + static_cast<std::ptrdiff_t>(3 * all.size() / 4);
        std::nth_element(all.begin(), quartile, all.end());
        threshold = std::max(kAutomaticMinContrast, kRelativeContrast * *quartile);
    }
    // A contrast of 0, as for a region without free ring pixels, fails with or without a positive
    // threshold.
    std::vector<char> fails(boxes.size(), 0);
    for (std::size_t l = 1; l < boxes.size(); ++l)
        if (!boxes[l].empty())
            fails[l] = threshold > 0.0 ? contrast[l] < threshold : !(contrast[l] > 0.0);
    // Slot 0 and the labels without a region never fail, so background and such seeds stay as they
    // are.
    for (unsigned short& v : seeds)
        if (fails[v]) v = 0;
}

}  // namespace Velmora
