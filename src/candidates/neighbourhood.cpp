/*
 * Pixel helpers for CV_32F matrices, plus a run-length view of a structuring element. Matrix types
 * are checked before any pixel is touched, because rows are then read through raw typed pointers.
 * The neighbour queries accept points on or beyond the border, while SetWhere and ReplaceWhere
 * change their target in place wherever a selector of the same size holds exactly 1.0.
 */
#include "candidates/neighbourhood.h"

#include "candidates/checks.h"

namespace Velmora {

// Any nonzero byte counts as set, and both column ends of a run are inclusive: a top row 0 1 1 0 1
// gives {0, 1, 2} and {0, 4, 4}.
std::vector<ElementRowRun> ElementRowRuns(const cv::Mat& element) {
    checks::RequireMat(element, CV_8UC1, "ElementRowRuns", "element");
    std::vector<ElementRowRun> runs;
    for (int i = 0; i < element.rows; ++i) {
        const uchar* row = element.ptr<uchar>(i);
        for (int j = 0; j < element.cols; ++j) {
            if (!row[j]) continue;
            const int first = j;
            while (j + 1 < element.cols && row[j + 1]) ++j;
            runs.push_back(ElementRowRun{i, first, j});
        }
    }
    return runs;
}

// Slots follow row order, so the neighbour at offset (dx, dy) sits at index (dy + 1) * 3 + dx + 1
// and the centre at 4.
std::array<float, 9> NeighbourValues(const cv::Mat& matrix, int x, int y) {
    checks::RequireMat(matrix, CV_32FC1, "NeighbourValues", "matrix");
    std::array<float, 9> values;
    int k = 0;
    for (int yy = y - 1; yy <= y + 1; ++yy) {
        const bool rowInside = yy >= 0 && yy < matrix.rows;
        const float* row = rowInside ? matrix.ptr<float>(yy) : nullptr;
        for (int xx = x - 1; xx <= x + 1; ++xx, ++k) {
            // Tested before the bounds, so slot 4 holds the centre sentinel even when (x, y) lies
            // outside the matrix.
            if (yy == y && xx == x)
                values[k] = kCentreSentinel;
            else if (rowInside && xx >= 0 && xx < matrix.cols)
                values[k] = row[xx];
            else
                values[k] = kOutsideSentinel;
        }
    }
    return values;
}

std::array<float, 9> NeighbourValues(const cv::Mat& matrix, cv::Point p) {
    return NeighbourValues(matrix, p.x, p.y);
}

namespace {

// The 8-neighbours of p inside the matrix whose value passes `keep`, in row-by-row order.
template <class Keep>
std::vector<cv::Point> NeighboursWhere(const cv::Mat& matrix, cv::Point p, Keep keep) {
    std::vector<cv::Point> found;
    for (int y = p.y - 1; y <= p.y + 1; ++y) {
        if (y < 0 || y >= matrix.rows) continue;
        const float* row = matrix.ptr<float>(y);
        for (int x = p.x - 1; x <= p.x + 1; ++x) {
            if (x < 0 || x >= matrix.cols || (x == p.x && y == p.y)) continue;
            if (keep(row[x])) found.emplace_back(x, y);
        }
    }
    return found;
}

}  // namespace

// The comparison is exact, and a corner pixel yields at most three points.
std::vector<cv::Point> NeighboursEqual(const cv::Mat& matrix, float value, cv::Point p) {
    checks::RequireMat(matrix, CV_32FC1, "NeighboursEqual", "matrix");
    return NeighboursWhere(matrix, p, [value](float v) { return v == value; });
}

void SetWhere(cv::Mat& target, const cv::Mat& selector, float value) {
    checks::RequireMat(target, CV_32FC1, "SetWhere", "target");
    checks::RequireMatOfSize(selector, CV_32FC1, target.size(), "SetWhere", "selector", "target");
    for (int y = 0; y < target.rows; ++y) {
        float* t = target.ptr<float>(y);
        const float* s = selector.ptr<float>(y);
        for (int x = 0; x < target.cols; ++x)
            if (s[x] == 1.0f) t[x] = value;
    }
}

// Each pixel is tested once against its old value, so swapping two codes takes a third, temporary
// code.
void ReplaceWhere(cv::Mat& target, const cv::Mat& selector, float from, float to) {
    checks::RequireMat(target, CV_32FC1, "ReplaceWhere", "target");
    checks::RequireMatOfSize(selector, CV_32FC1, target.size(), "ReplaceWhere", "selector",
                             "target");
    for (int y = 0; y < target.rows; ++y) {
        float* t = target.ptr<float>(y);
        const float* s = selector.ptr<float>(y);
        for (int x = 0; x < target.cols; ++x)
            if (s[x] == 1.0f && t[x] == from) t[x] = to;
    }
}

}  // namespace Velmora
