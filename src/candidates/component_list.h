// Flood-fill labelling of a 0/1 float mask with one record per component. Used by the candidate
// filter and by the spur tracing of the rim skeleton.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace Velmora {

// One labelled component. seedX/seedY is its first pixel in raster order (top row first, left
// to right); label is the value it carries in the label matrix.
struct Component {
    int area;
    int seedX;
    int seedY;
    int label;
};

class ComponentList {
  public:
    // Labels the 8-connected components of `mask` (CV_32F) with 2, 3, ... in raster order of
    // their first pixel and appends one record per component to `components`. Unless the mask
    // holds exactly the minimum 0.0 and the maximum 1.0, it is first thresholded in place
    // (values above 0.1 become 1.0, the others 0.0). Returns the label matrix, which shares
    // labelMatrix's storage. Values strictly between 0 and 1 of an untouched mask keep their
    // value and are never labelled. Throws tesk::LibException unless mask is CV_32FC1.
    cv::Mat LabelComponents(cv::Mat& mask);

    // Empties the list and releases the label matrix.
    void ClearComponents();

    std::vector<Component> components;
    cv::Mat labelMatrix;
};

}  // namespace Velmora
