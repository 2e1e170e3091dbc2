/*
 * Checks the dome extraction and the cluster separation built for touching objects, first on small
 * reliefs worked out by hand and then on random ones. The random reliefs go through both HDomes
 * and a plain raster version, and the two results must agree exactly. That comparison rests on the
 * reference helpers, so MaxValue and MatsEqual have tests of their own. SeparateClusters is run on
 * masks of drawn discs, and its result is judged by the number of connected seed areas and where
 * they lie.
 */
#include "detection/cluster_separation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "detection/reference.h"

namespace Velmora {
namespace {

// Sets each pixel whose distance to some centre is at most r, so overlapping discs merge into one
// blob. For r = 20 and centre (50, 50), row 50 is filled from x = 30 to x = 70. Only pixels of the
// image are visited, so a disc reaching over the edge is simply cut off.
cv::Mat DrawDiscs(cv::Size size, const std::vector<cv::Point2d>& centres, double r) {
    cv::Mat F = cv::Mat::zeros(size, CV_8U);
    for (int y = 0; y < F.rows; ++y)
        for (int x = 0; x < F.cols; ++x)
            for (const cv::Point2d& c : centres)
                if ((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) <= r * r) F.at<uchar>(y, x) = 255;
    return F;
}

// Areas touching only at a corner count as one, because the labelling uses 8 neighbours.
// connectedComponents counts the background as a component too, hence the subtraction; a mask
// without seeds gives 1 - 1 = 0.
int CountSeedAreas(const cv::Mat& S) {
    cv::Mat mask = S > 0.0f, cc;
    return cv::connectedComponents(mask, cc, 8) - 1;
}

// The search begins at -1e7, which is therefore the result for an empty list and also the lowest
// result possible: with -2e7 and -3e7 neither value exceeds the start.
TEST(MaxValue, StartsFromMinusTenMillion) {
    EXPECT_EQ(reference::MaxValue({}), -1e7f);
    const std::vector<float> values = {-2147483648.0f, 5.0f, 2.0f};
    EXPECT_EQ(reference::MaxValue(values), 5.0f);
    const std::vector<float> allLow = {-2e7f, -3e7f};
    EXPECT_EQ(reference::MaxValue(allLow), -1e7f);
}

TEST(MatsEqual, ExactElementwiseComparison) {
    cv::Mat A = (cv::Mat_<float>(2, 3) << 1, 2, 3, 4, 5, 6);
    EXPECT_TRUE(reference::MatsEqual(A, A));
    cv::Mat B = A.clone();
    EXPECT_TRUE(reference::MatsEqual(A, B));
    // The next float above 6 is the smallest possible difference, so a comparison with a tolerance
    // would fail here.
    B.at<float>(1, 2) = std::nextafter(6.0f, 7.0f);
    EXPECT_FALSE(reference::MatsEqual(A, B));

    // A NaN differs from itself, so even a matrix compared with itself must be unequal. This rules
    // out a shortcut that only looks at whether both share the same data.
    cv::Mat N = A.clone();
    N.at<float>(0, 0) = std::nanf("");
    EXPECT_FALSE(reference::MatsEqual(N, N));

    EXPECT_TRUE(reference::MatsEqual(cv::Mat(), cv::Mat()));
    // The same six values in 3 rows of 2 are not equal to 2 rows of 3: the shape counts as well.
    EXPECT_FALSE(reference::MatsEqual(A, A.reshape(1, 3)));
}

TEST(HDomes, OuterRowsAndColumnsBecomeZero) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(0.0f, 10.0f);
    cv::Mat D(9, 12, CV_32F);
    for (int y = 0; y < D.rows; ++y)
        for (int x = 0; x < D.cols; ++x) D.at<float>(y, x) = value(rng);
    HDomes(D);
    for (int x = 0; x < D.cols; ++x) {
        EXPECT_EQ(D.at<float>(0, x), 0.0f);
        EXPECT_EQ(D.at<float>(D.rows - 1, x), 0.0f);
    }
    for (int y = 0; y < D.rows; ++y) {
        EXPECT_EQ(D.at<float>(y, 0), 0.0f);
        EXPECT_EQ(D.at<float>(y, D.cols - 1), 0.0f);
    }
}

TEST(HDomes, SinglePeakKeepsItsTopThreeHigh) {
    cv::Mat D = cv::Mat::zeros(7, 7, CV_32F);
    D.at<float>(3, 3) = 5.0f;
    // Lowering this pixel by 3 and clamping at 0 would leave 0, and its dome would be 2.5 high.
    // The level 2 of the lowered peak spreads to it instead, which leaves 0.5.
    D.at<float>(3, 4) = 2.5f;
    HDomes(D);
    EXPECT_EQ(D.at<float>(3, 3), 3.0f);  // 5 - max(5 - 3, 0)
    EXPECT_EQ(D.at<float>(3, 4), 0.5f);  // 2.5 - 2, reached from the peak
    EXPECT_EQ(cv::countNonZero(D), 2);
}

// Distance maps of random blobs and random non-negative reliefs with plateaus, of many shapes
// including single rows and columns: the fast reconstruction must equal the raster passes.
TEST(HDomes, EqualsRasterPassesOnRandomInputs) {
    // The fixed seed repeats the same sequence of trials, so the trial number in a failure message
    // is enough to find the input again.
    std::mt19937 rng(20240611);
    for (int trial = 0; trial < 300; ++trial) {
        const int rows = 1 + static_cast<int>(rng() % 48);
        const int cols = 1 + static_cast<int>(rng() % 48);
        cv::Mat D(rows, cols, CV_32F);
        if (trial % 2 == 0) {
            cv::Mat F = cv::Mat::zeros(rows, cols, CV_8U);
            const int blobs = 1 + static_cast<int>(rng() % 6);
            for (int b = 0; b < blobs; ++b) {
                const cv::Point c(static_cast<int>(rng() % cols), static_cast<int>(rng() % rows));
                const cv::Size axes(1 + static_cast<int>(rng() % 15),
                                    1 + static_cast<int>(rng() % 15));
                cv::ellipse(F, c, axes, static_cast<double>(rng() % 180), 0, 360, 255, cv::FILLED);
            }
            cv::distanceTransform(F, D, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
        } else {
            // Multiples of 0.5 from 0 to 11.5 are exact in a float, so equal neighbours form true
            // plateaus.
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < cols; ++x)
                    D.at<float>(y, x) = static_cast<float>(rng() % 24) * 0.5f;
        }
        // Both functions overwrite their argument, so each needs its own copy of the relief.
        cv::Mat fast = D.clone(), plain = D.clone();
        HDomes(fast);
        reference::HDomesRasterPasses(plain);
        ASSERT_TRUE(reference::MatsEqual(fast, plain))
            << "trial " << trial << ", " << rows << " x " << cols;
    }
}

TEST(SeparateClusters, EmptyMaskGivesNoSeed) {
    const cv::Mat S = SeparateClusters(cv::Mat::zeros(40, 50, CV_8U), 1.0f);
    ASSERT_EQ(S.size(), cv::Size(50, 40));
    ASSERT_EQ(S.type(), CV_32F);
    EXPECT_EQ(cv::countNonZero(S), 0);
}

TEST(SeparateClusters, SingleDiscGivesOneSeedAtItsCentre) {
    const cv::Mat F = DrawDiscs({100, 100}, {{50, 50}}, 20);
    const cv::Mat S = SeparateClusters(F, 1.0f);
    EXPECT_EQ(CountSeedAreas(S), 1);
    EXPECT_EQ(S.at<float>(50, 50), 1.0f);
    // Only 0 and 1, and only inside the disc.
    EXPECT_EQ(cv::countNonZero(S == 1.0f) + cv::countNonZero(S == 0.0f), S.rows * S.cols);
    EXPECT_EQ(cv::countNonZero((S > 0.0f) & (F == 0)), 0);
}

struct TwoDiscCase {
    std::string name;
    double distance;
    int seeds;
    friend void PrintTo(const TwoDiscCase& c, std::ostream* os) { *os << c.name; }
};

class SeparateTwoDiscs : public ::testing::TestWithParam<TwoDiscCase> {};

// At a distance of 36 the centres are at x = 42 and 78, and the neck's half height is sqrt(400 -
// 324) = 8.7 against a radius of 20, so two seeds are expected. At a distance of 6 it is sqrt(400
// - 9) = 19.8, hardly a neck at all, and the blob must stay whole.
TEST_P(SeparateTwoDiscs, SeedCountFollowsTheNeck) {
    const double d = GetParam().distance;
    const cv::Mat F = DrawDiscs({120, 80}, {{60 - d / 2, 40}, {60 + d / 2, 40}}, 20);
    EXPECT_EQ(CountSeedAreas(SeparateClusters(F, 1.0f)), GetParam().seeds);
}

INSTANTIATE_TEST_SUITE_P(Discs, SeparateTwoDiscs,
                         ::testing::Values(TwoDiscCase{"narrow_neck_36px", 36, 2},
                                           TwoDiscCase{"nearly_coincident_6px", 6, 1}),
                         [](const auto& info) { return info.param.name; });

// The centre at y = 0 leaves half a disc whose deepest pixel lies in the outermost row. A mask
// that is not empty may thus yield no seed.
TEST(SeparateClusters, BlobWithItsMaximumOnTheBorderGetsNoSeed) {
    const cv::Mat F = DrawDiscs({100, 100}, {{50, 0}}, 20);
    EXPECT_EQ(cv::countNonZero(SeparateClusters(F, 1.0f)), 0);
}

}  // namespace
}  // namespace Velmora
