/*
 * Labels a copy of the mask by scanning it in raster order and flood-filling from each pixel still
 * unlabelled, so a component's first pixel becomes its seed.
 */
#include "candidates/component_list.h"

#include <opencv2/imgproc.hpp>

#include "candidates/checks.h"
#include "candidates/flood_fill.h"

namespace Velmora {

cv::Mat ComponentList::LabelComponents(cv::Mat& mask) {
    checks::RequireMat(mask, CV_32FC1, "LabelComponents", "mask");
    double mn = 0.0, mx = 0.0;
    cv::minMaxLoc(mask, &mn, &mx);
    if (!(mx == 1.0 && mn == 0.0)) cv::threshold(mask, mask, 0.1, 1.0, cv::THRESH_BINARY);
    labelMatrix = mask.clone();
    if (labelMatrix.rows == 0) return labelMatrix;

    // Labels start at 2 because 1 still means unlabelled. With next at 4, pixels holding 2 or 3
    // are skipped below.
    int next = 2;
    for (int y = 0; y < labelMatrix.rows; ++y) {
        for (int x = 0; x < labelMatrix.cols; ++x) {
            const float v = labelMatrix.at<float>(y, x);
            if (v == 0.0f) continue;
            if (v < static_cast<float>(next) && v != 1.0f) continue;  // already labelled
            const int area = FloodFill(labelMatrix, cv::Point(x, y), static_cast<float>(next), 8);
            components.push_back({area, x, y, next});
            ++next;
        }
    }
    return labelMatrix;
}

// Needed between masks: labelling appends records and restarts at 2, so labels would repeat.
void ComponentList::ClearComponents() {
    components.clear();
    labelMatrix.release();
}

}  // namespace Velmora
