#include "candidates/skeleton.h"

#include <array>
#include <cmath>
#include <map>
#include <opencv2/imgproc.hpp>

#include "candidates/checks.h"
#include "candidates/component_list.h"
#include "candidates/neighbourhood.h"

namespace Velmora {

namespace {

// Guo-Hall deletion test of one pixel from its eight neighbours (0 or 1), p2 above and then
// clockwise.
inline bool GuoHallDeletable(int p2, int p3, int p4, int p5, int p6, int p7, int p8, int p9,
                             int iteration) {
    const int C =
        ((!p2) & (p3 | p4)) + ((!p4) & (p5 | p6)) + ((!p6) & (p7 | p8)) + ((!p8) & (p9 | p2));
    const int N1 = (p9 | p2) + (p3 | p4) + (p5 | p6) + (p7 | p8);
    const int N2 = (p2 | p3) + (p4 | p5) + (p6 | p7) + (p8 | p9);
    const int N = N1 < N2 ? N1 : N2;
    const int m = iteration == 0 ? ((p6 | p7 | (!p9)) & p8) : ((p2 | p3 | (!p5)) & p4);
    return C == 1 && N >= 2 && N <= 3 && m == 0;
}

inline bool GuoHallDeletableAt(const uchar* up, const uchar* row, const uchar* down, int j,
                               int iteration) {
    return GuoHallDeletable(up[j] != 0, up[j + 1] != 0, row[j + 1] != 0, down[j + 1] != 0,
                            down[j] != 0, down[j - 1] != 0, row[j - 1] != 0, up[j - 1] != 0,
                            iteration);
}

// Whether the 3 x 3 neighbourhood with the given set positions (bit k for the k-th neighbour in
// row order, centre left out) forms exactly one 8-connected group. Built once from ComponentList
// itself, so the spur trace counts groups exactly as the labelling does.
const std::array<bool, 256>& SingleGroupTable() {
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> t{};
        ComponentList list;
        for (int bits = 0; bits < 256; ++bits) {
            cv::Mat m = cv::Mat::zeros(3, 3, CV_32F);
            for (int k = 0, b = 0; k < 9; ++k) {
                if (k == 4) continue;
                if (bits & (1 << b)) m.at<float>(k / 3, k % 3) = 1.0f;
                ++b;
            }
            list.ClearComponents();
            list.LabelComponents(m);
            t[bits] = list.components.size() == 1;
        }
        return t;
    }();
    return table;
}

// The neighbour bits of q as the trace sees them: a skeleton neighbour or a position outside the
// image is set.
inline int SetNeighbourBits(const cv::Mat& skeleton, cv::Point q) {
    const std::array<float, 9> v = NeighbourValues(skeleton, q);
    int bits = 0;
    for (int k = 0, b = 0; k < 9; ++k) {
        if (k == 4) continue;
        if (v[k] > 0.0f) bits |= 1 << b;
        ++b;
    }
    return bits;
}

}  // namespace

void ThinGuoHall(cv::Mat& image) {
    checks::RequireMat(image, CV_32FC1, "ThinGuoHall", "image");
    cv::Mat framed;
    cv::copyMakeBorder(image, framed, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(1.0));
    cv::Mat P;
    framed.convertTo(P, CV_8U);

    // A pixel's test reads only its eight neighbours, so after the first pass of each kind only
    // pixels next to a deletion can change: the passes visit just those, which reaches the same
    // fixed point as full passes in a fraction of the time.
    const int rows = P.rows, cols = P.cols;
    const auto inner = [&](int i, int j) {
        return i >= 1 && i < rows - 1 && j >= 1 && j < cols - 1;
    };
    std::array<std::vector<cv::Point>, 2> pending;
    std::array<cv::Mat, 2> queued = {cv::Mat::zeros(P.size(), CV_8U),
                                     cv::Mat::zeros(P.size(), CV_8U)};
    for (int i = 1; i < rows - 1; ++i)
        for (int j = 1; j < cols - 1; ++j)
            if (P.at<uchar>(i, j)) {
                for (int it = 0; it < 2; ++it) {
                    pending[it].emplace_back(j, i);
                    queued[it].at<uchar>(i, j) = 1;
                }
            }
    std::vector<cv::Point> deleted;
    for (;;) {
        bool changed = false;
        for (int it = 0; it < 2; ++it) {
            deleted.clear();
            for (const cv::Point& p : pending[it]) {
                queued[it].at<uchar>(p.y, p.x) = 0;
                if (!P.at<uchar>(p.y, p.x)) continue;
                if (GuoHallDeletableAt(P.ptr<uchar>(p.y - 1), P.ptr<uchar>(p.y),
                                       P.ptr<uchar>(p.y + 1), p.x, it))
                    deleted.push_back(p);
            }
            pending[it].clear();
            for (const cv::Point& p : deleted) P.at<uchar>(p.y, p.x) = 0;
            for (const cv::Point& p : deleted) {
                for (int i = p.y - 1; i <= p.y + 1; ++i)
                    for (int j = p.x - 1; j <= p.x + 1; ++j) {
                        if (!inner(i, j) || !P.at<uchar>(i, j)) continue;
                        for (int k = 0; k < 2; ++k) {
                            uchar& q = queued[k].at<uchar>(i, j);
                            if (!q) {
                                q = 1;
                                pending[k].emplace_back(j, i);
                            }
                        }
                    }
            }
            changed = changed || !deleted.empty();
        }
        if (!changed) break;
    }
    P(cv::Rect(1, 1, image.cols, image.rows)).convertTo(image, CV_32F);
}

std::vector<cv::Point> TraceSpurs(cv::Mat& skeleton, float sizeScale) {
    checks::RequireMat(skeleton, CV_32FC1, "TraceSpurs", "skeleton");
    checks::RequireNumber(sizeScale, checks::Sign::AtLeastZero, "TraceSpurs", "size factor");
    const int bound = static_cast<int>(sizeScale * 15.0f);
    std::vector<cv::Point> stack;
    std::map<int, cv::Point> endPoints;
    std::map<int, int> lengths;
    int label = 2;
    for (int y = 0; y < skeleton.rows; ++y) {
        const float* row = skeleton.ptr<float>(y);
        for (int x = 0; x < skeleton.cols; ++x) {
            if (row[x] != 1.0f) continue;
            const std::array<float, 9> v = NeighbourValues(skeleton, x, y);
            int set = 0;
            bool border = false;
            for (float e : v) {
                set += e == 1.0f;
                border = border || e == kOutsideSentinel;
            }
            if (set != 1 || border) continue;
            stack.emplace_back(x, y);
            endPoints[label] = cv::Point(x, y);
            lengths[label] = 0;
            ++label;
        }
    }
    --label;

    const std::array<bool, 256>& singleGroup = SingleGroupTable();
    while (!stack.empty()) {
        const cv::Point p = stack.back();
        stack.pop_back();
        skeleton.at<float>(p.y, p.x) = 0.0f;
        ++lengths[label];
        bool ended = true;
        for (const cv::Point& q : NeighboursEqual(skeleton, 1.0f, p)) {
            if (singleGroup[SetNeighbourBits(skeleton, q)]) {
                stack.push_back(q);
                ended = false;
            }
        }
        if (ended) --label;
    }

    std::vector<cv::Point> longEnds;
    for (const auto& [l, length] : lengths) {
        // A trace that forked ends under a label without an end point of its own: it marks
        // nothing.
        const auto end = endPoints.find(l);
        if (length > bound && end != endPoints.end()) longEnds.push_back(end->second);
    }
    return longEnds;
}

}  // namespace Velmora
