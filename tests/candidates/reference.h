// Plain, step-by-step versions of the optimised candidate stages, written the obvious way on
// whole images. The tests compare the library against them on many small random inputs.
#pragma once

#include <algorithm>
#include <map>
#include <opencv2/imgproc.hpp>
#include <ostream>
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
    cv::Mat rim = Velmora::ExtractRim(levelMask, basin);
    cv::Mat rim8, distance;
    cv::compare(rim, 0.0, rim8, cv::CMP_GT);
    cv::distanceTransform(rim8, distance, cv::DIST_L1, 3, CV_32F);
    double width = 0.0;
    cv::minMaxLoc(distance, nullptr, &width);
    ThinGuoHall(rim);
    cv::Mat spurEnds = cv::Mat::zeros(rim.size(), CV_32F);
    PruneSpurs(rim, spurEnds, sizeScale);
    Velmora::MarkInterior(rim, marks, basin);
    Velmora::ReopenAtSpurEnds(levelMask, spurEnds, static_cast<int>(width));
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
                    if (touchesClosed) Velmora::GrowRegion(levelMask, P, cv::Point(x, y), t, 0.0f);
                }
            AnalyseLevel(levelMask, marks, sizeScale, areaFactor);
            t += step;
        } while (t > 0.05f);
    }
    Velmora::SetWhere(marks, interiorsA, 2.0f);
    return levelMask;
}

}  // namespace reference
