#include "candidates/skeleton.h"

#include <array>
#include <cmath>
#include <map>
#include <opencv2/imgproc.hpp>

#include "candidates/checks.h"
#include "candidates/component_list.h"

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

}  // namespace

void ThinFramed(std::vector<unsigned char>& framed, int rows, int cols, ThinningScratch& scratch) {
    // A pixel's test reads only its eight neighbours, so after the first pass of each kind only
    // pixels next to a deletion can change: the passes visit just those, which reaches the same
    // fixed point as full passes in a fraction of the time. A pixel whose eight neighbours are
    // all set is never deletable (its crossing number is 0), so the first passes start from the
    // pixels with an unset neighbour only. Bit k of queued says that a pixel waits for a pass of
    // kind k; the frame counts as waiting for both, so it is never queued.
    const int width = cols + 2;
    uchar* P = framed.data();
    std::vector<uchar>& queued = scratch.queued;
    queued.assign(framed.size(), 3);
    for (auto& p : scratch.pending) p.clear();
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) {
            const int p = i * width + j;
            queued[p] = 0;
            if (!P[p]) continue;
            const bool inner = P[p - width - 1] && P[p - width] && P[p - width + 1] && P[p - 1] &&
                               P[p + 1] && P[p + width - 1] && P[p + width] && P[p + width + 1];
            if (inner) continue;
            scratch.pending[0].push_back(p);
            scratch.pending[1].push_back(p);
            queued[p] = 3;
        }
    const int around[8] = {-width - 1, -width, -width + 1, -1, 1, width - 1, width, width + 1};
    std::vector<int>& deleted = scratch.deleted;
    for (;;) {
        bool changed = false;
        for (int it = 0; it < 2; ++it) {
            const uchar bit = static_cast<uchar>(1 << it);
            deleted.clear();
            for (int p : scratch.pending[it]) {
                queued[p] &= static_cast<uchar>(~bit);
                if (!P[p]) continue;
                if (GuoHallDeletableAt(P + p - width, P + p, P + p + width, 0, it))
                    deleted.push_back(p);
            }
            scratch.pending[it].clear();
            for (int p : deleted) P[p] = 0;
            for (int p : deleted)
                for (int d : around) {
                    const int q = p + d;
                    if (!P[q] || queued[q] == 3) continue;
                    for (int k = 0; k < 2; ++k)
                        if (!(queued[q] & (1 << k))) scratch.pending[k].push_back(q);
                    queued[q] = 3;
                }
            changed = changed || !deleted.empty();
        }
        if (!changed) break;
    }
}

void ThinGuoHall(cv::Mat& image) {
    checks::RequireMat(image, CV_32FC1, "ThinGuoHall", "image");
    const int rows = image.rows, cols = image.cols, width = cols + 2;
    std::vector<uchar> framed(static_cast<std::size_t>(rows + 2) * width, 1);
    for (int y = 0; y < rows; ++y) {
        const float* row = image.ptr<float>(y);
        for (int x = 0; x < cols; ++x)
            framed[(y + 1) * width + x + 1] = cv::saturate_cast<uchar>(row[x]);
    }
    ThinningScratch scratch;
    ThinFramed(framed, rows, cols, scratch);
    for (int y = 0; y < rows; ++y) {
        float* row = image.ptr<float>(y);
        for (int x = 0; x < cols; ++x) row[x] = framed[(y + 1) * width + x + 1];
    }
}

std::vector<cv::Point> TraceSpurs(cv::Mat& skeleton, float sizeScale) {
    checks::RequireMat(skeleton, CV_32FC1, "TraceSpurs", "skeleton");
    checks::RequireNumber(sizeScale, checks::Sign::AtLeastZero, "TraceSpurs", "size factor");
    const int bound = static_cast<int>(sizeScale * 15.0f);
    const int rows = skeleton.rows, cols = skeleton.cols;
    // The neighbourhoods are read in place rather than through NeighbourValues: a position
    // outside the image counts as set and is never an end point's neighbour of value 1.
    const auto at = [&skeleton](int y, int x) { return skeleton.ptr<float>(y)[x]; };
    const auto inside = [rows, cols](int y, int x) {
        return y >= 0 && y < rows && x >= 0 && x < cols;
    };
    std::vector<cv::Point> stack;
    std::map<int, cv::Point> endPoints;
    std::map<int, int> lengths;
    int label = 2;
    for (int y = 1; y < rows - 1; ++y) {
        const float* row = skeleton.ptr<float>(y);
        for (int x = 1; x < cols - 1; ++x) {
            if (row[x] != 1.0f) continue;
            int set = 0;
            for (int yy = y - 1; yy <= y + 1; ++yy) {
                const float* r = skeleton.ptr<float>(yy);
                set += (r[x - 1] == 1.0f) + (r[x + 1] == 1.0f) + (yy != y && r[x] == 1.0f);
            }
            if (set != 1) continue;
            stack.emplace_back(x, y);
            endPoints[label] = cv::Point(x, y);
            lengths[label] = 0;
            ++label;
        }
    }
    --label;

    const std::array<bool, 256>& singleGroup = SingleGroupTable();
    auto length = lengths.end();
    int lengthLabel = 0;
    while (!stack.empty()) {
        const cv::Point p = stack.back();
        stack.pop_back();
        skeleton.ptr<float>(p.y)[p.x] = 0.0f;
        if (length == lengths.end() || lengthLabel != label) {
            length = lengths.try_emplace(label, 0).first;
            lengthLabel = label;
        }
        ++length->second;
        bool ended = true;
        for (int qy = p.y - 1; qy <= p.y + 1; ++qy)
            for (int qx = p.x - 1; qx <= p.x + 1; ++qx) {
                if (!inside(qy, qx) || at(qy, qx) != 1.0f) continue;
                // The set neighbours of q, bit b for the b-th in row order without the centre.
                int bits = 0;
                for (int k = 0, b = 0; k < 9; ++k) {
                    if (k == 4) continue;
                    const int y = qy - 1 + k / 3, x = qx - 1 + k % 3;
                    if (!inside(y, x) || at(y, x) > 0.0f) bits |= 1 << b;
                    ++b;
                }
                if (singleGroup[bits]) {
                    stack.emplace_back(qx, qy);
                    ended = false;
                }
            }
        if (ended) --label;
    }

    std::vector<cv::Point> longEnds;
    for (const auto& [l, n] : lengths) {
        // A trace that forked ends under a label without an end point of its own: it marks
        // nothing.
        const auto end = endPoints.find(l);
        if (n > bound && end != endPoints.end()) longEnds.push_back(end->second);
    }
    return longEnds;
}

}  // namespace Velmora
