#include "detection/cluster_separation.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "candidates/checks.h"

namespace Velmora {

namespace {

constexpr float kDomeHeight = 3.0f;

// Grey-scale reconstruction by dilation of `marker` under `mask` (8-neighbourhood), in place on
// `marker`. The outermost rows and columns must already hold the mask there: they never change,
// so the scans and the queue touch inner pixels only and need no bounds checks. A forward and a
// backward raster scan followed by a FIFO propagation (the hybrid scheme) gives the same unique
// reconstruction as repeated raster passes, in time linear in the image size.
void ReconstructInner(cv::Mat& marker, const cv::Mat& mask) {
    const int rows = marker.rows, cols = marker.cols;
    if (rows < 3 || cols < 3) return;
    const int step = cols;  // both are continuous
    float* J = marker.ptr<float>();
    const float* I = mask.ptr<float>();

    for (int y = 1; y < rows - 1; ++y) {
        for (int x = 1; x < cols - 1; ++x) {
            const int p = y * step + x;
            float m = J[p];
            m = std::max(m, J[p - step - 1]);
            m = std::max(m, J[p - step]);
            m = std::max(m, J[p - step + 1]);
            m = std::max(m, J[p - 1]);
            J[p] = std::min(m, I[p]);
        }
    }

    std::vector<int> queue;
    const int later[4] = {1, step - 1, step, step + 1};
    for (int y = rows - 2; y >= 1; --y) {
        for (int x = cols - 2; x >= 1; --x) {
            const int p = y * step + x;
            float m = J[p];
            for (int d : later) m = std::max(m, J[p + d]);
            const float v = std::min(m, I[p]);
            J[p] = v;
            for (int d : later) {
                const int q = p + d;
                if (J[q] < v && J[q] < I[q]) {
                    queue.push_back(p);
                    break;
                }
            }
        }
    }

    const int around[8] = {-step - 1, -step, -step + 1, -1, 1, step - 1, step, step + 1};
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const int p = queue[head];
        const float v = J[p];
        for (int d : around) {
            const int q = p + d;
            if (J[q] < v && J[q] != I[q]) {
                J[q] = std::min(v, I[q]);
                queue.push_back(q);
            }
        }
    }
}

}  // namespace

void HDomes(cv::Mat& D) {
    checks::RequireMat(D, CV_32FC1, "HDomes", "D");
    if (D.empty()) return;
    cv::Mat mask = D.isContinuous() ? D : D.clone();
    cv::Mat B(D.rows, D.cols, CV_32FC1);
    for (int y = 0; y < D.rows; ++y) {
        const float* d = mask.ptr<float>(y);
        float* b = B.ptr<float>(y);
        const bool edgeRow = y == 0 || y == D.rows - 1;
        for (int x = 0; x < D.cols; ++x) {
            // Outside the image counts as higher than any distance, so the outermost pixels
            // reconstruct to D itself.
            if (edgeRow || x == 0 || x == D.cols - 1) {
                b[x] = d[x];
            } else {
                const float v = d[x] - kDomeHeight;
                b[x] = v < 0.0f ? 0.0f : v;
            }
        }
    }
    ReconstructInner(B, mask);
    cv::subtract(D, B, D);
}

cv::Mat SeparateClusters(const cv::Mat& F, float s) {
    checks::RequireMat(F, CV_8UC1, "SeparateClusters", "F");
    checks::RequireNumber(s, checks::Sign::AboveZero, "SeparateClusters", "size factor");
    if (F.empty()) return cv::Mat(F.rows, F.cols, CV_32FC1);
    cv::Mat D;
    cv::distanceTransform(F, D, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
    HDomes(D);
    cv::threshold(D, D, 0.5, 1.0, cv::THRESH_BINARY);
    const cv::Point centre(-1, -1);
    cv::erode(D, D, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)), centre, 1,
              cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    // Not made odd: with s = 1 the element is 6 x 6.
    const int t = static_cast<int>(s + 5.0f);
    cv::dilate(D, D, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(t, t)), centre, 1,
               cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    return D;
}

}  // namespace Velmora
