/*
 * Labels the connected components of the candidate mask and opens each one on its own, inside a
 * small window around its bounding box. The size of a component sets both whether it is tested and
 * how large its opening element is. Accepted components are written to F in their opened form, not
 * their original one; rejected ones leave no trace there.
 */
#include "detection/filter_candidates.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "candidates/checks.h"
#include "candidates/component_list.h"

namespace Velmora {

// The limit itself still passes: with s = 1, 50000 pixels are tested and 50001 are skipped.
bool IsCandidateTooLarge(int area, float s) { return static_cast<float>(area) > s * 50000.0f; }

// With s = 1 and areaFraction 0.8, an area of 5000 has radius 39.9, so b = 2 * 31 = 62 beats a =
// 11 and the result is 63. An area of 100 gives b = 8, so 11 is used. If both are 0 the result is
// 1, so the element is never empty.
int OpeningElementSize(int area, float s, float areaFraction) {
    const int a = static_cast<int>(11.0f * s);
    // sqrt(area) / 1.7724 is the radius of a disc of that area (1.7724 approximates sqrt(pi)).
    const int b =
        2 * static_cast<int>(std::sqrt(static_cast<double>(area)) / static_cast<double>(1.7724f) *
                             static_cast<double>(areaFraction));
    const int k = std::max(a, b);
    return k % 2 == 0 ? k + 1 : k;
}

// Of 1000 pixels, 900 are enough and 899 are not. The second condition only matters for an area of
// 0.
bool SurvivesOpening(int keptPixels, int area) {
    return static_cast<float>(keptPixels) >= 0.9f * static_cast<float>(area) && keptPixels > 0;
}

void FilterCandidates(const cv::Mat& C, cv::Mat& F, float s, float areaFraction) {
    FilterCandidates(C, F, s, areaFraction, s);
}

void FilterCandidates(const cv::Mat& C, cv::Mat& F, float s, float areaFraction, float areaScale) {
    constexpr const char* kFunction = "FilterCandidates";
    checks::RequireMat(C, CV_32FC1, kFunction, "C");
    checks::RequireMatOfSize(F, CV_8UC1, C.size(), kFunction, "F", "C");
    checks::RequireNumber(s, checks::Sign::AboveZero, kFunction, "size factor");
    checks::RequireNumber(areaFraction, checks::Sign::AtLeastZero, kFunction, "area fraction");
    checks::RequireNumber(areaScale, checks::Sign::AboveZero, kFunction, "area scale");
    // The labelling gets a copy, so C keeps its values.
    cv::Mat mask = C.clone();
    ComponentList L;
    const cv::Mat labels = L.LabelComponents(mask);
    if (L.components.empty()) return;

    // Bounding boxes of the components, from one pass over the label matrix.
    std::vector<cv::Rect> boxes(L.components.size());
    for (int y = 0; y < labels.rows; ++y) {
        const float* row = labels.ptr<float>(y);
        for (int x = 0; x < labels.cols; ++x) {
            // Labels count from 2, so component i must carry label i + 2; otherwise its box would
            // belong to another component.
            const int index = static_cast<int>(row[x]) - 2;
            if (row[x] < 2.0f || index >= static_cast<int>(boxes.size())) continue;
            cv::Rect& box = boxes[index];
            // The first pixel sets the box and later ones widen it, so the empty box at the origin
            // never enters a union.
            box = box.empty() ? cv::Rect(x, y, 1, 1) : (box | cv::Rect(x, y, 1, 1));
        }
    }

    const cv::Rect image(0, 0, labels.cols, labels.rows);
    for (std::size_t i = 0; i < L.components.size(); ++i) {
        const Component& c = L.components[i];
        if (IsCandidateTooLarge(c.area, areaScale)) continue;
        const int k = OpeningElementSize(c.area, s, areaFraction);
        // The opening cannot reach further than half the element from the component, and the
        // image border neither erodes nor dilates: working on the box plus that margin gives
        // the opening of the whole-image mask.
        const int margin = k / 2 + 1;
        // With k = 11 the margin is 6, so a 20 x 20 box becomes 32 x 32 before clipping.
        const cv::Rect roi =
            (boxes[i] + cv::Size(2 * margin, 2 * margin) - cv::Point(margin, margin)) & image;
        cv::Mat m;
        // Selects this component alone, so neighbours inside the window neither support its
        // opening nor add to the count.
        cv::compare(labels(roi), static_cast<double>(c.label), m, cv::CMP_EQ);
        const cv::Mat element = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k));
        cv::Mat o;
        cv::erode(m, o, element);
        cv::dilate(o, o, element);
        if (SurvivesOpening(cv::countNonZero(o), c.area)) {
            // The view shares its pixels with F. Windows of neighbouring components can overlap,
            // so the shape is merged with OR; a plain copy would erase what an earlier component
            // wrote.
            cv::Mat target = F(roi);
            cv::bitwise_or(target, o, target);
        }
    }
}

}  // namespace Velmora
