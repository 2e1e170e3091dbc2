#include "candidates/skeleton.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <string>

#include "candidates/component_list.h"
#include "candidates/random_images.h"
#include "candidates/reference.h"

using namespace Velmora;

namespace {

int CountComponents(const cv::Mat& binary) {
    cv::Mat mask = binary.clone();
    ComponentList list;
    list.LabelComponents(mask);
    return static_cast<int>(list.components.size());
}

// A random rim-like image: blobs, rings and strokes, some touching the border.
cv::Mat RandomRim(unsigned seed) {
    cv::RNG rng(seed);
    const int rows = rng.uniform(4, 40);
    const int cols = rng.uniform(4, 40);
    return RandomBlobMask(rows, cols, seed);
}

// Components with everything outside the image counted as one of foreground, as the thinning
// sees it.
int CountFramedComponents(const cv::Mat& binary) {
    cv::Mat framed;
    cv::copyMakeBorder(binary, framed, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(1.0));
    return CountComponents(framed);
}

// The product's spur trace with its long ends marked in spurEnds, as the plain version does.
void PruneSpurs(cv::Mat& skeleton, cv::Mat& spurEnds, float sizeScale) {
    for (const cv::Point& p : TraceSpurs(skeleton, sizeScale)) spurEnds.at<float>(p) = 1.0f;
}

}  // namespace

TEST(ThinGuoHall, MatchesFullPassesOnRandomRims) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        cv::Mat fast = RandomRim(seed);
        cv::Mat plain = fast.clone();
        ThinGuoHall(fast);
        reference::ThinGuoHall(plain);
        ASSERT_EQ(cv::countNonZero(fast != plain), 0) << "seed " << seed;
    }
}

TEST(ThinGuoHall, KeepsConnectivityAndThinsInsideTheInput) {
    for (unsigned seed = 1; seed <= 100; ++seed) {
        const cv::Mat rim = RandomRim(seed);
        cv::Mat skeleton = rim.clone();
        ThinGuoHall(skeleton);
        ASSERT_EQ(cv::countNonZero(skeleton > rim), 0) << "seed " << seed;
        ASSERT_EQ(CountFramedComponents(skeleton), CountFramedComponents(rim)) << "seed " << seed;
        cv::Mat again = skeleton.clone();
        ThinGuoHall(again);
        ASSERT_EQ(cv::countNonZero(again != skeleton), 0) << "seed " << seed;
    }
}

TEST(ThinGuoHall, RimThroughTheBorderStaysAnchoredThere) {
    cv::Mat band = cv::Mat::zeros(15, 20, CV_32F);
    band(cv::Rect(0, 5, 20, 5)).setTo(1.0);
    ThinGuoHall(band);
    EXPECT_GT(cv::countNonZero(band.col(0)), 0);
    EXPECT_GT(cv::countNonZero(band.col(19)), 0);
    EXPECT_EQ(CountComponents(band), 1);
}

TEST(ThinGuoHall, MatchesFullPassesOnRandomNoise) {
    // Salt-and-pepper images of 1 to 12 pixels a side: every neighbourhood pattern of the
    // deletion test occurs, also next to the frame.
    cv::RNG rng(3);
    for (int k = 0; k < 300; ++k) {
        const int rows = rng.uniform(1, 12);
        const int cols = rng.uniform(1, 12);
        cv::Mat image8(rows, cols, CV_8U);
        rng.fill(image8, cv::RNG::UNIFORM, 0, 2);
        cv::Mat fast;
        image8.convertTo(fast, CV_32F);
        cv::Mat plain = fast.clone();
        ThinGuoHall(fast);
        reference::ThinGuoHall(plain);
        ASSERT_EQ(cv::countNonZero(fast != plain), 0) << "case " << k;
    }
}

TEST(GuoHallPass, DecidesOnTheImageAsItWasAtTheStart) {
    // A 2 x 3 block, iteration 0: all but the upper right pair are deleted. Decided one after
    // the other in raster order, the lower left pixel would stay: once its upper neighbour is
    // gone it has a single neighbour pair left (N = 1).
    cv::Mat block = cv::Mat::zeros(4, 5, CV_8U);
    block(cv::Rect(1, 1, 3, 2)).setTo(1);
    reference::GuoHallPass(block, 0);
    const cv::Mat expected = (cv::Mat_<uchar>(4, 5) << 0, 0, 0, 0, 0,  //
                              0, 0, 1, 1, 0,                           //
                              0, 0, 0, 0, 0,                           //
                              0, 0, 0, 0, 0);
    EXPECT_EQ(cv::countNonZero(block != expected), 0);
}

// Straight segments of k pixels away from the border: both ends are end points; the later one
// (label 3) traces k - 1 pixels, the other (label 2) only itself.
struct SegmentCase {
    int k;
    bool touchesBorder;
    bool marked;  // with sizeScale 1: a branch longer than 15 pixels
    const char* name;
};

class PruneSpursSegment : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(PruneSpursSegment, RemovesItAndMarksTheLongTraceOnly) {
    const SegmentCase c = GetParam();
    cv::Mat skeleton = cv::Mat::zeros(5, c.k + 6, CV_32F);
    const int x0 = c.touchesBorder ? 0 : 3;
    skeleton(cv::Rect(x0, 2, c.k, 1)).setTo(1.0);
    cv::Mat spurEnds = cv::Mat::zeros(skeleton.size(), CV_32F);
    PruneSpurs(skeleton, spurEnds, 1.0f);
    EXPECT_EQ(cv::countNonZero(skeleton), 0);
    EXPECT_EQ(cv::countNonZero(spurEnds), c.marked ? 1 : 0);
    // The mark sits at the right end: the last end point in raster order, traced first.
    if (c.marked) {
        EXPECT_EQ(spurEnds.at<float>(2, x0 + c.k - 1), 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Skeleton, PruneSpursSegment,
    ::testing::Values(SegmentCase{16, false, false, "length_15_equals_bound"},
                      SegmentCase{17, false, true, "length_16_above_bound"},
                      SegmentCase{40, false, true, "long"},
                      SegmentCase{2, false, false, "two_pixels"},
                      // The border pixel is no end point: one trace counts all k pixels.
                      SegmentCase{15, true, false, "border_length_15"},
                      SegmentCase{16, true, true, "border_length_16"}),
    [](const ::testing::TestParamInfo<SegmentCase>& info) { return info.param.name; });

TEST(PruneSpurs, ClosedRingIsUntouched) {
    cv::Mat skeleton = cv::Mat::zeros(20, 20, CV_32F);
    cv::circle(skeleton, cv::Point(10, 10), 6, cv::Scalar(1.0), 1, cv::LINE_8);
    ThinGuoHall(skeleton);
    const cv::Mat ring = skeleton.clone();
    cv::Mat spurEnds = cv::Mat::zeros(skeleton.size(), CV_32F);
    PruneSpurs(skeleton, spurEnds, 0.01f);
    EXPECT_EQ(cv::countNonZero(skeleton != ring), 0);
    EXPECT_EQ(cv::countNonZero(spurEnds), 0);
}

TEST(PruneSpurs, RingKeepsItsLoopWhenASpurIsRemoved) {
    cv::Mat skeleton = cv::Mat::zeros(24, 24, CV_32F);
    cv::rectangle(skeleton, cv::Rect(4, 4, 10, 10), cv::Scalar(1.0));
    cv::line(skeleton, cv::Point(14, 9), cv::Point(21, 9), cv::Scalar(1.0));
    cv::Mat spurEnds = cv::Mat::zeros(skeleton.size(), CV_32F);
    PruneSpurs(skeleton, spurEnds, 0.4f);  // bound 6: the 7-pixel spur is long
    cv::Mat square = cv::Mat::zeros(24, 24, CV_32F);
    cv::rectangle(square, cv::Rect(4, 4, 10, 10), cv::Scalar(1.0));
    EXPECT_EQ(cv::countNonZero(skeleton != square), 0);
    EXPECT_EQ(spurEnds.at<float>(9, 21), 1.0f);
    EXPECT_EQ(cv::countNonZero(spurEnds), 1);
}

TEST(PruneSpurs, TraceThatForksBeyondTheEndPointsMarksNothingExtra) {
    // One end point (label 2) leads into a knot where a pixel continues in two directions: the
    // extra traces end under labels 1, 0 and -1, which have no end point and mark nothing (not
    // the top-left pixel).
    cv::Mat skeleton = (cv::Mat_<float>(7, 7) << 0, 0, 0, 0, 0, 0, 0,  //
                        0, 0, 0, 0, 0, 0, 0,                           //
                        0, 1, 0, 1, 1, 0, 0,                           //
                        0, 0, 0, 1, 1, 1, 0,                           //
                        0, 1, 1, 0, 0, 0, 0,                           //
                        0, 0, 0, 0, 0, 0, 0,                           //
                        0, 0, 0, 0, 0, 0, 0);
    cv::Mat spurEnds = cv::Mat::zeros(skeleton.size(), CV_32F);
    PruneSpurs(skeleton, spurEnds, 0.05f);  // bound 0
    EXPECT_EQ(spurEnds.at<float>(0, 0), 0.0f);
    EXPECT_EQ(spurEnds.at<float>(4, 1), 1.0f);
    EXPECT_EQ(cv::countNonZero(spurEnds), 1);
    EXPECT_EQ(cv::countNonZero(skeleton), 1);  // the isolated pixel is no end point
    EXPECT_EQ(skeleton.at<float>(2, 1), 1.0f);
}

TEST(PruneSpurs, MatchesComponentListTraceOnRandomSkeletons) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        cv::Mat fast = RandomRim(seed + 1000);
        ThinGuoHall(fast);
        cv::Mat plain = fast.clone();
        const float s = 0.02f * static_cast<float>(seed % 8);
        cv::Mat fastEnds = cv::Mat::zeros(fast.size(), CV_32F);
        cv::Mat plainEnds = fastEnds.clone();
        PruneSpurs(fast, fastEnds, s);
        reference::PruneSpurs(plain, plainEnds, s);
        ASSERT_EQ(cv::countNonZero(fast != plain), 0) << "seed " << seed;
        ASSERT_EQ(cv::countNonZero(fastEnds != plainEnds), 0) << "seed " << seed;
    }
}

namespace {

struct EditSequenceCase {
    const char* name;
    IncrementalThinning::Mode mode;
    int rows, cols;
    unsigned seed;
};

// The next input of an edit sequence: blobs added or cut out, a sprinkle of toggled pixels, the
// whole input replaced or emptied now and then.
cv::Mat EditedInput(const cv::Mat& input, cv::RNG& rng, unsigned seed) {
    cv::Mat next = input.clone();
    const int kind = rng.uniform(0, 10);
    if (kind == 0) return RandomBlobMask(input.rows, input.cols, seed);
    if (kind == 1) return cv::Mat::zeros(input.size(), CV_32F);
    const cv::Mat blob = RandomBlobMask(input.rows, input.cols, seed);
    if (kind < 5)
        cv::max(next, blob, next);
    else if (kind < 8)
        next.setTo(0.0, blob == 1.0f);
    const int toggles = rng.uniform(0, 6);
    for (int k = 0; k < toggles; ++k) {
        const int y = rng.uniform(0, input.rows);
        const int x = rng.uniform(0, input.cols);
        next.at<float>(y, x) = 1.0f - next.at<float>(y, x);
    }
    return next;
}

// The input handed over in a random box around its set pixels (the whole image at times).
cv::Rect RandomBox(const cv::Mat& input, cv::RNG& rng) {
    cv::Mat bytes;
    input.convertTo(bytes, CV_8U);
    cv::Rect box = cv::boundingRect(bytes);
    const cv::Rect image(0, 0, input.cols, input.rows);
    if (box.empty() || rng.uniform(0, 4) == 0) return image;
    const int margin = rng.uniform(0, 3);
    return (box + cv::Size(2 * margin, 2 * margin) - cv::Point(margin, margin)) & image;
}

}  // namespace

class IncrementalThinningSequence : public ::testing::TestWithParam<EditSequenceCase> {};

TEST_P(IncrementalThinningSequence, EveryResultIsTheFreshThinning) {
    const EditSequenceCase c = GetParam();
    IncrementalThinning thinning(c.rows, c.cols, c.mode);
    cv::RNG rng(c.seed);
    cv::Mat input = RandomBlobMask(c.rows, c.cols, c.seed);
    int incremental = 0;
    for (int step = 0; step < 60; ++step) {
        const cv::Rect box = RandomBox(input, rng);
        std::vector<unsigned char> bytes(box.area());
        for (int y = 0; y < box.height; ++y)
            for (int x = 0; x < box.width; ++x)
                bytes[y * box.width + x] = input.at<float>(box.y + y, box.x + x) != 0.0f;
        thinning.Thin(bytes, box);
        incremental += thinning.LastWasIncremental();
        cv::Mat expected = input.clone();
        ThinGuoHall(expected);
        cv::Mat result(input.size(), CV_32F);
        for (int y = 0; y < input.rows; ++y)
            for (int x = 0; x < input.cols; ++x) result.at<float>(y, x) = thinning.Kept(x, y);
        ASSERT_EQ(cv::countNonZero(result != expected), 0) << "step " << step;
        input = EditedInput(input, rng, c.seed * 100 + step);
    }
    if (c.mode == IncrementalThinning::Mode::AlwaysIncremental) {
        EXPECT_EQ(incremental, 60);
    }
    if (c.mode == IncrementalThinning::Mode::AlwaysFresh) {
        EXPECT_EQ(incremental, 0);
    }
    if (c.mode == IncrementalThinning::Mode::Automatic) {
        EXPECT_GT(incremental, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Skeleton, IncrementalThinningSequence,
    ::testing::Values(
        EditSequenceCase{"incremental_small", IncrementalThinning::Mode::AlwaysIncremental, 12, 9, 1},
        EditSequenceCase{"incremental_square", IncrementalThinning::Mode::AlwaysIncremental, 40, 40, 2},
        EditSequenceCase{"incremental_wide", IncrementalThinning::Mode::AlwaysIncremental, 24, 70, 3},
        EditSequenceCase{"incremental_single_row", IncrementalThinning::Mode::AlwaysIncremental, 1, 30, 4},
        EditSequenceCase{"incremental_single_column", IncrementalThinning::Mode::AlwaysIncremental, 25, 1, 5},
        EditSequenceCase{"fresh_square", IncrementalThinning::Mode::AlwaysFresh, 40, 40, 6},
        EditSequenceCase{"automatic_square", IncrementalThinning::Mode::Automatic, 48, 48, 7},
        EditSequenceCase{"automatic_tall", IncrementalThinning::Mode::Automatic, 80, 30, 8}),
    [](const ::testing::TestParamInfo<EditSequenceCase>& info) { return info.param.name; });
