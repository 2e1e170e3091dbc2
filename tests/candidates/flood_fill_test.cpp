/*
 * Fills equal copies of small random matrices with Velmora::FloodFill and cv::floodFill and
 * requires the same pixels, count and bounds. Two fixed cases add a fill with nothing to do and a
 * view with gaps between its rows. One seeded generator feeds the loop, so a failing case number
 * can be reproduced.
 */
#include "candidates/flood_fill.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

// Small integer codes, as the level masks hold them, in patches so that regions are irregular.
cv::Mat RandomCodes(cv::RNG& rng) {
    // The upper limit is exclusive: sizes run from 1 to 23, so single rows and columns occur too.
    const int rows = rng.uniform(1, 24);
    const int cols = rng.uniform(1, 24);
    cv::Mat m(rows, cols, CV_32F);
    for (float& v : cv::Mat_<float>(m)) v = static_cast<float>(rng.uniform(0, 3));
    return m;
}

}  // namespace

TEST(FloodFill, MatchesOpenCvFloodFillWithoutTolerance) {
    cv::RNG rng(11);
    for (int k = 0; k < 3000; ++k) {
        cv::Mat ours = RandomCodes(rng);
        cv::Mat theirs = ours.clone();
        const cv::Point seed{rng.uniform(0, ours.cols), rng.uniform(0, ours.rows)};
        const int connectivity = rng.uniform(0, 2) ? 8 : 4;
        // The matrix holds 0 to 2, so 3 and 4 force a change while 0 to 2 may already be at the
        // seed.
        const float value = static_cast<float>(rng.uniform(0, 5));
        cv::Rect ourBounds, theirBounds;
        const int n = Velmora::FloodFill(ours, seed, value, connectivity, &ourBounds);
        const int expected = cv::floodFill(theirs, seed, cv::Scalar(value), &theirBounds,
                                           cv::Scalar(0), cv::Scalar(0), connectivity);
        ASSERT_EQ(cv::countNonZero(ours != theirs), 0) << "case " << k;
        if (n > 0) {
            ASSERT_EQ(n, expected) << "case " << k;
            ASSERT_EQ(ourBounds, theirBounds) << "case " << k;
        } else {
            ASSERT_EQ(ours.at<float>(seed), value) << "case " << k;  // nothing to change
        }
    }
}

// cv::floodFill reports the size of the region even then; no caller needs it.
TEST(FloodFill, SeedHoldingTheValueChangesNothing) {
    cv::Mat m = (cv::Mat_<float>(2, 3) << 3, 3, 1, 3, 0, 3);
    const cv::Mat before = m.clone();
    // Starts non-empty, so that the check below proves the call resets it.
    cv::Rect bounds(1, 1, 1, 1);
    EXPECT_EQ(Velmora::FloodFill(m, cv::Point(0, 0), 3.0f, 4, &bounds), 0);
    EXPECT_TRUE(bounds.empty());
    EXPECT_EQ(cv::countNonZero(m != before), 0);
}

TEST(FloodFill, WorksOnMatricesWithGapsBetweenRows) {
    cv::Mat big(6, 8, CV_32F, cv::Scalar(1.0));
    // Shares the 8-column rows of big: 4 x 3 = 12 pixels may change, and the count over big
    // exposes writes beside them.
    cv::Mat view = big(cv::Rect(2, 1, 4, 3));
    EXPECT_EQ(Velmora::FloodFill(view, cv::Point(0, 0), 2.0f, 8), 12);
    EXPECT_EQ(cv::countNonZero(big == 2.0f), 12);
    EXPECT_EQ(big.at<float>(0, 0), 1.0f);
}
