// Zero-tolerance flood fill of CV_32F matrices, and a scan-line visit of a region given by a
// predicate, both in time proportional to the region.
#pragma once

#include <algorithm>
#include <opencv2/core.hpp>
#include <vector>

namespace Velmora {

// What cv::floodFill does without a mask and with lower and upper differences 0: replaces the
// 4- or 8-connected region of pixels equal to the seed's value by `value`. Returns the number of
// pixels filled and, when `bounds` is given, their bounding box. When the seed already holds
// `value` nothing changes and the result is 0 with empty bounds (cv::floodFill reports the
// region's size then). cv::floodFill clears a mask of the
// whole image on every call, which dominates when many small regions of a large image are
// filled; this fill touches only the region and its border. Throws tesk::LibException unless m
// is CV_32FC1 with the seed inside and connectivity is 4 or 8.
int FloodFill(cv::Mat& m, cv::Point seed, float value, int connectivity,
              cv::Rect* bounds = nullptr);

// Scan-line visit of the 8-connected region of pixels for which inRegion holds, from `start`
// (which must hold): take(i) is called once per region pixel (and must make inRegion false for
// it), around(i) once or more for every pixel next to the region. Returns the bounding box.
template <class InRegion, class Take, class Around>
cv::Rect VisitRegion(int rows, int cols, int start, std::vector<int>& stack, InRegion inRegion,
                     Take take, Around around) {
    stack.assign(1, start);
    int x0 = cols, x1 = -1, y0 = rows, y1 = -1;
    while (!stack.empty()) {
        const int s = stack.back();
        stack.pop_back();
        if (!inRegion(s)) continue;
        const int y = s / cols, rowStart = y * cols;
        int left = s - rowStart, right = left;
        while (left > 0 && inRegion(rowStart + left - 1)) --left;
        while (right + 1 < cols && inRegion(rowStart + right + 1)) ++right;
        for (int x = left; x <= right; ++x) take(rowStart + x);
        x0 = std::min(x0, left);
        x1 = std::max(x1, right);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
        if (left > 0) around(rowStart + left - 1);
        if (right + 1 < cols) around(rowStart + right + 1);
        const int from = std::max(left - 1, 0), to = std::min(right + 1, cols - 1);
        for (int yy : {y - 1, y + 1}) {
            if (yy < 0 || yy >= rows) continue;
            const int next = yy * cols;
            for (int x = from; x <= to; ++x) {
                if (!inRegion(next + x)) {
                    around(next + x);
                    continue;
                }
                stack.push_back(next + x);
                while (x + 1 <= to && inRegion(next + x + 1)) ++x;  // one entry per run
            }
        }
    }
    return x1 < 0 ? cv::Rect() : cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

}  // namespace Velmora
