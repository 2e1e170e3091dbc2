// The toolkit-free label editing operations: brush disc, contour fill, component repaint, the
// unused-label search and the incremental pixel tally behind the object count.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "editing/label_editing.h"
#include "data/label_files.h"
#include "imagelib/tesk.h"
#include "support/test_support.h"

namespace Velmora {
namespace {

using Labels = tesk::Image3d<unsigned short>;

// A w x h label image from row-major values.
Labels MakeLabels(std::size_t w, std::size_t h, const std::vector<unsigned short>& values) {
    Labels labels(w, h, 1);
    // The length comes from the list, not from the image: `values` must hold no more than w * h
    // entries, or the copy runs past the last pixel. A shorter list leaves the remaining pixels as
    // constructed.
    std::copy(values.begin(), values.end(), labels.begin());
    return labels;
}

// Zero is counted like any other value, so the same helper gives the number of background pixels
// after an erase.
std::size_t CountValue(const Labels& labels, unsigned short value) {
    return static_cast<std::size_t>(std::count(labels.begin(), labels.end(), value));
}

// The tally must equal the histogram of the image, and its label count the distinct labels.
::testing::AssertionResult TallyMatches(const std::vector<std::uint64_t>& counts,
                                        std::uint64_t inUse, const Labels& labels) {
    std::vector<std::uint64_t> hist;
    tesk::IntensityHist(labels, hist);
    // Comparing vectors compares their lengths too, so a tally with the right counts but another
    // number of entries also fails.
    if (counts != hist) return ::testing::AssertionFailure() << "pixel counts differ";
    // The distinct labels are counted afresh from the image rather than from `counts`, so a wrong
    // running number shows even when the pixel counts are right.
    if (inUse != CountLabels(labels))
        return ::testing::AssertionFailure()
               << "labels in use " << inUse << " versus " << CountLabels(labels);
    return ::testing::AssertionSuccess();
}

// ---- Brush ----------------------------------------------------------------------------------

struct DiscCase {
    // One brush stamp: centre, radius, image size and the expected result as a row-major mask of 0
    // and 1. The centre may lie outside the image. PrintTo is found by GoogleTest through the
    // argument's type and makes a failure show the case name.
    std::string name;
    int x, y, radius;
    std::size_t w, h;
    std::vector<unsigned short> expected;
    friend void PrintTo(const DiscCase& c, std::ostream* os) { *os << c.name; }
};

class BrushDisc : public ::testing::TestWithParam<DiscCase> {};

TEST_P(BrushDisc, WritesExactlyTheStrictDisc) {
    const DiscCase& c = GetParam();
    Labels labels(c.w, c.h, 1);
    StampBrush(labels, c.x, c.y, 7, c.radius);
    std::vector<unsigned short> expected = c.expected;
    // Turns the 0/1 mask into label values: 1 becomes the painted label 7 and 0 stays 0, so a
    // pixel painted outside the disc fails just like one missing inside it.
    for (auto& v : expected) v *= 7;
    EXPECT_TRUE(ImagesEqual(labels, MakeLabels(c.w, c.h, expected)));
}

// A pixel belongs to the disc when dx^2 + dy^2 < radius^2, strictly. Radius 0 therefore paints
// nothing (0 < 0 fails), radius 1 only the centre, and radius 2 stops short of distance 2 (4 < 4
// fails). With the centre at (-2, 1) and radius 3, column 0 has dx = 2 and 4 + 1 < 9, while column
// 1 has dx = 3 and 9 < 9 fails. The lambda uses the case names as test names, so they must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrushDisc,
    ::testing::Values(
        DiscCase{"radius_1_centre_only", 2, 2, 1, 5, 5, {0, 0, 0, 0, 0,  //
                                                         0, 0, 0, 0, 0,  //
                                                         0, 0, 1, 0, 0,  //
                                                         0, 0, 0, 0, 0,  //
                                                         0, 0, 0, 0, 0}},
        DiscCase{"radius_2_three_by_three", 2, 2, 2, 5, 5, {0, 0, 0, 0, 0,  //
                                                            0, 1, 1, 1, 0,  //
                                                            0, 1, 1, 1, 0,  //
                                                            0, 1, 1, 1, 0,  //
                                                            0, 0, 0, 0, 0}},
        // 2^2 + 2^2 = 8 < 9: the corners of the 5 x 5 block belong to it.
        DiscCase{"radius_3_full_five_by_five", 3, 3, 3, 7, 7, {0, 0, 0, 0, 0, 0, 0,  //
                                                               0, 1, 1, 1, 1, 1, 0,  //
                                                               0, 1, 1, 1, 1, 1, 0,  //
                                                               0, 1, 1, 1, 1, 1, 0,  //
                                                               0, 1, 1, 1, 1, 1, 0,  //
                                                               0, 1, 1, 1, 1, 1, 0,  //
                                                               0, 0, 0, 0, 0, 0, 0}},
        // 3^2 + 3^2 = 18 >= 16 drops the corners, 3^2 + 2^2 = 13 keeps the rest.
        DiscCase{"radius_4_without_corners", 3, 3, 4, 7, 7, {0, 1, 1, 1, 1, 1, 0,  //
                                                             1, 1, 1, 1, 1, 1, 1,  //
                                                             1, 1, 1, 1, 1, 1, 1,  //
                                                             1, 1, 1, 1, 1, 1, 1,  //
                                                             1, 1, 1, 1, 1, 1, 1,  //
                                                             1, 1, 1, 1, 1, 1, 1,  //
                                                             0, 1, 1, 1, 1, 1, 0}},
        DiscCase{"clipped_at_top_left",
                 0,
                 0,
                 3,
                 4,
                 4,
                 {1, 1, 1, 0,  //
                  1, 1, 1, 0,  //
                  1, 1, 1, 0,  //
                  0, 0, 0, 0}},
        DiscCase{"clipped_at_bottom_right",
                 3,
                 2,
                 2,
                 4,
                 3,
                 {0, 0, 0, 0,  //
                  0, 0, 1, 1,  //
                  0, 0, 1, 1}},
        DiscCase{"centre_outside_image",
                 -2,
                 1,
                 3,
                 3,
                 3,
                 {1, 0, 0,  //
                  1, 0, 0,  //
                  1, 0, 0}},
        DiscCase{"radius_0_writes_nothing", 1, 1, 0, 3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return info.param.name; });

TEST(BrushDisc, Radius10AtTheCornerKeepsTheQuarterInsideTheImage) {
    Labels labels(30, 30, 1);
    StampBrush(labels, 0, 0, 1, 10);
    // Only the quarter dx, dy >= 0 of {dx^2 + dy^2 < 100} lies inside.
    std::size_t quarter = 0;
    // Offsets up to 9 are enough, since 10^2 = 100 already fails the strict comparison. The
    // comparison adds 0 or 1 to the count.
    for (int dy = 0; dy < 10; ++dy)
        for (int dx = 0; dx < 10; ++dx) quarter += dx * dx + dy * dy < 100;
    EXPECT_EQ(CountValue(labels, 1), quarter);
    // Both sides of the edge along the row: 81 < 100 is painted, 100 < 100 is not.
    EXPECT_EQ(labels.GetVoxel(9, 0, 0), 1);
    EXPECT_EQ(labels.GetVoxel(10, 0, 0), 0);
    EXPECT_EQ(labels.GetVoxel(7, 7, 0), 1);  // 49 + 49 < 100
    EXPECT_EQ(labels.GetVoxel(7, 8, 0), 0);  // 49 + 64 > 100
}

TEST(BrushDisc, LabelZeroErasesAndTheTallyLosesTheLabel) {
    Labels labels = MakeLabels(3, 1, {5, 6, 6});
    std::vector<std::uint64_t> counts;
    std::uint64_t inUse = 0;
    // The tally works on these two variables instead of keeping results of its own, so the test
    // reads `counts` and `inUse` directly, and both must outlive it.
    LabelTally tally{counts, inUse};
    tally.Rebuild(labels);
    ASSERT_EQ(inUse, 2u);
    // Radius 1 touches only pixel 0, the single pixel of label 5. Its count falls to zero, so the
    // labels in use go from 2 to 1; label 6 keeps its two pixels.
    StampBrush(labels, 0, 0, 0, 1, &tally);
    EXPECT_TRUE(ImagesEqual(labels, MakeLabels(3, 1, {0, 6, 6})));
    EXPECT_EQ(inUse, 1u);
    EXPECT_TRUE(TallyMatches(counts, inUse, labels));
}

TEST(BrushDisc, InvalidTallyStaysInvalid) {
    Labels labels(4, 4, 1);
    std::vector<std::uint64_t> counts;
    std::uint64_t inUse = 0;
    LabelTally tally{counts, inUse};
    // Rebuild was not called, so the tally has no counts to update. The stamp must still paint,
    // here the 3 x 3 block of radius 2 around (1, 1), without making the tally look valid.
    StampBrush(labels, 1, 1, 3, 2, &tally);
    EXPECT_FALSE(tally.IsValid());
    EXPECT_EQ(CountValue(labels, 3), 9u);
}

// ---- Contour fill ---------------------------------------------------------------------------

// The whole-image form of the fill: a full-size mask, the closed outline, the library's hole
// fill, then every filled pixel takes the label. The editor fills only the outline's bounding
// box; both must agree.
void FillContourReference(Labels& labels, const std::vector<std::uint64_t>& points,
                          unsigned short label) {
    // Needed before the closing line below, which reads the first and last point; on an empty
    // vector that would be undefined.
    if (points.empty()) return;
    // Drawing on a separate mask keeps labels already in the image from acting as outline, and
    // lets the label be 0, which could not be told from an empty mask.
    Labels mask(labels.GetWidth(), labels.GetHeight(), 1);
    auto pos = [&](std::uint64_t i) {
        const auto p = labels.GetPos(i);
        return tesk::Vector3d<long>{long(p.x), long(p.y), 0};
    };
    for (std::size_t i = 1; i < points.size(); ++i)
        tesk::DrawLineBres(mask, pos(points[i - 1]), pos(points[i]), 65535);
    // Closes the loop. With a single point the loop above does not run, and this line from the
    // point to itself is what marks the pixel.
    tesk::DrawLineBres(mask, pos(points.front()), pos(points.back()), 65535);
    Labels filled;
    tesk::Fillhole(mask, filled);
    // Outline and filled interior both carry 65535 here, so the outline takes the label as well.
    for (std::size_t i = 0; i < labels.GetImageSize(); ++i)
        if (filled.GetVoxel(i) == 65535) labels.SetVoxel(i, label);
}

// Turns (x, y) pairs into the linear pixel indices FillContour takes. An index is only meaningful
// for the size of the image it was made with.
std::vector<std::uint64_t> Indices(const Labels& labels,
                                   const std::vector<std::pair<int, int>>& xy) {
    std::vector<std::uint64_t> points;
    for (auto [x, y] : xy) points.push_back(labels.GetIndex(x, y, 0));
    return points;
}

TEST(FillContour, SquareLoopIsFilledWithItsOutline) {
    Labels labels(7, 6, 1);
    // Three corners only: the closing line from the last point back to the first completes it.
    FillContour(labels, Indices(labels, {{1, 1}, {5, 1}, {5, 4}, {1, 4}}), 2);
    // The outline counts as part of the filled area: columns 1 to 5 and rows 1 to 4, 20 pixels.
    EXPECT_TRUE(ImagesEqual(labels, MakeLabels(7, 6, {0, 0, 0, 0, 0, 0, 0,  //
                                                      0, 2, 2, 2, 2, 2, 0,  //
                                                      0, 2, 2, 2, 2, 2, 0,  //
                                                      0, 2, 2, 2, 2, 2, 0,  //
                                                      0, 2, 2, 2, 2, 2, 0,  //
                                                      0, 0, 0, 0, 0, 0, 0})));
}

TEST(FillContour, SinglePointLabelsOnePixel) {
    Labels labels(4, 4, 1);
    // The same pixel twice: the line between the points and the closing line both stay on it, and
    // there is no interior to fill.
    const auto points = Indices(labels, {{2, 1}, {2, 1}});
    FillContour(labels, points, 9);
    EXPECT_EQ(CountValue(labels, 9), 1u);
    EXPECT_EQ(labels.GetVoxel(2, 1, 0), 9);
}

TEST(FillContour, NoPointsChangeNothing) {
    Labels labels = MakeLabels(2, 2, {1, 2, 3, 4});
    FillContour(labels, {}, 9);
    EXPECT_TRUE(ImagesEqual(labels, MakeLabels(2, 2, {1, 2, 3, 4})));
}

TEST(FillContour, OverwritesEnclosedObjectsAndLabelZeroErases) {
    Labels labels(6, 6, 1);
    labels.SetVoxel(2, 2, 0, 5);
    labels.SetVoxel(3, 3, 0, 6);
    labels.SetVoxel(5, 5, 0, 7);  // outside the loop
    const auto loop = Indices(labels, {{1, 1}, {4, 1}, {4, 4}, {1, 4}});
    FillContour(labels, loop, 8);
    // The loop spans 4 x 4 pixels including its outline; labels 5 and 6 inside are replaced, not
    // spared.
    EXPECT_EQ(CountValue(labels, 8), 16u);
    EXPECT_EQ(CountValue(labels, 5) + CountValue(labels, 6), 0u);
    FillContour(labels, loop, 0);
    // Of 36 pixels only the one outside the loop keeps a label, which leaves 35 zeros.
    EXPECT_EQ(CountValue(labels, 0), 35u);
    EXPECT_EQ(labels.GetVoxel(5, 5, 0), 7);
}

TEST(FillContour, BoundingBoxFillEqualsWholeImageFill) {
    std::mt19937 random(20261218);
    for (int trial = 0; trial < 200; ++trial) {
        const std::size_t w = 5 + random() % 20, h = 5 + random() % 20;
        Labels labels(w, h, 1);
        // The image starts out full of labels 0 to 3, so the fill meets pixels of other labels as
        // well as ones that already have its label 3.
        for (auto& v : labels) v = static_cast<unsigned short>(random() % 4);
        std::vector<std::uint64_t> points(1 + random() % 12);
        // Points anywhere in the image, in random order, give outlines that can cross themselves,
        // touch the border or shrink to a line or a single pixel.
        for (auto& p : points) p = random() % labels.GetImageSize();
        // Copied before either fill, so that both start from the same pixels.
        Labels expected = labels;
        FillContourReference(expected, points, 3);
        FillContour(labels, points, 3);
        ASSERT_TRUE(ImagesEqual(labels, expected)) << "trial " << trial;
    }
}

// ---- Component repaint ----------------------------------------------------------------------

TEST(RepaintComponent, RecoloursTheWhole8ConnectedObject) {
    // The object under (1, 1) hangs together only by corners, along the diagonal (0, 0), (1, 1),
    // (2, 2); with 4-connectivity just one pixel would change. The two pixels in the last column
    // have the same label but do not touch it and must stay 3.
    Labels labels = MakeLabels(5, 4, {3, 0, 0, 0, 3,  //
                                      0, 3, 0, 0, 3,  //
                                      0, 0, 3, 0, 0,  //
                                      1, 0, 0, 0, 0});
    ASSERT_TRUE(RepaintComponent(labels, 1, 1, 4));
    EXPECT_TRUE(ImagesEqual(labels, MakeLabels(5, 4, {4, 0, 0, 0, 3,  //
                                                      0, 4, 0, 0, 3,  //
                                                      0, 0, 4, 0, 0,  //
                                                      1, 0, 0, 0, 0})));
}

TEST(RepaintComponent, OverTheBackgroundFillsTheBackgroundRegion) {
    Labels labels = MakeLabels(4, 4,
                               {0, 1, 0, 0,  //
                                1, 1, 0, 0,  //
                                0, 0, 0, 0,  //
                                0, 0, 0, 2});
    ASSERT_TRUE(RepaintComponent(labels, 3, 0, 5));
    // (0, 0) has only labelled neighbours: a background region of its own, left as it is.
    EXPECT_TRUE(ImagesEqual(labels, MakeLabels(4, 4,
                                               {0, 1, 5, 5,  //
                                                1, 1, 5, 5,  //
                                                5, 5, 5, 5,  //
                                                5, 5, 5, 2})));
}

TEST(RepaintComponent, OutsideTheImageChangesNothing) {
    Labels labels = MakeLabels(2, 2, {1, 1, 1, 1});
    // One step beyond each side. In row-major order (2, 0) would be the position of (0, 1), so a
    // check of the linear index alone would let it through and repaint the image.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {2, 0}, {0, 2}})
        EXPECT_FALSE(RepaintComponent(labels, x, y, 4));
    EXPECT_TRUE(ImagesEqual(labels, MakeLabels(2, 2, {1, 1, 1, 1})));
}

// ---- Unused label ---------------------------------------------------------------------------

struct UnusedCase {
    std::string name;
    std::vector<unsigned short> values;
    unsigned short expected;
    friend void PrintTo(const UnusedCase& c, std::ostream* os) { *os << c.name; }
};

class SmallestUnused : public ::testing::TestWithParam<UnusedCase> {};

TEST_P(SmallestUnused, FindsTheFirstGap) {
    const UnusedCase& c = GetParam();
    std::vector<std::uint64_t> hist;
    // The values become an image one row high, so the search gets a histogram made by the library
    // and not one written by hand.
    tesk::IntensityHist(MakeLabels(c.values.size(), 1, c.values), hist);
    EXPECT_EQ(SmallestUnusedLabel(hist), std::optional<unsigned short>(c.expected));
}

// Label 0 is background and never the answer: {2, 3} has no zero pixel at all, yet the result is
// 1. Order does not matter, as {3, 1, 2} gives 4.
INSTANTIATE_TEST_SUITE_P(Cases, SmallestUnused,
                         ::testing::Values(UnusedCase{"gap_at_4", {1, 2, 3, 5, 0}, 4},
                                           UnusedCase{"no_labels", {0, 0}, 1},
                                           UnusedCase{"labels_2_and_3", {2, 3}, 1},
                                           UnusedCase{"after_the_last", {3, 1, 2}, 4},
                                           UnusedCase{"only_65535", {65535}, 1}),
                         [](const auto& info) { return info.param.name; });

TEST(SmallestUnused, NoneWhenEveryValueIsUsed) {
    std::vector<std::uint64_t> hist(65536, 1);
    // An empty background entry must not be offered as a free label, so the result is still none.
    hist[0] = 0;
    EXPECT_EQ(SmallestUnusedLabel(hist), std::nullopt);
    // Now only the largest value is free: the search has to reach the last entry and not stop one
    // before it.
    hist[65535] = 0;
    EXPECT_EQ(SmallestUnusedLabel(hist), std::optional<unsigned short>(65535));
}

// ---- Incremental tally ----------------------------------------------------------------------

// Random brush strokes, contour fills and repaints on random label images: after every edit
// the incrementally kept tally equals a recount, so the object count is always exact.
TEST(LabelTally, StaysExactOverRandomEdits) {
    std::mt19937 random(7);
    for (int image = 0; image < 20; ++image) {
        const std::size_t w = 8 + random() % 40, h = 8 + random() % 40;
        Labels labels(w, h, 1);
        for (int blob = 0; blob < 6; ++blob)
            StampBrush(labels, random() % w, random() % h, 1 + random() % 5, 1 + random() % 6);
        std::vector<std::uint64_t> counts;
        std::uint64_t inUse = 0;
        LabelTally tally{counts, inUse};
        // The blobs were painted without the tally, and an edit does not make an invalid tally
        // valid, so it has to be counted once here.
        tally.Rebuild(labels);
        for (int edit = 0; edit < 60; ++edit) {
            // Few label values, so that labels vanish and reappear often.
            const auto label = static_cast<unsigned short>(random() % 6);
            // Half of the edits are brush stamps, a quarter contour fills and a quarter repaints.
            // Label 0 is among the labels, so each kind also erases.
            switch (random() % 4) {
                case 0:
                case 1:
                    // Centres run from -5 to 4 beyond the last column or row, so that discs are
                    // clipped or miss the image. The cast comes before the subtraction because the
                    // generator's numbers are unsigned and would wrap below zero.
                    StampBrush(labels, int(random() % (w + 10)) - 5, int(random() % (h + 10)) - 5,
                               label, 1 + random() % 8, &tally);
                    break;
                case 2: {
                    std::vector<std::uint64_t> points(1 + random() % 6);
                    for (auto& p : points) p = random() % labels.GetImageSize();
                    FillContour(labels, points, label, &tally);
                    break;
                }
                default:
                    // The chosen label may be the one the region already has; the counts must then
                    // come out unchanged.
                    RepaintComponent(labels, random() % w, random() % h, label, &tally);
            }
            // Checked after each edit, not once at the end, so that a failure names the edit that
            // broke the tally and later errors cannot cancel it out.
            ASSERT_TRUE(TallyMatches(counts, inUse, labels))
                << "image " << image << " edit " << edit;
        }
    }
}

TEST(LabelTally, CountsLabelsOfAnImage) {
    const Labels labels = MakeLabels(4, 2, {0, 1, 1, 7, 0, 0, 65535, 7});
    std::vector<std::uint64_t> counts;
    std::uint64_t inUse = 0;
    // A temporary is enough, because the results stay in `counts` and `inUse`.
    LabelTally{counts, inUse}.Rebuild(labels);
    // Labels 1, 7 and 65535; the three background pixels are in `counts[0]` but are not a label in
    // use.
    EXPECT_EQ(inUse, 3u);
    EXPECT_EQ(counts[0], 3u);
    EXPECT_EQ(counts[7], 2u);
    EXPECT_EQ(counts[65535], 1u);
    // Counting from the finished pixel counts must give the same number as the running `inUse`.
    EXPECT_EQ(CountUsedLabels(counts), 3u);
}

}  // namespace
}  // namespace Velmora
