#include "candidates/basins.h"

#include <opencv2/imgproc.hpp>
#include <vector>

#include "candidates/flood_fill.h"
#include "candidates/level_analysis.h"
#include "candidates/neighbourhood.h"

namespace Velmora {

namespace {

int Fill4(cv::Mat& m, cv::Point p, float value) {
    return cv::floodFill(m, p, cv::Scalar(value), nullptr, cv::Scalar(0), cv::Scalar(0), 4);
}

int Fill8(cv::Mat& m, cv::Point p, float value) {
    return cv::floodFill(m, p, cv::Scalar(value), nullptr, cv::Scalar(0), cv::Scalar(0), 8);
}

}  // namespace

namespace {

// The analyser addresses pixels by index: matrices with gaps between rows go through a copy.
template <class Work>
void OnContinuous(cv::Mat& levelMask, cv::Mat& marks, Work work) {
    if (levelMask.isContinuous() && marks.isContinuous()) {
        work(levelMask, marks);
        return;
    }
    cv::Mat level = levelMask.clone(), m = marks.clone();
    work(level, m);
    level.copyTo(levelMask);
    m.copyTo(marks);
}

}  // namespace

void AnalyseLevel(cv::Mat& levelMask, cv::Mat& marks, float sizeScale, float areaFactor) {
    OnContinuous(levelMask, marks, [&](cv::Mat& level, cv::Mat& m) {
        LevelAnalyser(level, m, sizeScale, areaFactor).AnalyseAll();
    });
}

void AnalyseBasin(cv::Mat& levelMask, const Basin& basin, cv::Mat& marks, float sizeScale) {
    OnContinuous(levelMask, marks, [&](cv::Mat& level, cv::Mat& m) {
        LevelAnalyser(level, m, sizeScale, 1.0f).AnalyseBasin(basin);
    });
}

cv::Mat ExtractRim(cv::Mat& levelMask, const Basin& basin) {
    cv::Mat W = levelMask.clone();
    Fill4(W, basin.seed, 4.0f);
    cv::Mat T;
    cv::threshold(W, T, 3.0, 1.0, cv::THRESH_BINARY);
    Fill4(W, basin.seed, 2.0f);

    cv::Mat dilated, ring, ring8;
    cv::dilate(T, dilated, cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3)));
    cv::subtract(dilated, T, ring);
    ring.convertTo(ring8, CV_8U);
    std::vector<cv::Point> ringPixels;
    cv::findNonZero(ring8, ringPixels);

    for (const cv::Point& q : ringPixels) {
        if (W.at<float>(q) == 4.0f) continue;
        Fill8(levelMask, q, 0.0f);
        Fill8(levelMask, q, 3.0f);
        Fill8(W, q, 0.0f);
        Fill8(W, q, 4.0f);
    }
    cv::Mat rim;
    cv::threshold(W, rim, 3.0, 1.0, cv::THRESH_BINARY);
    return rim;
}

void MarkInterior(cv::Mat& skeleton, cv::Mat& marks, const Basin& basin) {
    Fill4(skeleton, basin.seed, 4.0f);
    MarkFilledRegion(skeleton, marks);
}

namespace {

// Visits the border pixels in the order ClearBorderRegions does: the inner rows' first and last
// columns, then the first and the last row; a single row or column once.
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

void ClearBorderRegions(cv::Mat& image) {
    ForEachBorderPixel(image.rows, image.cols, [&image](int x, int y) {
        if (image.at<float>(y, x) > 0.0f)
            cv::floodFill(image, cv::Point(x, y), cv::Scalar(0.0), nullptr, cv::Scalar(0.1),
                          cv::Scalar(0.1), 4);
    });
}

void ReopenAtSpurEnds(cv::Mat& levelMask, cv::Mat& spurEnds, int diameter) {
    // An empty rim has width 0: there is nothing to reopen.
    if (diameter < 1) return;
    cv::dilate(spurEnds, spurEnds,
               cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(diameter, diameter)));
    ReplaceWhere(levelMask, spurEnds, 3.0f, 0.0f);
}

}  // namespace Velmora
