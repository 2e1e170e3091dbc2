// Plain versions of the optimised detection steps and the helpers they are written with, kept
// to check the library against.
#pragma once

#include <opencv2/core.hpp>
#include <span>

#include "candidates/neighbourhood.h"

namespace reference {

// True when every element of A equals the element of B at the same position (CV_32F, exact; a
// NaN differs from everything). A matrix without rows counts as equal to anything; matrices of
// different sizes are not equal.
inline bool MatsEqual(const cv::Mat& A, const cv::Mat& B) {
    if (A.rows == 0) return true;
    if (A.size() != B.size() || A.type() != CV_32FC1 || B.type() != CV_32FC1) return false;
    for (int y = 0; y < A.rows; ++y) {
        const float* a = A.ptr<float>(y);
        const float* b = B.ptr<float>(y);
        for (int x = 0; x < A.cols; ++x)
            if (!(a[x] == b[x])) return false;
    }
    return true;
}

// The largest value, starting from -1e7: an empty sequence gives -1e7.
inline float MaxValue(std::span<const float> values) {
    float m = -10000000.0f;
    for (float v : values)
        if (v > m) m = v;
    return m;
}

// The h-dome transform as plain raster passes until nothing changes: obviously faithful and
// slow, kept to check the reconstruction that HDomes uses.
inline void HDomesRasterPasses(cv::Mat& D) {
    cv::Mat A = D.clone();
    cv::Mat B = D.clone();
    cv::subtract(B, 3.0, B);
    if (!MatsEqual(A, B)) {
        do {
            A = B.clone();
            for (int y = 0; y < B.rows; ++y) {
                for (int x = 0; x < B.cols; ++x) {
                    const float b = B.at<float>(y, x);
                    if (b < 0) {
                        B.at<float>(y, x) = 0.0f;
                        continue;
                    }
                    const float m = MaxValue(Velmora::NeighbourValues(B, x, y));
                    if (m > b) B.at<float>(y, x) = m < D.at<float>(y, x) ? m : D.at<float>(y, x);
                }
            }
        } while (!MatsEqual(A, B));
    }
    cv::subtract(D, B, D);
}

}  // namespace reference
