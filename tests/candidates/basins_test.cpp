#include "candidates/basins.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "candidates/level_analysis.h"
#include "candidates/mats_identical.h"
#include "candidates/random_images.h"
#include "candidates/reference.h"

using namespace Velmora;

namespace {

cv::Mat Mat(int rows, int cols, std::initializer_list<float> values) {
    cv::Mat m(rows, cols, CV_32F);
    std::copy(values.begin(), values.end(), m.begin<float>());
    return m;
}

// A random level mask as the descent leaves it: open (1) where a smooth random field is low,
// closed (0) where it is high, with some areas claimed as rim (3) and frozen as basins (2).
cv::Mat RandomLevelMask(int rows, int cols, unsigned seed) {
    cv::RNG rng(seed);
    const cv::Mat field = RandomNoiseField(rows, cols, seed);
    cv::Mat level;
    cv::threshold(field, level, rng.uniform(0.35, 0.65), 1.0, cv::THRESH_BINARY_INV);
    const cv::Mat extra = RandomBlobMask(rows, cols, seed + 17);
    const float value = rng.uniform(0, 2) ? 3.0f : 0.0f;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            if (extra.at<float>(y, x) == 1.0f && level.at<float>(y, x) == 0.0f)
                level.at<float>(y, x) = value;
    return level;
}

// A small level mask of scattered values: open, closed and claimed pixels mixed at random, so
// that rims are ragged, touch the border and come with skeletons that do not enclose the basin.
cv::Mat ScatteredLevelMask(unsigned seed) {
    cv::RNG rng(seed);
    const int rows = rng.uniform(3, 16);
    const int cols = rng.uniform(3, 16);
    cv::Mat level(rows, cols, CV_32F);
    for (float& v : cv::Mat_<float>(level)) {
        const int r = rng.uniform(0, 10);
        v = r < 4 ? 1.0f : (r < 8 ? 0.0f : 3.0f);
    }
    return level;
}

// The product's level analysis on whole matrices: one level, or one basin, on a fresh analyser.
void AnalyseLevel(cv::Mat& levelMask, cv::Mat& marks, float sizeScale, float areaFactor) {
    LevelAnalyser(levelMask, marks, sizeScale, areaFactor).AnalyseAll();
}

void AnalyseBasin(cv::Mat& levelMask, const Basin& basin, cv::Mat& marks, float sizeScale) {
    LevelAnalyser(levelMask, marks, sizeScale, 1.0f).AnalyseBasin(basin);
}

}  // namespace

TEST(ClearBorderRegions, SingleRowIsClearedEntirely) {
    cv::Mat row = Mat(1, 5, {1, 0, 2, 2, 0.5});
    reference::ClearBorderRegions(row);
    EXPECT_EQ(cv::countNonZero(row), 0);
}

TEST(ClearBorderRegions, SingleColumnAndSinglePixel) {
    cv::Mat column = Mat(4, 1, {0, 1, 1, 0});
    reference::ClearBorderRegions(column);
    EXPECT_EQ(cv::countNonZero(column), 0);
    cv::Mat pixel = Mat(1, 1, {1});
    reference::ClearBorderRegions(pixel);
    EXPECT_EQ(pixel.at<float>(0, 0), 0.0f);
    cv::Mat empty(0, 0, CV_32F);
    reference::ClearBorderRegions(empty);
}

TEST(ClearBorderRegions, KeepsRegionsAwayFromTheBorderAndDiagonalContacts) {
    cv::Mat m = Mat(5, 5, {1, 0, 0, 0, 0,  //
                           0, 1, 0, 0, 0,  //
                           0, 0, 0, 1, 0,  //
                           0, 1, 1, 1, 0,  //
                           0, 0, 0, 0, 1});
    reference::ClearBorderRegions(m);
    // The centre pixel (1, 1) touches the cleared corner only diagonally; the tolerance of 0.1
    // does not join regions of different value.
    const cv::Mat expected = Mat(5, 5, {0, 0, 0, 0, 0,  //
                                        0, 1, 0, 0, 0,  //
                                        0, 0, 0, 1, 0,  //
                                        0, 1, 1, 1, 0,  //
                                        0, 0, 0, 0, 0});
    EXPECT_TRUE(MatsIdentical(m, expected));
}

TEST(FillHoles, FillsEnclosedBackgroundAndThresholdsTheInput) {
    cv::Mat m = Mat(5, 6, {0, 0.7, 0.7, 0.7, 0, 0,  //
                           0, 0.7, 0,   0.7, 0, 0,  //
                           0, 0.7, 0.7, 0.7, 0, 0,  //
                           0, 0,   0,   0,   1, 0,  //
                           0, 0,   0,   1,   0, 1});
    const cv::Mat filled = FillHoles(m);
    EXPECT_EQ(filled.at<float>(1, 2), 1.0f);
    EXPECT_EQ(m.at<float>(1, 2), 0.0f);
    EXPECT_EQ(m.at<float>(0, 1), 1.0f);  // thresholded in place
    // The pixel at (4, 4) is enclosed only diagonally and is 4-connected to the border.
    EXPECT_EQ(filled.at<float>(4, 4), 0.0f);
    EXPECT_EQ(cv::countNonZero(filled), 12);
}

TEST(ReopenAtSpurEnds, DiameterBelowOneDoesNothing) {
    cv::Mat level(5, 5, CV_32F, cv::Scalar(3.0));
    cv::Mat spurEnds = cv::Mat::zeros(5, 5, CV_32F);
    spurEnds.at<float>(2, 2) = 1.0f;
    reference::ReopenAtSpurEnds(level, spurEnds, 0);
    EXPECT_EQ(cv::countNonZero(level != 3.0f), 0);
    EXPECT_EQ(cv::countNonZero(spurEnds), 1);
}

TEST(ReopenAtSpurEnds, ReopensOnlyClaimedRimInsideTheDisc) {
    cv::Mat level(7, 7, CV_32F, cv::Scalar(3.0));
    level.at<float>(3, 4) = 2.0f;
    cv::Mat spurEnds = cv::Mat::zeros(7, 7, CV_32F);
    spurEnds.at<float>(3, 3) = 1.0f;
    reference::ReopenAtSpurEnds(level, spurEnds, 5);
    // The 5 x 5 ellipse: the corners of its box stay claimed, the basin pixel keeps its 2.
    EXPECT_EQ(level.at<float>(3, 3), 0.0f);
    EXPECT_EQ(level.at<float>(1, 3), 0.0f);
    EXPECT_EQ(level.at<float>(1, 1), 3.0f);
    EXPECT_EQ(level.at<float>(3, 4), 2.0f);
    EXPECT_EQ(level.at<float>(0, 3), 3.0f);
}

TEST(AnalyseLevel, AreaBoundsAreInclusive) {
    // s * areaFactor = 0.05: minimum 5, maximum 2500 pixels. Regions of 5, 2501 and 4 pixels in
    // raster order of their first pixels.
    cv::Mat level = cv::Mat::zeros(60, 60, CV_32F);
    level(cv::Rect(7, 1, 5, 1)).setTo(1.0);
    level(cv::Rect(0, 5, 50, 50)).setTo(1.0);
    level.at<float>(4, 0) = 1.0f;
    level(cv::Rect(53, 58, 4, 1)).setTo(1.0);
    cv::Mat marks = cv::Mat::zeros(level.size(), CV_32F);
    AnalyseLevel(level, marks, 0.05f, 1.0f);
    EXPECT_EQ(level.at<float>(1, 7), 2.0f);  // 5 pixels: a basin
    EXPECT_EQ(marks.at<float>(1, 8), 2.0f);
    EXPECT_EQ(level.at<float>(30, 30), 1.0f);  // 2501 pixels: stays open
    EXPECT_EQ(marks.at<float>(30, 30), 0.0f);
    // 4 pixels: closed, after the basin above has claimed the closed area around it as rim.
    EXPECT_EQ(level.at<float>(58, 53), 0.0f);
    EXPECT_EQ(level.at<float>(57, 53), 3.0f);
}

TEST(AnalyseLevel, RegionOfMaximumAreaIsABasin) {
    cv::Mat level = cv::Mat::zeros(60, 60, CV_32F);
    level(cv::Rect(5, 5, 50, 50)).setTo(1.0);
    cv::Mat marks = cv::Mat::zeros(level.size(), CV_32F);
    AnalyseLevel(level, marks, 0.05f, 1.0f);
    EXPECT_EQ(level.at<float>(30, 30), 2.0f);
    EXPECT_EQ(marks.at<float>(30, 30), 2.0f);
}

TEST(AnalyseLevel, NoRegionIsClosedWhenTheMinimumIsZero) {
    cv::Mat level = cv::Mat::zeros(30, 30, CV_32F);
    level.at<float>(10, 10) = 1.0f;
    cv::Mat marks = cv::Mat::zeros(level.size(), CV_32F);
    AnalyseLevel(level, marks, 0.005f, 1.0f);  // bounds 0 and 250
    EXPECT_EQ(level.at<float>(10, 10), 2.0f);
    EXPECT_EQ(marks.at<float>(10, 10), 2.0f);
    EXPECT_EQ(marks.at<float>(9, 9), 3.0f);
}

TEST(ExtractRim, JoinsAnEarlierRimOnlyThroughARingPixel) {
    // The basin's ring touches the bright area on the left; the old rim (3) on the right is
    // 8-connected to the ring pixel at column 4, so it joins the new rim as one claimed area.
    cv::Mat level = Mat(5, 7, {0, 0, 0, 0, 3, 3, 1,  //
                               0, 2, 2, 2, 3, 3, 1,  //
                               0, 2, 2, 2, 0, 1, 1,  //
                               0, 0, 0, 0, 0, 1, 1,  //
                               1, 1, 1, 1, 1, 1, 1});
    const cv::Mat rim = reference::ExtractRim(level, Basin{6, cv::Point(1, 1)});
    const cv::Mat expectedLevel = Mat(5, 7, {3, 3, 3, 3, 3, 3, 1,  //
                                             3, 2, 2, 2, 3, 3, 1,  //
                                             3, 2, 2, 2, 3, 1, 1,  //
                                             3, 3, 3, 3, 3, 1, 1,  //
                                             1, 1, 1, 1, 1, 1, 1});
    EXPECT_TRUE(MatsIdentical(level, expectedLevel));
    cv::Mat expectedRim;
    cv::compare(expectedLevel, 3.0, expectedRim, cv::CMP_EQ);
    expectedRim.convertTo(expectedRim, CV_32F, 1.0 / 255.0);
    EXPECT_TRUE(MatsIdentical(rim, expectedRim));
}

TEST(MarkInterior, FillsHolesAndRingOverwritesEarlierInterior) {
    cv::Mat skeleton = cv::Mat::zeros(9, 9, CV_32F);
    cv::rectangle(skeleton, cv::Rect(2, 2, 5, 5), cv::Scalar(1.0));
    skeleton.at<float>(4, 4) = 1.0f;  // an isolated skeleton pixel: a hole of the region
    cv::Mat marks = cv::Mat::zeros(9, 9, CV_32F);
    marks.at<float>(2, 4) = 2.0f;  // an earlier interior under the ring
    marks.at<float>(3, 5) = 3.0f;  // an earlier ring inside
    MarkInterior(skeleton, marks, Basin{8, cv::Point(3, 3)});
    EXPECT_EQ(marks.at<float>(3, 3), 2.0f);
    EXPECT_EQ(marks.at<float>(4, 4), 2.0f);
    EXPECT_EQ(marks.at<float>(3, 5), 3.0f);
    EXPECT_EQ(marks.at<float>(2, 4), 3.0f);
    EXPECT_EQ(marks.at<float>(2, 2), 3.0f);  // diagonal neighbours belong to the ring
    EXPECT_EQ(marks.at<float>(1, 1), 0.0f);
    EXPECT_EQ(cv::countNonZero(marks == 2.0f), 8);
    EXPECT_EQ(cv::countNonZero(marks == 3.0f), 17);
}

// The optimised basin analysis (bounding boxes, stamped discs) against the plain one.
struct BasinCase {
    int rows, cols;  // 0: scattered masks of random size
    float s;
    unsigned seeds;
    const char* name;
};

class BasinMatchesPlainVersion : public ::testing::TestWithParam<BasinCase> {};

TEST_P(BasinMatchesPlainVersion, OnRandomLevelMasks) {
    const BasinCase c = GetParam();
    int analysed = 0;
    for (unsigned seed = 1; seed <= c.seeds; ++seed) {
        cv::Mat level = c.rows ? RandomLevelMask(c.rows, c.cols, seed * 31u + c.rows)
                               : ScatteredLevelMask(seed);
        cv::Mat marks = cv::Mat::zeros(level.size(), CV_32F);
        marks.setTo(2.0, RandomBlobMask(level.rows, level.cols, seed) == 1.0f);
        // Take the first open region as the basin.
        cv::Point seedPoint(-1, -1);
        for (int i = 0; i < level.rows * level.cols && seedPoint.x < 0; ++i)
            if (level.at<float>(i / level.cols, i % level.cols) == 1.0f)
                seedPoint = {i % level.cols, i / level.cols};
        if (seedPoint.x < 0) continue;
        const int area = reference::Fill4(level, seedPoint, 2.0f);
        const Basin basin{area, seedPoint};
        cv::Mat level2 = level.clone(), marks2 = marks.clone();
        AnalyseBasin(level, basin, marks, c.s);
        reference::AnalyseBasin(level2, basin, marks2, c.s);
        ASSERT_TRUE(MatsIdentical(level, level2)) << "seed " << seed;
        ASSERT_TRUE(MatsIdentical(marks, marks2)) << "seed " << seed;
        ++analysed;
    }
    EXPECT_GT(analysed, static_cast<int>(c.seeds) / 2);
}

INSTANTIATE_TEST_SUITE_P(Candidates, BasinMatchesPlainVersion,
                         ::testing::Values(BasinCase{40, 40, 1.0f, 40, "square"},
                                           BasinCase{24, 70, 0.2f, 40, "short_spur_bound"},
                                           BasinCase{64, 48, 0.05f, 40, "every_spur_long"},
                                           BasinCase{2, 30, 1.0f, 40, "two_rows"},
                                           BasinCase{30, 1, 1.0f, 40, "single_column"},
                                           BasinCase{0, 0, 0.05f, 3000, "scattered"}),
                         [](const ::testing::TestParamInfo<BasinCase>& info) {
                             return info.param.name;
                         });

TEST(AnalyseLevel, MatchesPlainVersionOnRandomLevelMasks) {
    for (unsigned seed = 1; seed <= 15; ++seed) {
        cv::Mat level = RandomLevelMask(48, 56, seed);
        cv::Mat marks = cv::Mat::zeros(level.size(), CV_32F);
        cv::Mat level2 = level.clone(), marks2 = marks.clone();
        const float s = 0.02f * static_cast<float>(1 + seed % 5);
        AnalyseLevel(level, marks, s, 0.5f);
        reference::AnalyseLevel(level2, marks2, s, 0.5f);
        ASSERT_TRUE(MatsIdentical(level, level2)) << "seed " << seed;
        ASSERT_TRUE(MatsIdentical(marks, marks2)) << "seed " << seed;
    }
}
