#include "candidates/detect_candidates.h"

#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <set>
#include <utility>
#include <vector>

#include "candidates/basins.h"
#include "candidates/neighbourhood.h"

namespace Velmora {

float EstimatePercentile(const cv::Mat& image, float percent) {
    std::vector<std::int64_t> counts(65536, 0);
    for (int y = 0; y < image.rows; ++y) {
        const float* row = image.ptr<float>(y);
        for (int x = 0; x < image.cols; ++x) {
            const float v = row[x];
            int bin;
            if (v > 1.0f)
                bin = 65535;
            else if (v < 0.0f)
                bin = 0;
            else
                bin = std::min(std::max(static_cast<int>(v * 65536.0f), 0), 65535);
            ++counts[bin];
        }
    }
    const double pixels = static_cast<double>(image.rows) * static_cast<double>(image.cols);
    const auto target = static_cast<std::int64_t>(pixels * (static_cast<double>(percent) / 100.0));
    std::int64_t sum = 0;
    for (int i = 0; i < 65536; ++i) {
        if (sum >= target) return static_cast<float>(i) * (1.0f / 65536.0f);
        sum += counts[i];
    }
    return 0.3f;
}

void GrowRegion(cv::Mat& levelMask, const cv::Mat& image, cv::Point seed, float level,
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

cv::Mat DetectCandidates(const cv::Mat& P, cv::Mat& marks, float sizeScale, float areaFactor,
                         std::ostream& trace, const std::function<void()>& pulse) {
    const float step = -0.005f;
    const float p = EstimatePercentile(P, 97.5f);
    cv::Mat levelMask;
    cv::threshold(P, levelMask, 1.0, 1.0, cv::THRESH_BINARY_INV);
    int levels = 0;
    const auto tick = [&] {
        if (pulse && ++levels % 4 == 0) pulse();
    };

    for (float t = 1.0f; t > p; t += step) {
        trace << t << '\n';
        for (int y = 0; y < P.rows; ++y)
            for (int x = 0; x < P.cols; ++x)
                if (P.at<float>(y, x) > t && levelMask.at<float>(y, x) == 1.0f)
                    levelMask.at<float>(y, x) = 0.0f;
        AnalyseLevel(levelMask, marks, sizeScale, areaFactor);
        tick();
    }

    cv::Mat interiorsA;
    cv::compare(marks, 2.0, interiorsA, cv::CMP_EQ);
    interiorsA.convertTo(interiorsA, CV_32F, 1.0 / 255.0);
    marks.setTo(0.0);
    trace << "thresh" << p << '\n';

    cv::threshold(P, levelMask, p, 1.0, cv::THRESH_BINARY_INV);
    SetWhere(levelMask, interiorsA, 1.0f);
    AnalyseLevel(levelMask, marks, sizeScale, areaFactor);

    float t = p;
    if (p > 0.05f) {
        do {
            trace << t << '\n';
            for (int y = 0; y < P.rows; ++y)
                for (int x = 0; x < P.cols; ++x) {
                    if (!(P.at<float>(y, x) > t) || levelMask.at<float>(y, x) != 1.0f) continue;
                    for (float v : NeighbourValues(levelMask, x, y))
                        if (v == 0.0f) {
                            GrowRegion(levelMask, P, cv::Point(x, y), t, 0.0f);
                            break;
                        }
                }
            AnalyseLevel(levelMask, marks, sizeScale, areaFactor);
            tick();
            t += step;
        } while (t > 0.05f);
    }

    SetWhere(marks, interiorsA, 2.0f);
    return levelMask;
}

}  // namespace Velmora
