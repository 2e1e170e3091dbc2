// Exact comparison of CV_32F matrices with a failure that says where they first differ.
#pragma once

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

// Success when both have one size and type and the same value at every pixel; a failure names
// the number of differing pixels and the first of them (in raster order) with both values.
inline ::testing::AssertionResult MatsIdentical(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type())
        return ::testing::AssertionFailure() << "size or type differs";
    int differing = 0;
    cv::Point first;
    for (int y = 0; y < a.rows; ++y)
        for (int x = 0; x < a.cols; ++x)
            if (a.at<float>(y, x) != b.at<float>(y, x) && differing++ == 0) first = {x, y};
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << differing << " pixel(s) differ, first at (x " << first.x << ", y " << first.y
           << "): " << a.at<float>(first) << " versus " << b.at<float>(first);
}
