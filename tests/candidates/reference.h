// Plain, step-by-step versions of the optimised candidate stages, written the obvious way on
// whole images. The tests compare the library against them on many small random inputs. The
// whole-image steps that the library replaced by windowed or incremental ones (rim extraction,
// spur-end reopening, region growing, border clearing) live only here.
#pragma once

#include <algorithm>
#include <map>
#include <opencv2/imgproc.hpp>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "candidates/basins.h"
#include "candidates/component_list.h"
#include "candidates/detect_candidates.h"
#include "candidates/neighbourhood.h"
#include "candidates/skeleton.h"

namespace reference {

using Velmora::Basin;

inline int Fill4(cv::Mat& m, cv::Point p, float value) {
    return cv::floodFill(m, p, cv::Scalar(value), nullptr, cv::Scalar(0), cv::Scalar(0), 4);
}

inline int Fill8(cv::Mat& m, cv::Point p, float value) {
    return cv::floodFill(m, p, cv::Scalar(value), nullptr, cv::Scalar(0), cv::Scalar(0), 8);
}

// The 8-neighbours q of p inside the image with image(q) >= level, in row-by-row order.
inline std::vector<cv::Point> NeighboursAtLeast(const cv::Mat& image, float level, cv::Point p) {
    std::vector<cv::Point> found;
    for (int y = p.y - 1; y <= p.y + 1; ++y)
        for (int x = p.x - 1; x <= p.x + 1; ++x) {
            if (y < 0 || y >= image.rows || x < 0 || x >= image.cols || (x == p.x && y == p.y))
                continue;
            if (image.at<float>(y, x) >= level) found.emplace_back(x, y);
        }
    return found;
}

// Sets `value` on the seed and on every pixel 8-connected to it through pixels with
// image >= level and levelMask exactly 1.0: a stack and a visited set.
inline void GrowRegion(cv::Mat& levelMask, const cv::Mat& image, cv::Point seed, float level,
                       float value) {
    std::vector<cv::Point> stack{seed};
    std::set<std::pair<int, int>> visited;
    while (!stack.empty()) {
        const cv::Point p = stack.back();
        stack.pop_back();
        if (!visited.insert({p.y, p.x}).second) continue;
        levelMask.at<float>(p) = value;
        for (const cv::Point& q : NeighboursAtLeast(image, level, p))
            if (!visited.count({q.y, q.x}) && levelMask.at<float>(q) == 1.0f) stack.push_back(q);
    }
}

// Claims as rim (3) every bright or earlier-claimed area 8-connected to a pixel that shares an
// edge with the basin, on a whole-image copy W of the level mask, and returns the rim image:
// 1.0 on the claimed pixels, 0.0 elsewhere.
inline cv::Mat ExtractRim(cv::Mat& levelMask, const Basin& basin) {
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

// Sets to 0 every region of positive pixels that touches the border (4-connected, tolerance
// 0.1), in place: the inner rows' first and last columns, then the first and the last row; a
// single row or column is visited once.
inline void ClearBorderRegions(cv::Mat& image) {
    const auto clear = [&image](int x, int y) {
        if (image.at<float>(y, x) > 0.0f)
            cv::floodFill(image, cv::Point(x, y), cv::Scalar(0.0), nullptr, cv::Scalar(0.1),
                          cv::Scalar(0.1), 4);
    };
    for (int y = 1; y < image.rows - 1; ++y) {
        clear(0, y);
        if (image.cols > 1) clear(image.cols - 1, y);
    }
    for (int x = 0; x < image.cols && image.rows > 0; ++x) clear(x, 0);
    for (int x = 0; x < image.cols && image.rows > 1; ++x) clear(x, image.rows - 1);
}

// Dilates spurEnds in place with an elliptic element of diameter x diameter and turns the claimed
// rim pixels (3) of the level mask under it back to 0. A diameter below 1 (an empty rim) does
// nothing.
inline void ReopenAtSpurEnds(cv::Mat& levelMask, cv::Mat& spurEnds, int diameter) {
    if (diameter < 1) return;
    cv::dilate(spurEnds, spurEnds,
               cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(diameter, diameter)));
    Velmora::ReplaceWhere(levelMask, spurEnds, 3.0f, 0.0f);
}

// One sub-iteration, term by term as Guo and Hall state it, all decisions on the input.
inline void GuoHallPass(cv::Mat& P, int iteration) {
    cv::Mat marker = cv::Mat::zeros(P.size(), CV_8U);
    for (int i = 1; i < P.rows - 1; ++i)
        for (int j = 1; j < P.cols - 1; ++j) {
            const bool p2 = P.at<uchar>(i - 1, j), p3 = P.at<uchar>(i - 1, j + 1),
                       p4 = P.at<uchar>(i, j + 1), p5 = P.at<uchar>(i + 1, j + 1),
                       p6 = P.at<uchar>(i + 1, j), p7 = P.at<uchar>(i + 1, j - 1),
                       p8 = P.at<uchar>(i, j - 1), p9 = P.at<uchar>(i - 1, j - 1);
            const int C = int(!p2 && (p3 || p4)) + int(!p4 && (p5 || p6)) + int(!p6 && (p7 || p8)) +
                          int(!p8 && (p9 || p2));
            const int N1 = int(p9 || p2) + int(p3 || p4) + int(p5 || p6) + int(p7 || p8);
            const int N2 = int(p2 || p3) + int(p4 || p5) + int(p6 || p7) + int(p8 || p9);
            const int N = std::min(N1, N2);
            const bool m = iteration == 0 ? ((p6 || p7 || !p9) && p8) : ((p2 || p3 || !p5) && p4);
            if (C == 1 && N >= 2 && N <= 3 && !m) marker.at<uchar>(i, j) = 1;
        }
    cv::Mat notMarker;
    cv::bitwise_not(marker, notMarker);
    cv::bitwise_and(P, notMarker, P);
}

// Full passes until a pair of sub-iterations changes nothing.
inline void ThinGuoHall(cv::Mat& image) {
    cv::Mat framed, P;
    cv::copyMakeBorder(image, framed, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(1.0));
    framed.convertTo(P, CV_8U, 1, 0);
    cv::Mat previous = cv::Mat::zeros(P.size(), CV_8U), difference;
    do {
        GuoHallPass(P, 0);
        GuoHallPass(P, 1);
        cv::absdiff(P, previous, difference);
        P.copyTo(previous);
    } while (cv::countNonZero(difference) > 0);
    P(cv::Rect(1, 1, image.cols, image.rows)).convertTo(image, CV_32F, 1, 0);
}

// Branch tracing with a ComponentList count of every candidate continuation.
inline void PruneSpurs(cv::Mat& skeleton, cv::Mat& spurEnds, float sizeScale) {
    const int bound = static_cast<int>(sizeScale * 15.0f);
    std::map<int, cv::Point> endPoints;
    std::map<int, int> lengths;
    std::vector<cv::Point> stack;
    int label = 2;
    for (int y = 0; y < skeleton.rows; ++y)
        for (int x = 0; x < skeleton.cols; ++x) {
            if (skeleton.at<float>(y, x) != 1.0f) continue;
            int ones = 0, outside = 0;
            for (float v : Velmora::NeighbourValues(skeleton, x, y)) {
                ones += v == 1.0f;
                outside += v == Velmora::kOutsideSentinel;
            }
            if (ones == 1 && outside == 0) {
                stack.emplace_back(x, y);
                endPoints[label] = cv::Point(x, y);
                lengths[label] = 0;
                ++label;
            }
        }
    --label;
    Velmora::ComponentList list;
    while (!stack.empty()) {
        const cv::Point p = stack.back();
        stack.pop_back();
        skeleton.at<float>(p) = 0.0f;
        lengths[label] += 1;
        bool ended = true;
        for (const cv::Point& q : Velmora::NeighboursEqual(skeleton, 1.0f, p)) {
            list.ClearComponents();
            const auto v = Velmora::NeighbourValues(skeleton, q.x, q.y);
            cv::Mat m(3, 3, CV_32F);
            for (int k = 0; k < 9; ++k) m.at<float>(k / 3, k % 3) = v[k];
            cv::threshold(m, m, 0.0, 1.0, cv::THRESH_BINARY);
            list.LabelComponents(m);
            if (list.components.size() == 1) {
                stack.push_back(q);
                ended = false;
            }
        }
        if (ended) --label;
    }
    for (const auto& [l, length] : lengths)
        if (length > bound && endPoints.count(l)) spurEnds.at<float>(endPoints[l]) = 1.0f;
}

inline void AnalyseBasin(cv::Mat& levelMask, const Basin& basin, cv::Mat& marks, float sizeScale) {
    cv::Mat rim = ExtractRim(levelMask, basin);
    cv::Mat rim8, distance;
    cv::compare(rim, 0.0, rim8, cv::CMP_GT);
    cv::distanceTransform(rim8, distance, cv::DIST_L1, 3, CV_32F);
    double width = 0.0;
    cv::minMaxLoc(distance, nullptr, &width);
    ThinGuoHall(rim);
    cv::Mat spurEnds = cv::Mat::zeros(rim.size(), CV_32F);
    PruneSpurs(rim, spurEnds, sizeScale);
    Velmora::MarkInterior(rim, marks, basin);
    ReopenAtSpurEnds(levelMask, spurEnds, static_cast<int>(width));
}

inline void AnalyseLevel(cv::Mat& levelMask, cv::Mat& marks, float sizeScale, float areaFactor) {
    cv::Mat work = levelMask.clone();
    const float scale = sizeScale * areaFactor;
    const int minArea = static_cast<int>(scale * 100.0f);
    const int maxArea = static_cast<int>(scale * 50000.0f);
    for (int y = 0; y < levelMask.rows; ++y)
        for (int x = 0; x < levelMask.cols; ++x) {
            if (work.at<float>(y, x) != 1.0f) continue;
            const int n = Fill4(work, cv::Point(x, y), 2.0f);
            if (n < minArea) {
                Fill4(levelMask, cv::Point(x, y), 0.0f);
            } else if (n <= maxArea) {
                Fill4(levelMask, cv::Point(x, y), 2.0f);
                reference::AnalyseBasin(levelMask, Basin{n, cv::Point(x, y)}, marks, sizeScale);
            }
        }
}

inline cv::Mat DetectCandidates(const cv::Mat& P, cv::Mat& marks, float sizeScale, float areaFactor,
                                std::ostream& trace) {
    const float step = -0.005f;
    const float p = Velmora::EstimatePercentile(P, 97.5f);
    cv::Mat levelMask;
    cv::threshold(P, levelMask, 1.0, 1.0, cv::THRESH_BINARY_INV);
    for (float t = 1.0f; t > p; t += step) {
        trace << t << '\n';
        for (int y = 0; y < P.rows; ++y)
            for (int x = 0; x < P.cols; ++x)
                if (P.at<float>(y, x) > t && levelMask.at<float>(y, x) == 1.0f)
                    levelMask.at<float>(y, x) = 0.0f;
        AnalyseLevel(levelMask, marks, sizeScale, areaFactor);
    }
    cv::Mat interiorsA(P.size(), CV_32F);
    for (int y = 0; y < P.rows; ++y)
        for (int x = 0; x < P.cols; ++x)
            interiorsA.at<float>(y, x) = marks.at<float>(y, x) == 2.0f ? 1.0f : 0.0f;
    marks.setTo(0.0);
    trace << "thresh" << p << '\n';
    cv::threshold(P, levelMask, p, 1.0, cv::THRESH_BINARY_INV);
    Velmora::SetWhere(levelMask, interiorsA, 1.0f);
    AnalyseLevel(levelMask, marks, sizeScale, areaFactor);
    float t = p;
    if (p > 0.05f) {
        do {
            trace << t << '\n';
            for (int y = 0; y < P.rows; ++y)
                for (int x = 0; x < P.cols; ++x) {
                    if (!(P.at<float>(y, x) > t) || levelMask.at<float>(y, x) != 1.0f) continue;
                    bool touchesClosed = false;
                    for (float v : Velmora::NeighbourValues(levelMask, x, y))
                        touchesClosed = touchesClosed || v == 0.0f;
                    if (touchesClosed) GrowRegion(levelMask, P, cv::Point(x, y), t, 0.0f);
                }
            AnalyseLevel(levelMask, marks, sizeScale, areaFactor);
            t += step;
        } while (t > 0.05f);
    }
    Velmora::SetWhere(marks, interiorsA, 2.0f);
    return levelMask;
}

}  // namespace reference
