#include "candidates/detect_candidates.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "candidates/mats_identical.h"
#include "candidates/random_images.h"
#include "candidates/reference.h"

using namespace Velmora;

namespace {

struct Detection {
    cv::Mat marks, levelMask;
    std::string trace;
};

// Starts from zeroed marks and its own trace stream, so the results of separate runs can be
// compared directly.
Detection Detect(const cv::Mat& P, float s, float areaFactor) {
    Detection d;
    d.marks = cv::Mat::zeros(P.size(), CV_32F);
    std::ostringstream trace;
    d.levelMask = DetectCandidates(P, d.marks, s, areaFactor, trace);
    d.trace = trace.str();
    return d;
}

}  // namespace

TEST(EstimatePercentile, ValuesAboveOneFallBackToPointThree) {
    const cv::Mat image(4, 5, CV_32F, cv::Scalar(1.5));
    EXPECT_EQ(EstimatePercentile(image, 97.5f), 0.3f);
}

TEST(EstimatePercentile, ConstantImageGivesUpperEdgeOfItsInterval) {
    for (float v : {0.0f, 0.25f, 0.7f, 65534.5f / 65536.0f}) {
        const cv::Mat image(3, 7, CV_32F, cv::Scalar(v));
        // 0.25 falls into interval 16384 of 65536, whose upper edge is 16385 / 65536; the last
        // value of the list falls into interval 65534 and gives 65535 / 65536, still below 1.
        const float expected =
            (static_cast<float>(static_cast<int>(v * 65536.0f)) + 1.0f) / 65536.0f;
        EXPECT_EQ(EstimatePercentile(image, 97.5f), expected) << v;
    }
}

TEST(EstimatePercentile, EmptyImageGivesZero) {
    EXPECT_EQ(EstimatePercentile(cv::Mat(0, 0, CV_32F), 97.5f), 0.0f);
}

TEST(EstimatePercentile, RunningCountReachesTheTarget) {
    // 40 pixels: target floor(40 * 0.975) = 39; the 39th value in increasing order is 0.5.
    cv::Mat image(5, 8, CV_32F, cv::Scalar(0.25));
    image.at<float>(0, 0) = 0.9f;
    for (int x = 0; x < 8; ++x) image.at<float>(4, x) = 0.5f;
    image.at<float>(4, 7) = -3.0f;  // counts as 0
    // In increasing order there are one 0, thirty-one 0.25s, seven 0.5s and one 0.9, so the
    // running count goes 1, 32, 39, 40. It reaches 39 at 0.5; the 10 % target of 4 is already
    // reached at 0.25.
    EXPECT_EQ(EstimatePercentile(image, 97.5f), (32768.0f + 1.0f) / 65536.0f);
    EXPECT_EQ(EstimatePercentile(image, 10.0f), (16384.0f + 1.0f) / 65536.0f);
}

TEST(GrowRegion, ReachesEightConnectedOpenPixelsAtOrAboveTheLevel) {
    const cv::Mat image = (cv::Mat_<float>(3, 5) << 0.5, 0.1, 0.4, 0.6, 0.9,  //
                           0.1, 0.5, 0.1, 0.1, 0.5,                           //
                           0.9, 0.1, 0.5, 0.5, 0.1);
    cv::Mat level = (cv::Mat_<float>(3, 5) << 1, 1, 1, 1, 1,  //
                     1, 1, 1, 1, 1,                           //
                     1, 1, 1, 3, 1);
    // Growth runs diagonally from (0, 0) over (1, 1) to (2, 2), writing 0 at each pixel it takes.
    // The 0.5 at x 4, y 1 qualifies by value but stays open, since the way to it leads through the
    // claimed pixel at (3, 2).
    reference::GrowRegion(level, image, cv::Point(0, 0), 0.5f, 0.0f);
    // The 0.4 stops the growth, the claimed rim (3) is not open, the 0.9 at the bottom left is
    // only reached through the 0.5 in the centre.
    const cv::Mat expected = (cv::Mat_<float>(3, 5) << 0, 1, 1, 1, 1,  //
                              1, 0, 1, 1, 1,                           //
                              0, 1, 0, 3, 1);
    EXPECT_TRUE(MatsIdentical(level, expected));
}

TEST(DetectCandidates, TraceListsEveryLevelAndThePercentile) {
    const cv::Mat P(6, 6, CV_32F, cv::Scalar(0.2));
    const Detection d = Detect(P, 1.0f, 1.0f);
    // The levels are those of repeated single-precision steps of -0.005, both loops strict.
    const float p = EstimatePercentile(P, 97.5f);
    std::ostringstream expected;
    // The step is added to a running float, as the descent does; computing 1 - k * 0.005 instead
    // could round differently and print other digits.
    for (float t = 1.0f; t > p; t += -0.005f) expected << t << '\n';
    expected << "thresh" << p << '\n';
    for (float t = p; t > 0.05f; t += -0.005f) expected << t << '\n';
    EXPECT_EQ(d.trace, expected.str());
    EXPECT_EQ(d.trace.substr(0, 13), "1\n0.995\n0.99\n");
    // 0.2 * 65536 is 13107.2, so the percentile is 13108 / 65536 = 0.200012. It appears twice:
    // after thresh and as the first level of the second loop.
    EXPECT_NE(d.trace.find("\nthresh0.200012\n0.200012\n0.195012\n"), std::string::npos);
    EXPECT_EQ(d.trace.substr(d.trace.size() - 10), "0.0500122\n");  // above 0.05 by rounding
}

TEST(DetectCandidates, TraceIgnoresTheCallersNumberFormat) {
    const cv::Mat P(4, 4, CV_32F, cv::Scalar(0.5));
    std::ostringstream plain, fixed;
    fixed << std::fixed;
    fixed.precision(2);
    cv::Mat marks = cv::Mat::zeros(P.size(), CV_32F);
    DetectCandidates(P, marks, 1.0f, 1.0f, plain);
    // The descent writes into the caller's marks; zeroing them gives the second run the same start
    // as the first.
    marks.setTo(0.0);
    DetectCandidates(P, marks, 1.0f, 1.0f, fixed);
    EXPECT_EQ(fixed.str(), plain.str());
    EXPECT_TRUE(fixed.flags() & std::ios_base::fixed);
    EXPECT_EQ(fixed.precision(), 2);
}

TEST(DetectCandidates, ValuesAboveOneFindNothing) {
    // The percentile of such an image falls back to 0.3, so levels of both phases still run, but
    // no pixel lies below any of them.
    const cv::Mat P(8, 9, CV_32F, cv::Scalar(1.25));
    const Detection d = Detect(P, 1.0f, 1.0f);
    EXPECT_EQ(cv::countNonZero(d.marks), 0);
    EXPECT_EQ(cv::countNonZero(d.levelMask), 0);
}

TEST(DetectCandidates, PercentileAtOrBelowPointZeroFiveSkipsTheGrowthLevels) {
    // 0.01 * 65536 is 655.36, so the percentile is 656 / 65536 = 0.0100098, already below the 0.05
    // at which the second loop ends.
    const cv::Mat P(5, 5, CV_32F, cv::Scalar(0.01));
    const Detection d = Detect(P, 1.0f, 1.0f);
    // The last line is the percentile itself: no level of the second phase follows.
    EXPECT_EQ(d.trace.substr(d.trace.rfind('\n', d.trace.size() - 2) + 1), "thresh0.0100098\n");
}

TEST(DetectCandidates, RingAroundDarkDiscIsACandidate) {
    // A bright ring of radius 12 around a dark disc on a dim background: the disc becomes a
    // candidate interior surrounded by a separating ring.
    // The area bounds 4 to 2000 pixels make the outside too large to be a basin, and the ring
    // covers less than 2.5 % of the image, so the first phase descends below its value.
    cv::Mat P(96, 96, CV_32F, cv::Scalar(0.02));
    cv::circle(P, cv::Point(48, 48), 12, cv::Scalar(0.9), 2);
    const Detection d = Detect(P, 0.04f, 1.0f);
    EXPECT_EQ(d.marks.at<float>(48, 48), 2.0f);
    // x 38 is ten pixels left of the centre, just inside the ring's stroke, so the interior has to
    // reach nearly to the rim.
    EXPECT_EQ(d.marks.at<float>(48, 38), 2.0f);
    EXPECT_EQ(d.marks.at<float>(2, 2), 0.0f);
    // Every separating pixel must have an interior pixel next to it; the count keeps this check
    // from passing on marks that hold no ring at all.
    int ring = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) {
            if (d.marks.at<float>(y, x) != 3.0f) continue;
            ++ring;
            bool touchesInterior = false;
            for (float v : NeighbourValues(d.marks, x, y)) touchesInterior |= v == 2.0f;
            EXPECT_TRUE(touchesInterior) << x << ", " << y;
        }
    EXPECT_GT(ring, 0);
}

TEST(DetectCandidates, EmptyAndSinglePixelImages) {
    const Detection none = Detect(cv::Mat(0, 0, CV_32F), 1.0f, 1.0f);
    EXPECT_TRUE(none.levelMask.empty());
    EXPECT_EQ(none.trace.substr(0, 2), "1\n");  // the percentile of no pixels is 0
    // One pixel: a region of area 1, below the minimum of 100, closed at the first level.
    const Detection one = Detect(cv::Mat(1, 1, CV_32F, cv::Scalar(0.5)), 1.0f, 1.0f);
    EXPECT_EQ(one.marks.at<float>(0, 0), 0.0f);
    EXPECT_EQ(one.levelMask.at<float>(0, 0), 0.0f);
}

TEST(DetectCandidates, CallsLevelDoneAfterEveryLevel) {
    const cv::Mat P(6, 6, CV_32F, cv::Scalar(0.2));
    cv::Mat marks = cv::Mat::zeros(P.size(), CV_32F);
    int calls = 0;
    std::ostringstream trace;
    DetectCandidates(P, marks, 1.0f, 1.0f, trace, [&] { ++calls; });
    const std::string lines = trace.str();
    const auto levels = std::count(lines.begin(), lines.end(), '\n') - 1;  // minus "thresh"
    EXPECT_EQ(calls, levels);
}

TEST(DetectCandidates, AThrowingLevelDoneStopsTheDescentAtOnce) {
    const cv::Mat P = RandomEdgeMap(30, 30, 3);
    cv::Mat marks = cv::Mat::zeros(P.size(), CV_32F);
    int calls = 0;
    std::ostringstream trace;
    struct Stop {};
    EXPECT_THROW(DetectCandidates(P, marks, 0.1f, 1.0f, trace,
                                  [&] {
                                      if (++calls == 3) throw Stop{};
                                  }),
                 Stop);
    // The exception leaves DetectCandidates unchanged, and no further level starts: a fourth would
    // have added a trace line.
    EXPECT_EQ(calls, 3);
    const std::string lines = trace.str();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3);  // three levels, no "thresh"
}

TEST(DetectCandidates, AcceptsMatricesWithGapsBetweenRows) {
    const cv::Mat big = RandomEdgeMap(40, 50, 7);
    // P is a window of big, so its rows start 50 floats apart but are only 41 wide; code that
    // treated the matrix as one block would read pixels outside the window.
    const cv::Mat P = big(cv::Rect(3, 2, 41, 35));
    cv::Mat marksBig = cv::Mat::zeros(40, 50, CV_32F);
    cv::Mat marks = marksBig(cv::Rect(3, 2, 41, 35));
    std::ostringstream trace;
    const cv::Mat level = DetectCandidates(P, marks, 0.1f, 1.0f, trace);
    const Detection expected = Detect(P.clone(), 0.1f, 1.0f);
    EXPECT_TRUE(MatsIdentical(marks, expected.marks));
    EXPECT_TRUE(MatsIdentical(level, expected.levelMask));
    // marks shares its pixels with marksBig, so equal counts mean that no mark was written outside
    // the window.
    EXPECT_EQ(cv::countNonZero(marksBig), cv::countNonZero(marks));
}

TEST(DetectCandidates, SameResultOnSeveralThreadsAtOnce) {
    std::vector<cv::Mat> images;
    for (unsigned seed = 0; seed < 4; ++seed) images.push_back(RandomEdgeMap(48, 48, 100 + seed));
    std::vector<Detection> alone;
    for (const cv::Mat& P : images) alone.push_back(Detect(P, 0.1f, 1.0f));
    // Sized in advance so that each thread assigns its own element and the vector never
    // reallocates under them. k is captured by value because the loop goes on changing it, and all
    // joins come before the results are read.
    std::vector<Detection> together(images.size());
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < images.size(); ++k)
        threads.emplace_back([&, k] { together[k] = Detect(images[k], 0.1f, 1.0f); });
    for (std::thread& t : threads) t.join();
    for (std::size_t k = 0; k < images.size(); ++k) {
        EXPECT_TRUE(MatsIdentical(together[k].marks, alone[k].marks)) << k;
        EXPECT_EQ(together[k].trace, alone[k].trace) << k;
    }
}

// The optimised descent against the plain one, level by level, on random edge maps.
struct DescentCase {
    int rows, cols;
    // The area bounds are 100 and 50000 times s * areaFactor. With 0.04 a basin has 4 to 2000
    // pixels, fewer than the 2304 of a 48 x 48 image; with 0.1 the maximum of 5000 exceeds the
    // 1024 of a 32 x 32 image, so the whole image can be one basin.
    float s, areaFactor;
    bool noise;  // smooth noise instead of vesicle edge maps
    unsigned seeds;
    const char* name;
};

class DescentMatchesPlainVersion : public ::testing::TestWithParam<DescentCase> {};

TEST_P(DescentMatchesPlainVersion, OnRandomEdgeMaps) {
    const DescentCase c = GetParam();
    for (unsigned seed = 1; seed <= c.seeds; ++seed) {
        // Derived from the seed and the row count alone, so a failure can be repeated from the
        // seed in its message: seed 1 with 48 rows gives 7967.
        const unsigned imageSeed = seed * 7919u + c.rows;
        const cv::Mat P = c.noise ? RandomNoiseField(c.rows, c.cols, imageSeed)
                                  : RandomEdgeMap(c.rows, c.cols, imageSeed);
        const Detection fast = Detect(P, c.s, c.areaFactor);
        cv::Mat marks = cv::Mat::zeros(P.size(), CV_32F);
        std::ostringstream trace;
        const cv::Mat level = reference::DetectCandidates(P, marks, c.s, c.areaFactor, trace);
        ASSERT_TRUE(MatsIdentical(fast.marks, marks)) << "seed " << seed;
        ASSERT_TRUE(MatsIdentical(fast.levelMask, level)) << "seed " << seed;
        ASSERT_EQ(fast.trace, trace.str()) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Candidates, DescentMatchesPlainVersion,
    // Maximum areas below the image size keep the whole image from being one basin.
    ::testing::Values(DescentCase{48, 48, 0.04f, 1.0f, false, 8, "vesicles_no_spur_bound"},
                      DescentCase{64, 64, 0.2f, 0.2f, false, 6, "vesicles_spur_bound_3"},
                      DescentCase{56, 64, 0.4f, 0.08f, true, 6, "noise_spur_bound_6"},
                      DescentCase{40, 64, 0.02f, 1.0f, true, 6, "noise_minimum_2"},
                      DescentCase{96, 96, 0.1f, 1.0f, true, 4, "noise_larger_image"},
                      // The smallest fields found on which a basin's claims make rim in the
                      // mask beyond what they fill in the analysis's working copy and a later
                      // basin reads it: a copy restored from the filled pixels alone passes
                      // every other case here.
                      DescentCase{128, 128, 0.1f, 1.0f, true, 2, "noise_128"},
                      DescentCase{32, 32, 0.1f, 1.0f, false, 4, "whole_image_basin"},
                      DescentCase{1, 40, 0.05f, 1.0f, true, 3, "single_row"},
                      DescentCase{40, 1, 0.05f, 1.0f, true, 3, "single_column"}),
    [](const ::testing::TestParamInfo<DescentCase>& info) { return info.param.name; });
