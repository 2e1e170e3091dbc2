#include "candidates/flood_fill.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "candidates/checks.h"

namespace Velmora {

int FloodFill(cv::Mat& m, cv::Point seed, float value, int connectivity, cv::Rect* bounds) {
    checks::RequireMat(m, CV_32FC1, "FloodFill", "m");
    checks::RequireInside(m, seed, "FloodFill", "the seed");
    checks::Require(connectivity == 4 || connectivity == 8, "FloodFill", "connectivity 4 or 8");
    if (bounds) *bounds = cv::Rect();
    const float old = m.at<float>(seed);
    if (std::memcmp(&old, &value, sizeof(float)) == 0) return 0;

    // Scan-line fill: each stack entry is a pixel from which a run of equal pixels is filled to
    // both sides; the rows above and below the run are then searched for new runs.
    const int reach = connectivity == 8 ? 1 : 0;
    std::vector<cv::Point> stack{seed};
    int filled = 0, x0 = seed.x, x1 = seed.x, y0 = seed.y, y1 = seed.y;
    while (!stack.empty()) {
        const cv::Point p = stack.back();
        stack.pop_back();
        float* row = m.ptr<float>(p.y);
        if (!(row[p.x] == old)) continue;
        int left = p.x, right = p.x;
        while (left > 0 && row[left - 1] == old) --left;
        while (right + 1 < m.cols && row[right + 1] == old) ++right;
        for (int x = left; x <= right; ++x) row[x] = value;
        filled += right - left + 1;
        x0 = std::min(x0, left);
        x1 = std::max(x1, right);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
        const int from = std::max(left - reach, 0), to = std::min(right + reach, m.cols - 1);
        for (int y : {p.y - 1, p.y + 1}) {
            if (y < 0 || y >= m.rows) continue;
            const float* next = m.ptr<float>(y);
            for (int x = from; x <= to; ++x) {
                if (!(next[x] == old)) continue;
                stack.emplace_back(x, y);
                while (x + 1 <= to && next[x + 1] == old) ++x;  // one entry per run
            }
        }
    }
    if (bounds && filled > 0) *bounds = cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    return filled;
}

}  // namespace Velmora
