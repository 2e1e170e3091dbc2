#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include "imagelib/tesk.h"
#include "support/test_support.h"

namespace {

using tesk::Image3d;

Image3d<unsigned short> Watershed(const Image3d<float>& relief,
                                  const Image3d<unsigned short>& markers) {
    Image3d<unsigned short> out;
    tesk::WatershedBeucher(relief, markers, out, tesk::nb2D_8);
    return out;
}

// Relief values are whole numbers from 0 to levels - 1, so levels must not be 0. One level gives a
// flat image of zeros, where the queue order alone decides the labels.
Image3d<float> RandomRelief(std::size_t w, std::size_t h, std::uint32_t seed, unsigned levels) {
    const auto noise = MakeNoise16(w, h, seed);
    Image3d<float> relief(w, h, 1);
    // Few levels: many ties, so the tie rule matters.
    for (std::size_t i = 0; i < relief.GetImageSize(); ++i)
        relief.SetVoxel(i, static_cast<float>(noise.GetVoxel(i) % levels));
    return relief;
}

// A noise value below 200 makes a marker with a label from 1 to 5, for example 7 gives 1 + 7 % 5 =
// 3; the other pixels stay 0, meaning no marker. Callers shift the seed so that markers and relief
// do not come from the same noise.
Image3d<unsigned short> RandomMarkers(std::size_t w, std::size_t h, std::uint32_t seed) {
    const auto noise = MakeNoise16(w, h, seed);
    Image3d<unsigned short> markers(w, h, 1);
    for (std::size_t i = 0; i < markers.GetImageSize(); ++i)
        if (noise.GetVoxel(i) < 200) markers.SetVoxel(i, 1 + noise.GetVoxel(i) % 5);
    return markers;
}

// The flooding written plainly: a binary heap of (level, insertion counter), every pixel
// labelled when first reached, entering at the higher of its relief and the current level.
Image3d<unsigned short> ReferenceWatershed(const Image3d<float>& relief,
                                           const Image3d<unsigned short>& markers) {
    // std::priority_queue puts the largest element on top, so std::greater with this operator
    // turns it round: lowest level first, then lowest counter. Counters are unique, so no two
    // entries tie and the pop order is fully fixed.
    struct Entry {
        float level;
        std::uint64_t order;
        std::size_t index;
        bool operator>(const Entry& o) const {
            return level > o.level || (level == o.level && order > o.order);
        }
    };
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    // Starting from a copy of the markers makes a nonzero label double as the mark for a pixel
    // already queued.
    Image3d<unsigned short> out(markers);
    const long w = static_cast<long>(out.GetWidth()), h = static_cast<long>(out.GetHeight());
    // NaN compares false with everything, which would break the heap's ordering, so it becomes
    // infinity and ties with real infinities by counter.
    auto level = [&](std::size_t i) {
        const float v = relief.GetVoxel(i);
        return std::isnan(v) ? std::numeric_limits<float>::infinity() : v;
    };
    std::uint64_t order = 0;
    for (std::size_t i = 0; i < out.GetImageSize(); ++i)
        if (out.GetVoxel(i) != 0) queue.push({level(i), order++, i});
    // A pixel gets its label before it is pushed, so it enters the queue once and the loop ends
    // after at most one pop per pixel.
    while (!queue.empty()) {
        const Entry e = queue.top();
        queue.pop();
        const long x = static_cast<long>(e.index) % w, y = static_cast<long>(e.index) / w;
        for (long dy = -1; dy <= 1; ++dy)
            for (long dx = -1; dx <= 1; ++dx) {
                if (x + dx < 0 || x + dx >= w || y + dy < 0 || y + dy >= h) continue;
                const std::size_t q = (x + dx) + (y + dy) * w;
                if (out.GetVoxel(q) != 0) continue;
                out.SetVoxel(q, out.GetVoxel(e.index));
                // Taking the maximum keeps the popped levels from falling: a pixel of relief 0
                // reached across a pass of 2 enters at 2, behind what is already waiting there.
                queue.push({std::max(level(q), e.level), order++, q});
            }
    }
    return out;
}

TEST(WatershedBeucher, MatchesThePlainFloodingOnRandomInputs) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        const std::size_t w = 5 + seed * 7, h = 3 + seed * 5;
        const unsigned levels[] = {1, 2, 7, 100, 65536};
        auto relief = RandomRelief(w, h, seed, levels[seed % 5]);
        // The extra 0.5 makes the value negative even where the relief is 0. Both special pixels
        // lie in the first row, since 2 * seed is less than w.
        if (seed % 3 == 0) relief.SetVoxel(seed, -relief.GetVoxel(seed) - 0.5f);  // negatives
        if (seed % 4 == 0) relief.SetVoxel(2 * seed, std::nanf(""));
        const auto markers = RandomMarkers(w, h, seed + 500);
        EXPECT_TRUE(ImagesEqual(Watershed(relief, markers), ReferenceWatershed(relief, markers)))
            << "seed " << seed;
    }
}

// Planes of more than 2 MB of working words lie on memory of another kind (huge pages); their
// flooding must not differ. Widths and heights off any power of two.
TEST(WatershedBeucher, LargePlanesMatchThePlainFlooding) {
    for (std::uint32_t seed = 1; seed <= 2; ++seed) {
        const std::size_t w = 1031 - seed * 6, h = 523 + seed * 3;
        const auto relief = RandomRelief(w, h, seed + 40, seed == 1 ? 65536 : 9);
        const auto markers = RandomMarkers(w, h, seed + 900);
        EXPECT_TRUE(ImagesEqual(Watershed(relief, markers), ReferenceWatershed(relief, markers)))
            << "seed " << seed;
    }
}

// Random inputs aimed at the corners of the flooding order: shapes, ties, special values,
// marker placement.
struct RandomCase {
    std::string name;
    std::size_t w, h;
    unsigned levels;      // distinct relief values before the special ones
    unsigned nanPercent;  // share of not-a-number pixels
    bool extremes;        // infinities, signed zeros, denormals, huge negatives
    unsigned markerPerMille;
    bool borderMarkers;  // the whole frame carries markers too
    friend void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }
};

class RandomFlooding : public ::testing::TestWithParam<RandomCase> {};

TEST_P(RandomFlooding, MatchesThePlainFlooding) {
    const auto& c = GetParam();
    // The draws below use % 9 for this array and % 6 for the labels, so both divisors must follow
    // the array lengths.
    const float extremes[] = {-std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::infinity(),
                              -0.0f,
                              0.0f,
                              -std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::denorm_min(),
                              -1e30f};
    // 65535 is the largest label; 1 the smallest.
    const unsigned short markerLabels[] = {1, 2, 3, 65535, 40000, 7};
    for (std::uint32_t seed = 1; seed <= 25; ++seed) {
        auto relief = RandomRelief(c.w, c.h, seed * 31 + 7, c.levels);
        Image3d<unsigned short> markers(c.w, c.h, 1);
        std::uint32_t s = seed * 2654435761u;
        // A linear congruential generator that relies on unsigned wrap-around. The shift drops the
        // low 8 bits, whose short periods would show up in the small remainders taken below.
        auto next = [&s] { return (s = s * 1664525u + 1013904223u) >> 8; };
        for (std::size_t i = 0; i < relief.GetImageSize(); ++i) {
            if (next() % 100 < c.nanPercent) relief.SetVoxel(i, std::nanf(""));
            // Comes after the NaN step, so it can overwrite a NaN. Without extremes the short
            // circuit saves the draw, so the flag also shifts the random sequence for later
            // pixels.
            if (c.extremes && next() % 4 == 0) relief.SetVoxel(i, extremes[next() % 9]);
            if (next() % 1000 < c.markerPerMille || (c.borderMarkers && markers.OnBorder(i)))
                markers.SetVoxel(i, markerLabels[next() % 6]);
        }
        const auto out = Watershed(relief, markers);
        EXPECT_TRUE(ImagesEqual(out, ReferenceWatershed(relief, markers)))
            << c.name << ", seed " << seed;
    }
}

// A rate of 300 per mille on four pixels leaves about a quarter of the two_by_two images without a
// marker (0.7^4 = 0.24), where both floodings must return zeros. In one_sparse_marker, 1 per mille
// of 4800 pixels is about five markers on average.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RandomFlooding,
    ::testing::Values(RandomCase{"one_plateau", 40, 30, 1, 0, false, 20, false},
                      RandomCase{"three_levels", 37, 23, 3, 0, false, 10, false},
                      RandomCase{"all_levels_distinct", 64, 48, 65536, 0, false, 5, false},
                      RandomCase{"not_a_number", 31, 29, 5, 25, false, 10, false},
                      RandomCase{"mostly_not_a_number", 25, 25, 3, 90, false, 10, false},
                      RandomCase{"extreme_values", 33, 17, 100, 5, true, 15, false},
                      RandomCase{"one_row", 300, 1, 4, 5, true, 30, false},
                      RandomCase{"one_column", 1, 300, 4, 5, true, 30, false},
                      RandomCase{"two_by_two", 2, 2, 2, 10, true, 300, false},
                      RandomCase{"markers_on_the_border", 45, 35, 20, 5, false, 3, true},
                      RandomCase{"border_markers_on_a_plateau", 29, 41, 1, 0, false, 0, true},
                      RandomCase{"one_sparse_marker", 80, 60, 50, 0, false, 1, false}),
    [](const auto& info) { return info.param.name; });

// Every 8-connected piece of every label holds a marker pixel of that label: labels only spread
// from the markers, pixel by pixel.
bool EveryPieceHoldsItsMarker(const Image3d<unsigned short>& out,
                              const Image3d<unsigned short>& markers) {
    tesk::LabeledImage3d<unsigned short, unsigned short> pieces;
    tesk::CreateForegroundRegionsFF(out, pieces);
    // A set, so several markers in one piece count once: markers in pieces 1, 1 and 2 of three
    // give size 2, and the final comparison fails.
    std::set<unsigned short> withMarker;
    for (std::size_t i = 0; i < out.GetImageSize(); ++i)
        if (markers.GetVoxel(i) != 0 && markers.GetVoxel(i) == out.GetVoxel(i))
            withMarker.insert(pieces.GetVoxel(i));
    return withMarker.size() == pieces.components.size();
}

TEST(WatershedBeucher, RandomReliefsMarkersKeepLabelsAndEveryPixelIsReached) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        const auto relief = RandomRelief(53, 41, seed, seed % 2 ? 3 : 1000);
        const auto markers = RandomMarkers(53, 41, seed + 100);
        const auto out = Watershed(relief, markers);
        // The set also holds 0 from the unmarked pixels, so the label check below would accept 0;
        // the EXPECT_NE is what rules it out.
        std::set<unsigned short> markerLabels(markers.begin(), markers.end());
        for (std::size_t i = 0; i < out.GetImageSize(); ++i) {
            EXPECT_NE(out.GetVoxel(i), 0) << i;
            if (markers.GetVoxel(i) != 0) {
                EXPECT_EQ(out.GetVoxel(i), markers.GetVoxel(i)) << i;
            }
            EXPECT_EQ(markerLabels.count(out.GetVoxel(i)), 1u) << i;
        }
        EXPECT_TRUE(EveryPieceHoldsItsMarker(out, markers)) << "seed " << seed;
        EXPECT_TRUE(ImagesEqual(out, Watershed(relief, markers))) << "not deterministic";
    }
}

TEST(WatershedBeucher, TwoConesSplitAlongTheirRidge) {
    // Relief = distance to the nearer of two centres; the markers at the centres share the image
    // like a Voronoi partition (up to the pixels right at the ridge).
    const double ax = 20, ay = 25, bx = 60, by = 35;
    Image3d<float> relief(80, 60, 1);
    Image3d<unsigned short> markers(80, 60, 1);
    for (std::size_t y = 0; y < 60; ++y)
        for (std::size_t x = 0; x < 80; ++x) {
            // x and y become double before the subtraction, so pixels left of or above a centre
            // give negative differences rather than wrapped unsigned ones.
            const double da = std::hypot(x - ax, y - ay), db = std::hypot(x - bx, y - by);
            relief.SetVoxel(x, y, 0, static_cast<float>(std::min(da, db)));
        }
    markers.SetVoxel(20, 25, 0, 7);
    markers.SetVoxel(60, 35, 0, 3);
    const auto out = Watershed(relief, markers);
    for (std::size_t y = 0; y < 60; ++y)
        for (std::size_t x = 0; x < 80; ++x) {
            const double da = std::hypot(x - ax, y - ay), db = std::hypot(x - bx, y - by);
            // Pixels whose two distances differ by at most 1.5 are left unchecked, such as (40,
            // 30), which is about 20.6 from both centres.
            if (da + 1.5 < db) {
                EXPECT_EQ(out.GetVoxel(x, y, 0), 7) << x << ", " << y;
            }
            if (db + 1.5 < da) {
                EXPECT_EQ(out.GetVoxel(x, y, 0), 3) << x << ", " << y;
            }
        }
}

// One-row reliefs whose flooding order can be followed by hand.
struct RowCase {
    std::string name;
    std::vector<float> relief;
    std::vector<unsigned short> markers, expected;
    friend void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }
};

class RowFlooding : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowFlooding, GivesTheHandFollowedLabels) {
    const auto& c = GetParam();
    Image3d<float> relief(c.relief.size(), 1, 1);
    Image3d<unsigned short> markers(c.relief.size(), 1, 1);
    for (std::size_t i = 0; i < c.relief.size(); ++i) {
        relief.SetVoxel(i, c.relief[i]);
        markers.SetVoxel(i, c.markers[i]);
    }
    const auto out = Watershed(relief, markers);
    for (std::size_t i = 0; i < c.expected.size(); ++i)
        EXPECT_EQ(out.GetVoxel(i), c.expected[i]) << i;
}

const float kNaN = std::nanf("");

// In low_pocket_behind_a_ridge, marker 1 labels pixel 1 at level 2 and marker 2 labels pixel 5 at
// level 9. Level 2 is popped first and carries label 1 through pixels 2, 3 and 4; pixel 5 keeps 2
// because it was labelled when first reached.
INSTANTIATE_TEST_SUITE_P(
    Rows, RowFlooding,
    ::testing::Values(
        // On a flat relief both fronts advance one pixel per turn; the middle pixel goes to the
        // marker queued first (raster order).
        RowCase{"plateau_first_in_first_out",
                {.5f, .5f, .5f, .5f, .5f, .5f, .5f},
                {4, 0, 0, 0, 0, 0, 9},
                {4, 4, 4, 4, 9, 9, 9}},
        // Marker 1 sits behind a low pass (2), marker 2 behind a high one (9): the pocket
        // between them is flooded from marker 1 before the water reaches 9.
        RowCase{"low_pocket_behind_a_ridge",
                {0, 2, 0, 0, 0, 9, 0},
                {1, 0, 0, 0, 0, 0, 2},
                {1, 1, 1, 1, 1, 2, 2}},
        // Not-a-number floods last instead of breaking the queue's order.
        RowCase{"not_a_number", {1, 1, kNaN, 1, 1}, {1, 0, 0, 0, 2}, {1, 1, 1, 2, 2}},
        // -0 is no lower than +0: both markers enter at one level, the first queued wins.
        RowCase{"signed_zeros_tie", {0.0f, 0.0f, -0.0f}, {1, 0, 2}, {1, 1, 2}},
        RowCase{"markers_keep_their_labels_on_high_relief",
                {9, 0, 9, 0, 9},
                {3, 0, 5, 0, 0},
                {3, 3, 5, 5, 5}}),
    [](const auto& info) { return info.param.name; });

TEST(WatershedBeucher, NoMarkersLeavesEverythingUnlabelled) {
    const auto relief = RandomRelief(9, 9, 5, 10);
    const auto out = Watershed(relief, Image3d<unsigned short>(9, 9, 1));
    for (unsigned short v : out) EXPECT_EQ(v, 0);
}

TEST(WatershedBeucher, OutputTakesTheMarkersMetadataAndMayAliasThem) {
    auto markers = RandomMarkers(20, 20, 77);
    markers.SetResolution({672.0f, 672.0f, 1.0f, true});
    const auto relief = RandomRelief(20, 20, 78, 50);
    // Computed before the aliased call, which overwrites the markers with its output.
    const auto expected = Watershed(relief, markers);
    EXPECT_EQ(expected.GetResolution(), markers.GetResolution());
    tesk::WatershedBeucher(relief, markers, markers, tesk::nb2D_8);
    EXPECT_TRUE(ImagesEqual(markers, expected));
}

// The heights differ by one, 4 against 5, while the widths agree, so a check of the width alone
// would not be enough.
TEST(WatershedBeucher, SizeMismatchThrows) {
    Image3d<unsigned short> out;
    EXPECT_THROW(tesk::WatershedBeucher(Image3d<float>(4, 4, 1), Image3d<unsigned short>(4, 5, 1),
                                        out, tesk::nb2D_8),
                 tesk::LibException);
}

}  // namespace
