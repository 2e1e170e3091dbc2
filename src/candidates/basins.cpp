#include "candidates/basins.h"

#include <opencv2/imgproc.hpp>

#include "candidates/basin_analysis.h"
#include "candidates/checks.h"
#include "candidates/flood_fill.h"

namespace Velmora {

void MarkInterior(cv::Mat& skeleton, cv::Mat& marks, const Basin& basin) {
    checks::RequireMat(skeleton, CV_32FC1, "MarkInterior", "skeleton");
    checks::RequireMatOfSize(marks, CV_32FC1, skeleton.size(), "MarkInterior", "marks", "skeleton");
    checks::RequireInside(skeleton, basin.seed, "MarkInterior", "the basin's seed");
    FloodFill(skeleton, basin.seed, basinFill, 4);
    MarkFilledRegion(skeleton, marks);
}

namespace {

// Visits the border pixels: the inner rows' first and last columns, then the first and the last
// row; a single row or column once.
template <class Visit>
void ForEachBorderPixel(int rows, int cols, Visit visit) {
    for (int y = 1; y < rows - 1; ++y) {
        visit(0, y);
        if (cols > 1) visit(cols - 1, y);
    }
    for (int x = 0; x < cols && rows > 0; ++x) visit(x, 0);
    for (int x = 0; x < cols && rows > 1; ++x) visit(x, rows - 1);
}

}  // namespace

cv::Mat FillHoles(cv::Mat& image) {
    checks::RequireMat(image, CV_32FC1, "FillHoles", "image");
    cv::threshold(image, image, 0.5, 1.0, cv::THRESH_BINARY);
    cv::Mat inverse = 1.0 - image;
    // On values of exactly 0 and 1 a fill with tolerance 0.1 takes the same region as one with
    // none, which needs no mask of the whole image.
    ForEachBorderPixel(inverse.rows, inverse.cols, [&inverse](int x, int y) {
        if (inverse.at<float>(y, x) > 0.0f) FloodFill(inverse, cv::Point(x, y), 0.0f, 4);
    });
    cv::Mat filled;
    cv::bitwise_or(image, inverse, filled);
    return filled;
}

}  // namespace Velmora
