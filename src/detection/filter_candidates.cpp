#include "detection/filter_candidates.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "candidates/component_list.h"

namespace Velmora {

void FilterCandidates(const cv::Mat& C, cv::Mat& F, float s, float areaFraction) {
    cv::Mat mask = C.clone();
    ComponentList L;
    L.LabelComponents(mask);
    for (const Component& c : L.components) {
        if (static_cast<float>(c.area) > s * 50000.0f) continue;
        cv::Mat m;
        cv::compare(L.labelMatrix, static_cast<double>(c.label), m, cv::CMP_EQ);
        const int a = static_cast<int>(11.0f * s);
        const int b =
            2 * static_cast<int>(std::sqrt(static_cast<double>(c.area)) /
                                 static_cast<double>(1.7724f) * static_cast<double>(areaFraction));
        int k = a > b ? a : b;
        if (k % 2 == 0) ++k;
        const cv::Mat element = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k));
        cv::Mat o;
        cv::erode(m, o, element);
        cv::dilate(o, o, element);
        const int n = cv::countNonZero(o);
        if (static_cast<float>(n) >= 0.9f * static_cast<float>(c.area) && n > 0) F |= o;
    }
}

}  // namespace Velmora
