/*
 * Checks the 3 x 3 neighbourhood readers and the two masked writers on matrices small enough to
 * work out by hand. The readers go row by row and treat pixels beyond the matrix as outside, even
 * where a parent matrix has data there. The writers change a pixel only where the selector is
 * exactly 1.
 */
#include "candidates/neighbourhood.h"

#include <gtest/gtest.h>

#include <array>

#include "candidates/reference.h"

using namespace Velmora;

namespace {

constexpr float C = kCentreSentinel, O = kOutsideSentinel;

// The value at (x, y) is 4y + x + 1, so each number tells its position: 7 is at (2, 1).
cv::Mat Grid() {
    return (cv::Mat_<float>(3, 4) << 1, 2, 3, 4,  //
            5, 6, 7, 8,                           //
            9, 10, 11, 12);
}

}  // namespace

TEST(NeighbourValues, SentinelsAreTheFloatsOfTheInt32Limits) {
    EXPECT_EQ(kCentreSentinel, static_cast<float>(INT32_MIN));
    // A float cannot hold 2147483647; the conversion rounds it to 2147483648.
    EXPECT_EQ(kOutsideSentinel, static_cast<float>(INT32_MAX));
}

TEST(NeighbourValues, CornerAndInterior) {
    const cv::Mat m = Grid();
    EXPECT_EQ(NeighbourValues(m, 0, 0), (std::array<float, 9>{O, O, O, O, C, 2, O, 5, 6}));
    // Arguments are x, then y: the centre is the 7, at index 4 of the result.
    EXPECT_EQ(NeighbourValues(m, 2, 1), (std::array<float, 9>{2, 3, 4, 6, C, 8, 10, 11, 12}));
    EXPECT_EQ(NeighbourValues(m, cv::Point(3, 2)),
              (std::array<float, 9>{7, 8, O, 11, C, O, O, O, O}));
}

TEST(NeighbourValues, SinglePixelIsAllOutside) {
    const cv::Mat m(1, 1, CV_32F, cv::Scalar(5.0));
    EXPECT_EQ(NeighbourValues(m, 0, 0), (std::array<float, 9>{O, O, O, O, C, O, O, O, O}));
}

TEST(NeighbourValues, ReadsRowsThroughTheRowStep) {
    const cv::Mat big = Grid();
    const cv::Mat view = big(cv::Rect(1, 0, 2, 3));  // columns 1 and 2
    // The centre is 6. Its left neighbour 5 exists in big but not in the view, so it must read as
    // outside.
    EXPECT_EQ(NeighbourValues(view, 0, 1), (std::array<float, 9>{O, 2, 3, O, C, 7, O, 10, 11}));
}

TEST(NeighboursEqual, RowByRowWithoutCentreOrOutside) {
    const cv::Mat m = (cv::Mat_<float>(3, 3) << 1, 0, 1,  //
                       1, 1, 0,                           //
                       0, 1, 1);
    const std::vector<cv::Point> expected{{0, 0}, {2, 0}, {0, 1}, {1, 2}, {2, 2}};
    EXPECT_EQ(NeighboursEqual(m, 1.0f, {1, 1}), expected);
    EXPECT_EQ(NeighboursEqual(m, 1.0f, {0, 0}), (std::vector<cv::Point>{{0, 1}, {1, 1}}));
}

TEST(NeighboursAtLeast, KeepsValuesNotBelowTheLevel) {
    // The centre holds 7 and meets the level, yet is left out; 8, 10, 11 and 12 remain.
    const cv::Mat m = Grid();
    EXPECT_EQ(reference::NeighboursAtLeast(m, 7.0f, {2, 1}),
              (std::vector<cv::Point>{{3, 1}, {1, 2}, {2, 2}, {3, 2}}));
}

TEST(SetWhere, OnlyExactlyOneSelects) {
    cv::Mat target = Grid();
    const cv::Mat selector = (cv::Mat_<float>(3, 4) << 1, 0, 2, 0.5,  //
                              0, 0, 0, 0,                             //
                              0, 0, 0, 1);
    SetWhere(target, selector, -1.0f);
    EXPECT_EQ(target.at<float>(0, 0), -1.0f);
    EXPECT_EQ(target.at<float>(0, 2), 3.0f);
    EXPECT_EQ(target.at<float>(0, 3), 4.0f);
    EXPECT_EQ(target.at<float>(2, 3), -1.0f);
    SetWhere(target, cv::Mat::zeros(3, 4, CV_32F), 70.0f);
    EXPECT_EQ(cv::countNonZero(target == 70.0f), 0);
}

TEST(ReplaceWhere, ChangesOnlyTheGivenValue) {
    // The 3 is selected but is not 0, and the third pixel is 0 but not selected, so both stay.
    cv::Mat target = (cv::Mat_<float>(1, 4) << 0, 3, 0, 0);
    const cv::Mat selector = (cv::Mat_<float>(1, 4) << 1, 1, 0, 1);
    ReplaceWhere(target, selector, 0.0f, 2.0f);
    const cv::Mat expected = (cv::Mat_<float>(1, 4) << 2, 3, 0, 2);
    EXPECT_EQ(cv::countNonZero(target != expected), 0);
}
