/*
 * Handles objects that touch the edge of the image: one function separates clusters on a mask with
 * a background frame around it, the other lists the labels found near the edge. They share no
 * state and can be called independently.
 */
#include "detection/border_objects.h"

#include <opencv2/core.hpp>

#include "candidates/checks.h"
#include "detection/cluster_separation.h"

namespace Velmora {

cv::Mat SeparateClustersKeepingBorder(const cv::Mat& F, float s) {
    constexpr const char* kFunction = "SeparateClustersKeepingBorder";
    checks::RequireMat(F, CV_8UC1, kFunction, "F");
    checks::RequireNumber(s, checks::Sign::AboveZero, kFunction, "size factor");
    cv::Mat framed;
    cv::copyMakeBorder(F, framed, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    // The offset of 1 removes the frame again, so the result lines up with F. The clone gives it
    // its own pixels instead of a view into the larger matrix.
    return SeparateClusters(framed, s)(cv::Rect(1, 1, F.cols, F.rows)).clone();
}

std::vector<unsigned short> LabelsAtBorder(const tesk::Image3d<unsigned short>& labels) {
    checks::RequirePlanar(labels, "LabelsAtBorder", "a label image");
    const std::size_t w = labels.GetWidth(), h = labels.GetHeight();
    // One flag for each 16-bit value, so the result is ascending and free of duplicates; 0 is
    // background and is left out.
    std::vector<char> seen(65536, 0);
    // The band is two pixels wide: for a width of 100, columns 0, 1, 98 and 99. Adding 2 to the
    // position, not subtracting it from the size, avoids unsigned wrap-around in tiny images.
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            if (y < 2 || y + 2 >= h || x < 2 || x + 2 >= w)
                if (const unsigned short l = labels.GetVoxel(x, y, 0)) seen[l] = 1;
    std::vector<unsigned short> out;
    for (std::size_t l = 1; l < seen.size(); ++l)
        if (seen[l]) out.push_back(static_cast<unsigned short>(l));
    return out;
}

}  // namespace Velmora
