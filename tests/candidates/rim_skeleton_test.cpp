/*
 * Checks that a rim skeleton kept up to date from pixel changes equals the same analysis done
 * afresh on the whole image. The sequence tests evolve a random rim, reduce each step to lists of
 * pixels switched on and off, feed these to one object that lives through the sequence, and
 * recompute the expected result from the full image. For a RimSkeleton the calls on one rim run in
 * the order Update, TraceSpurs, MarkInterior, EndBasin, where TraceSpurs prunes the working
 * skeleton and EndBasin brings the unpruned one back. Images hold 0 or 1 as floats, and a pixel's
 * index is y * cols + x. Smaller tests with fixed inputs cover rejected changes, repeated traces
 * and bad arguments.
 */
#include "candidates/rim_skeleton.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <set>
#include <stdexcept>

#include "candidates/basins.h"
#include "candidates/conventions.h"
#include "candidates/random_images.h"
#include "candidates/reference.h"
#include "candidates/skeleton.h"

using namespace Velmora;

namespace {

using Mode = IncrementalThinning::Mode;

// One random sequence. The name becomes part of the test's name, so it must be unique in its suite
// and hold only letters, digits and underscores.
struct RimSequenceCase {
    const char* name;
    Mode mode;
    int rows, cols;
    unsigned seed;
};

// One-pixel strokes: the branches, forks and crossings that a thick blob seldom thins to.
void DrawStrokes(cv::Mat& rim, cv::RNG& rng) {
    // The upper bound of uniform is exclusive, so this draws 1 to 4 strokes.
    const int strokes = rng.uniform(1, 5);
    for (int k = 0; k < strokes; ++k) {
        const cv::Point a{rng.uniform(0, rim.cols), rng.uniform(0, rim.rows)};
        const cv::Point b{rng.uniform(0, rim.cols), rng.uniform(0, rim.rows)};
        const int type = rng.uniform(0, 2) == 0 ? cv::LINE_8 : cv::LINE_4;
        cv::line(rim, a, b, cv::Scalar(1.0), 1, type);
    }
}

// The next rim of a sequence: mostly a small change of the last one (a blob or strokes added or
// cut, pixels toggled), at times a new rim, an empty or a full one, a closed ring.
cv::Mat NextRim(const cv::Mat& rim, cv::RNG& rng, unsigned seed) {
    cv::Mat next = rim.clone();
    // Of the 14 kinds, 4 to 6 add a blob, 7 and 8 cut one out, 9 and 10 add strokes, 11 cuts
    // strokes, and 12 and 13 leave only the toggles below. With no toggles drawn, the rim stays as
    // it was and both change lists come out empty.
    const int kind = rng.uniform(0, 14);
    if (kind == 0) return RandomBlobMask(rim.rows, rim.cols, seed);
    if (kind == 1) return cv::Mat::zeros(rim.size(), CV_32F);
    if (kind == 2) return cv::Mat::ones(rim.size(), CV_32F);
    if (kind == 3) {
        const cv::Point centre{rng.uniform(0, rim.cols), rng.uniform(0, rim.rows)};
        // The inner max keeps the range from being empty on thin images: one row gives min / 2 =
        // 0, so the call is uniform(1, 2) and the radius is 1. A 48 x 48 image gives radii 1 to
        // 23.
        const int radius = rng.uniform(1, std::max(2, std::min(rim.rows, rim.cols) / 2));
        const int thickness = rng.uniform(1, 4);
        cv::circle(next, centre, radius, cv::Scalar(1.0), thickness);
    } else if (kind < 7) {
        cv::max(next, RandomBlobMask(rim.rows, rim.cols, seed), next);
    } else if (kind < 9) {
        next.setTo(0.0, RandomBlobMask(rim.rows, rim.cols, seed) == 1.0f);
    } else if (kind < 11) {
        DrawStrokes(next, rng);
    } else if (kind < 12) {
        cv::Mat cut = cv::Mat::zeros(rim.size(), CV_32F);
        DrawStrokes(cut, rng);
        next.setTo(0.0, cut == 1.0f);
    }
    const int toggles = rng.uniform(0, 5);
    for (int k = 0; k < toggles; ++k) {
        const int y = rng.uniform(0, rim.rows);
        const int x = rng.uniform(0, rim.cols);
        // Relies on the pixels being exactly 0 or 1. A pixel drawn twice returns to its old value.
        next.at<float>(y, x) = 1.0f - next.at<float>(y, x);
    }
    return next;
}

// The pixels that enter and leave from one rim to the next, in a shuffled order.
void RimChange(const cv::Mat& from, const cv::Mat& to, cv::RNG& rng, std::vector<int>& on,
               std::vector<int>& off) {
    on.clear();
    off.clear();
    for (int y = 0; y < from.rows; ++y)
        for (int x = 0; x < from.cols; ++x) {
            const bool was = from.at<float>(y, x) != 0.0f, now = to.at<float>(y, x) != 0.0f;
            // A pixel lands in at most one list and only once, which Update insists on. With 30
            // columns, x = 4, y = 2 is stored as 64.
            if (was != now) (now ? on : off).push_back(y * from.cols + x);
        }
    // A Fisher-Yates shuffle of each list, so that a result depending on raster order would show
    // up. The size is cast before the subtraction: an empty list then starts at -1 and is skipped,
    // where an unsigned size would wrap around.
    for (std::vector<int>* list : {&on, &off})
        for (int i = static_cast<int>(list->size()) - 1; i > 0; --i) {
            const int j = rng.uniform(0, i + 1);
            std::swap((*list)[i], (*list)[j]);
        }
}

// Reads the skeleton as it stands at the moment of the call: pruned after TraceSpurs, whole again
// after EndBasin.
cv::Mat WorkingSkeleton(const RimSkeleton& rim, cv::Size size) {
    cv::Mat m(size, CV_32F);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) m.at<float>(y, x) = rim.OnSkeleton(x, y);
    return m;
}

// Marks with some interiors and rings already written, as after earlier basins.
cv::Mat RandomMarks(cv::Size size, cv::RNG& rng) {
    cv::Mat codes(size, CV_8U);
    // Codes run from 0 to 7, so about one pixel in eight becomes interior, one in eight ring, and
    // the rest stay 0.
    rng.fill(codes, cv::RNG::UNIFORM, 0, 8);
    cv::Mat marks = cv::Mat::zeros(size, CV_32F);
    marks.setTo(markInterior, codes == 6);
    marks.setTo(markRing, codes == 7);
    return marks;
}

}  // namespace

class RimSkeletonSequence : public ::testing::TestWithParam<RimSequenceCase> {};

TEST_P(RimSkeletonSequence, EveryStepIsTheWholeImageAnalysis) {
    const RimSequenceCase c = GetParam();
    // Built once for all 80 steps, so anything a step leaves behind wrongly can surface in a later
    // one.
    RimSkeleton persistent(c.rows, c.cols, c.mode);
    cv::RNG rng(c.seed);
    cv::Mat rim = cv::Mat::zeros(c.rows, c.cols, CV_32F);
    std::vector<int> on, off;
    int incremental = 0, withSpurs = 0;
    for (int step = 0; step < 80; ++step) {
        const cv::Mat next = step == 0 ? RandomBlobMask(c.rows, c.cols, c.seed)
                                       : NextRim(rim, rng, c.seed * 1000 + step);
        // Must run before rim is replaced, as the lists are the difference between the two. On
        // step 0 the old rim is empty, and every set pixel is listed as switched on.
        RimChange(rim, next, rng, on, off);
        rim = next;
        persistent.Update(on, off);
        incremental += persistent.LastWasIncremental();
        SCOPED_TRACE(testing::Message() << "step " << step);

        cv::Mat skeleton = rim.clone();
        reference::ThinGuoHall(skeleton);
        ASSERT_EQ(cv::countNonZero(WorkingSkeleton(persistent, rim.size()) != skeleton), 0);

        const float sizeScale = 0.05f * static_cast<float>(rng.uniform(0, 8));
        cv::Mat pruned = skeleton.clone();
        // The free function prunes its argument in place, so pruned is from here on the expected
        // working skeleton. The comparison of the two vectors covers the order of the ends as well
        // as their positions.
        const std::vector<cv::Point> expected = TraceSpurs(pruned, sizeScale);
        const std::vector<cv::Point> ends = persistent.TraceSpurs(sizeScale);
        ASSERT_EQ(ends, expected);
        withSpurs += !ends.empty();
        ASSERT_EQ(cv::countNonZero(WorkingSkeleton(persistent, rim.size()) != pruned), 0);
        // The plain trace marks the same ends.
        cv::Mat plainPruned = skeleton.clone();
        cv::Mat plainEnds = cv::Mat::zeros(rim.size(), CV_32F);
        reference::PruneSpurs(plainPruned, plainEnds, sizeScale);
        cv::Mat spurEnds = cv::Mat::zeros(rim.size(), CV_32F);
        for (const cv::Point& p : ends) spurEnds.at<float>(p) = 1.0f;
        ASSERT_EQ(cv::countNonZero(spurEnds != plainEnds), 0);

        cv::Mat marks = RandomMarks(rim.size(), rng);
        for (int k = 0; k < 3; ++k) {
            const Basin basin{0, cv::Point(rng.uniform(0, c.cols), rng.uniform(0, c.rows))};
            // The marks carry over from one seed to the next, so the copy has to be taken before
            // the persistent object writes into them. The seed may fall anywhere, also on the
            // skeleton or on a pixel already marked.
            cv::Mat expectedMarks = marks.clone();
            cv::Mat whole = pruned.clone();
            MarkInterior(whole, expectedMarks, basin);
            persistent.MarkInterior(basin.seed, marks);
            ASSERT_EQ(cv::countNonZero(marks != expectedMarks), 0) << "seed " << basin.seed;
        }

        // The next Update starts from the unpruned skeleton, so the pruning done for this rim must
        // be undone completely.
        persistent.EndBasin();
        ASSERT_EQ(cv::countNonZero(WorkingSkeleton(persistent, rim.size()) != skeleton), 0);
    }
    if (c.mode == Mode::AlwaysFresh) {
        EXPECT_EQ(incremental, 0);
    } else {
        EXPECT_GT(incremental, 0);
    }
    // With only one or two rows or columns every pixel lies on the border, where no pixel counts
    // as an end point, so no spur can be expected there.
    if (c.rows > 2 && c.cols > 2) {
        EXPECT_GT(withSpurs, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Skeleton, RimSkeletonSequence,
    ::testing::Values(RimSequenceCase{"single_row", Mode::Automatic, 1, 30, 1},
                      RimSequenceCase{"single_column", Mode::AlwaysIncremental, 27, 1, 2},
                      RimSequenceCase{"two_rows", Mode::AlwaysIncremental, 2, 25, 3},
                      RimSequenceCase{"tiny", Mode::AlwaysIncremental, 5, 4, 4},
                      RimSequenceCase{"small_incremental", Mode::AlwaysIncremental, 14, 11, 5},
                      RimSequenceCase{"small_fresh", Mode::AlwaysFresh, 13, 17, 6},
                      RimSequenceCase{"square_automatic", Mode::Automatic, 32, 32, 7},
                      RimSequenceCase{"square_incremental", Mode::AlwaysIncremental, 48, 48, 8},
                      RimSequenceCase{"square_fresh", Mode::AlwaysFresh, 48, 48, 9},
                      RimSequenceCase{"wide_automatic", Mode::Automatic, 20, 48, 10},
                      RimSequenceCase{"tall_automatic", Mode::Automatic, 48, 21, 11},
                      RimSequenceCase{"large_automatic", Mode::Automatic, 48, 48, 12}),
    [](const ::testing::TestParamInfo<RimSequenceCase>& info) { return info.param.name; });

class ThinningUpdateSequence : public ::testing::TestWithParam<RimSequenceCase> {};

TEST_P(ThinningUpdateSequence, ReportsExactlyThePixelsWhoseResultChanged) {
    const RimSequenceCase c = GetParam();
    IncrementalThinning thinning(c.rows, c.cols, c.mode);
    cv::RNG rng(c.seed);
    cv::Mat rim = cv::Mat::zeros(c.rows, c.cols, CV_32F);
    // The result for an empty rim, which is what the object holds before its first Update.
    cv::Mat last = rim.clone();
    std::vector<int> on, off, changed;
    for (int step = 0; step < 80; ++step) {
        const cv::Mat next = NextRim(rim, rng, c.seed * 1000 + step);
        RimChange(rim, next, rng, on, off);
        rim = next;
        thinning.Update(on, off, changed);
        cv::Mat expected = rim.clone();
        ThinGuoHall(expected);
        cv::Mat kept(rim.size(), CV_32F);
        for (int y = 0; y < rim.rows; ++y)
            for (int x = 0; x < rim.cols; ++x) kept.at<float>(y, x) = thinning.Kept(x, y);
        ASSERT_EQ(cv::countNonZero(kept != expected), 0) << "step " << step;
        std::set<int> reported(changed.begin(), changed.end());
        // Compared before the sets are, because a set silently drops a pixel that was reported
        // twice.
        ASSERT_EQ(reported.size(), changed.size()) << "step " << step << ": a repeat";
        std::set<int> differing;
        for (int y = 0; y < rim.rows; ++y)
            for (int x = 0; x < rim.cols; ++x)
                if (kept.at<float>(y, x) != last.at<float>(y, x)) differing.insert(y * rim.cols + x);
        ASSERT_EQ(reported, differing) << "step " << step;
        // This shares the buffer of kept rather than copying it. It works because kept is
        // allocated anew in each step; declared outside the loop, it would overwrite last and no
        // pixel would ever differ.
        last = kept;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Skeleton, ThinningUpdateSequence,
    ::testing::Values(RimSequenceCase{"incremental", Mode::AlwaysIncremental, 30, 26, 21},
                      RimSequenceCase{"fresh", Mode::AlwaysFresh, 30, 26, 22},
                      RimSequenceCase{"automatic", Mode::Automatic, 40, 44, 23},
                      RimSequenceCase{"single_row", Mode::Automatic, 1, 40, 24}),
    [](const ::testing::TestParamInfo<RimSequenceCase>& info) { return info.param.name; });

TEST(ThinningUpdate, MixesWithBoxedInputs) {
    // Thin and Update on one object: each starts from the input the other left.
    IncrementalThinning thinning(24, 30);
    cv::RNG rng(31);
    cv::Mat rim = cv::Mat::zeros(24, 30, CV_32F);
    std::vector<int> on, off, changed;
    for (int step = 0; step < 40; ++step) {
        const cv::Mat next =
            step == 0 ? RandomBlobMask(24, 30, 31) : NextRim(rim, rng, 3100 + step);
        // Even steps pass only the changes, odd ones the whole image as bytes. The changes are
        // taken against the rim that Thin received the step before, so Update can accept them only
        // if Thin stored that rim as the current input.
        if (step % 2 == 0) {
            RimChange(rim, next, rng, on, off);
            thinning.Update(on, off, changed);
        } else {
            std::vector<unsigned char> bytes(next.total());
            // A single index counts pixels row by row: with 30 columns, 65 is row 2, column 5.
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = next.at<float>(static_cast<int>(i)) != 0.0f;
            thinning.Thin(bytes, cv::Rect(0, 0, next.cols, next.rows));
        }
        rim = next;
        cv::Mat expected = rim.clone();
        ThinGuoHall(expected);
        for (int y = 0; y < rim.rows; ++y)
            for (int x = 0; x < rim.cols; ++x)
                ASSERT_EQ(thinning.Kept(x, y), expected.at<float>(y, x) != 0.0f)
                    << "step " << step << " at " << x << ", " << y;
    }
}

struct BadChangeCase {
    const char* name;
    std::vector<int> on, off;
};

class ThinningUpdateRejects : public ::testing::TestWithParam<BadChangeCase> {};

TEST_P(ThinningUpdateRejects, AndKeepsTheRim) {
    // A 3 x 4 rim with pixels 0 and 5 set.
    RimSkeleton rim(3, 4);
    rim.Update({0, 5}, {});
    const BadChangeCase c = GetParam();
    // The lists mix valid and invalid pixels, so the check must cover all of them before anything
    // is written. If {0, 7} dropped pixel 0 before failing on 7, the removal of 0 and 5 below
    // would throw.
    EXPECT_THROW(rim.Update(c.on, c.off), std::exception);
    // The rim is unchanged: removing its two pixels is still consistent and empties it.
    EXPECT_NO_THROW(rim.Update({}, {0, 5}));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_FALSE(rim.OnSkeleton(x, y));
}

// Valid indices of the 3 x 4 rim are 0 to 11, so 12 is the first one beyond it.
INSTANTIATE_TEST_SUITE_P(
    Skeleton, ThinningUpdateRejects,
    ::testing::Values(BadChangeCase{"negative", {1, -1}, {}},
                      BadChangeCase{"beyond_the_image", {12}, {}},
                      BadChangeCase{"already_set", {1, 5}, {}},
                      BadChangeCase{"not_set", {}, {0, 7}},
                      BadChangeCase{"repeated", {2, 2}, {}},
                      BadChangeCase{"on_and_off", {3}, {3}}),
    [](const ::testing::TestParamInfo<BadChangeCase>& info) { return info.param.name; });

TEST(RimSkeleton, TraceRepeatsOnTheUnprunedSkeleton) {
    // A square with a 7-pixel spur: the second trace of the same rim sees the spur again.
    RimSkeleton rim(24, 24);
    cv::Mat image = cv::Mat::zeros(24, 24, CV_32F);
    // The outline covers rows and columns 4 to 13, and the line below continues from its right
    // side to x = 21, clear of the image border.
    cv::rectangle(image, cv::Rect(4, 4, 10, 10), cv::Scalar(1.0));
    cv::line(image, cv::Point(14, 9), cv::Point(21, 9), cv::Scalar(1.0));
    std::vector<int> on, off;
    cv::RNG rng(1);
    RimChange(cv::Mat::zeros(24, 24, CV_32F), image, rng, on, off);
    rim.Update(on, off);
    const std::vector<cv::Point> spur{cv::Point(21, 9)};
    EXPECT_EQ(rim.TraceSpurs(0.4f), spur);
    EXPECT_FALSE(rim.OnSkeleton(21, 9));
    // No EndBasin comes between the two traces, so TraceSpurs itself has to start again from the
    // unpruned skeleton.
    EXPECT_EQ(rim.TraceSpurs(0.4f), spur);
    // Inside the square: the interior holds the 8 x 8 inside and the pixels the thinning cut
    // from the outline (its corners, the junction), the ring lies on the outline and next to the
    // junction; nothing is marked along the rest of the spur.
    cv::Mat marks = cv::Mat::zeros(24, 24, CV_32F);
    rim.MarkInterior(cv::Point(8, 8), marks);
    const cv::Rect inside(5, 5, 8, 8), square(4, 4, 10, 10), withJunction(4, 4, 11, 10);
    EXPECT_EQ(cv::countNonZero(marks(inside) == markInterior), 64);
    // Equal counts over the whole image and over the square mean that no interior mark lies
    // outside the square. The ring is tested the same way, with column 14 added for the junction.
    EXPECT_EQ(cv::countNonZero(marks == markInterior),
              cv::countNonZero(marks(square) == markInterior));
    EXPECT_EQ(cv::countNonZero(marks == markRing),
              cv::countNonZero(marks(withJunction) == markRing));
    // The outline has 4 * 10 - 4 = 36 pixels, and 32 without its corners.
    EXPECT_GE(cv::countNonZero(marks == markRing), 32);
    // Columns 15 to 23 of rows 8 to 10: the spur beyond the junction with the row on either side
    // of it.
    EXPECT_EQ(cv::countNonZero(marks(cv::Rect(15, 8, 9, 3))), 0);
    rim.EndBasin();
    EXPECT_TRUE(rim.OnSkeleton(21, 9));
}

TEST(RimSkeleton, RejectsBadArguments) {
    RimSkeleton rim(6, 7);
    EXPECT_THROW(rim.TraceSpurs(-1.0f), std::exception);
    // Rows and columns are swapped, so the total of 42 pixels still matches and only a check of
    // the shape can reject it.
    cv::Mat wrongSize = cv::Mat::zeros(7, 6, CV_32F);
    EXPECT_THROW(rim.MarkInterior(cv::Point(1, 1), wrongSize), std::exception);
    cv::Mat marks = cv::Mat::zeros(6, 7, CV_32F);
    // x = 7 is one past the last column. As a flat index it would be 7, the valid first pixel of
    // row 1, so the coordinates have to be checked and not the index.
    EXPECT_THROW(rim.MarkInterior(cv::Point(7, 0), marks), std::exception);
    EXPECT_EQ(cv::countNonZero(marks), 0);
}
