/*
 * Checks erosion by a disc and thresholding of grey images to masks. For erosion, RandomMask makes
 * reproducible inputs, and the result of ErosionO must equal that of NaiveErosion, a slow version
 * that follows the definition directly; separate tests cover the disc's exact edge, the image
 * border, radii of zero or less, in-place use and empty input. Threshold is checked against a
 * table of ranges on four fixed pixel values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagelib/tesk.h"
#include "support/test_support.h"

namespace {

using tesk::Image3d;

// The erosion by its definition: every false pixel takes away its whole disc
// {dx^2 + dy^2 <= r^2}; nothing else does (outside the image counts as true).
Image3d<bool> NaiveErosion(const Image3d<bool>& in, int r) {
    Image3d<bool> out = MakeFilled<bool>(in.GetWidth(), in.GetHeight(), true);
    // Signed, because x + dx and y + dy go below zero near the left and top edges and have to be
    // compared with 0.
    const long w = static_cast<long>(in.GetWidth()), h = static_cast<long>(in.GetHeight());
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            // Reads from in and clears in out, so a pixel that was just taken away does not take
            // away a disc of its own.
            if (in.GetVoxel(x, y, 0)) continue;
            // Radius 1 clears 5 pixels, since a diagonal step has 1 + 1 > 1. A negative r makes
            // the loops empty and leaves everything true, so this is no reference for such radii.
            // The work grows with (2r + 1)^2 per false pixel, which is why the cases with large
            // radii use few of them.
            for (long dy = -r; dy <= r; ++dy)
                for (long dx = -r; dx <= r; ++dx)
                    if (dx * dx + dy * dy <= long{r} * r && x + dx >= 0 && x + dx < w &&
                        y + dy >= 0 && y + dy < h)
                        out.SetVoxel(x + dx, y + dy, 0, false);
        }
    return out;
}

// Random mask with about `falsePerMille` false pixels per thousand (fixed seed).
Image3d<bool> RandomMask(std::size_t w, std::size_t h, unsigned falsePerMille, std::uint32_t seed) {
    const auto noise = MakeNoise16(w, h, seed);
    Image3d<bool> mask(w, h, 1);
    // Compares noise / 65536 with falsePerMille / 1000 without dividing: at 500 the right side is
    // 32768000, so noise below 32768 gives false. The largest product, 65535 * 1000, still fits in
    // 32 bits.
    for (std::size_t i = 0; i < mask.GetImageSize(); ++i)
        mask.SetVoxel(i, noise.GetVoxel(i) * 1000u >= falsePerMille * 65536u);
    return mask;
}

struct ErosionCase {
    // Becomes part of the generated test name, so it must be unique within the suite and consist
    // of letters, digits and underscores.
    std::string name;
    std::size_t w, h;
    unsigned falsePerMille;
    std::vector<int> radii;
    // Found by GoogleTest when it prints the parameter; without it the struct would appear as raw
    // bytes.
    friend void PrintTo(const ErosionCase& c, std::ostream* os) { *os << c.name; }
};

class ErosionMatchesDefinition : public ::testing::TestWithParam<ErosionCase> {};

TEST_P(ErosionMatchesDefinition, OnRandomMasks) {
    const auto& c = GetParam();
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        // The message below reports the loop counter; multiply it by 7919 to get the seed that
        // reproduces the mask.
        const auto in = RandomMask(c.w, c.h, c.falsePerMille, seed * 7919u);
        for (int r : c.radii) {
            Image3d<bool> out;
            tesk::ErosionO(in, out, r);
            EXPECT_TRUE(ImagesEqual(out, NaiveErosion(in, r))) << "seed " << seed << " r " << r;
        }
    }
}

// The shapes make the disc overhang the image in different ways. In 120 x 90 the longest distance
// squared is 119^2 + 89^2 = 22082, below 200^2 = 40000, so at radius 200 one false pixel has to
// clear the whole image.
INSTANTIATE_TEST_SUITE_P(
    Masks, ErosionMatchesDefinition,
    ::testing::Values(ErosionCase{"single_pixel", 1, 1, 500, {1, 3}},
                      ErosionCase{"single_row", 41, 1, 50, {1, 2, 7}},
                      ErosionCase{"single_column", 1, 37, 50, {1, 4, 9}},
                      ErosionCase{"dense", 33, 27, 300, {1, 2, 3, 5}},
                      ErosionCase{"sparse", 64, 45, 5, {1, 4, 10, 17, 31}},
                      ErosionCase{"very_sparse_large_radius", 120, 90, 1, {40, 75, 200}},
                      ErosionCase{"wide", 300, 7, 10, {3, 6, 12}}),
    [](const auto& info) { return info.param.name; });

TEST(ErosionO, ASingleFalsePixelTakesAwayExactlyTheDisc) {
    const int r = 6;
    Image3d<bool> in = MakeFilled<bool>(2 * r + 5, 2 * r + 5, true);
    // The image is 17 x 17 and the centre is 8, so the disc spans 2 to 14 and leaves two pixels of
    // true on each side to show an overshoot.
    const long c = r + 2;
    in.SetVoxel(c, c, 0, false);
    Image3d<bool> out;
    tesk::ErosionO(in, out, r);
    for (long y = 0; y < static_cast<long>(in.GetHeight()); ++y)
        for (long x = 0; x < static_cast<long>(in.GetWidth()); ++x) {
            const long d2 = (x - c) * (x - c) + (y - c) * (y - c);
            // A pixel at exactly distance r goes too: (14, 8) has d2 = 36 and becomes false, (15,
            // 8) has 49 and stays.
            EXPECT_EQ(out.GetVoxel(x, y, 0), d2 > r * r) << x << ", " << y;
        }
}

TEST(ErosionO, OutsideTheImageCountsAsTrue) {
    const auto in = MakeFilled<bool>(30, 20, true);
    Image3d<bool> out;
    // The radius exceeds both sides of the image, so if the outside counted as false nothing would
    // be left.
    tesk::ErosionO(in, out, 100);
    EXPECT_TRUE(ImagesEqual(out, in));
}

TEST(ErosionO, LargeRadiusOnALargerImage) {
    // The background shrink of the seeded segmentation: a few seeds, radius 100.
    Image3d<bool> in = MakeFilled<bool>(500, 350, true);
    // (499, 349) is the corner pixel, whose disc is cut by two edges; (260, 200) and (300, 10) are
    // about 194 apart, so their discs overlap.
    for (auto [x, y] : {std::pair{40, 30}, {260, 200}, {499, 349}, {300, 10}})
        in.SetVoxel(x, y, 0, false);
    Image3d<bool> out;
    tesk::ErosionO(in, out, 100);
    EXPECT_TRUE(ImagesEqual(out, NaiveErosion(in, 100)));
}

TEST(ErosionO, NonPositiveRadiusCopiesAndMetadataIsKept) {
    auto in = RandomMask(20, 10, 200, 3);
    in.SetResolution({672.0f, 672.0f, 1.0f, true});
    for (int r : {0, -4}) {
        Image3d<bool> out;
        tesk::ErosionO(in, out, r);
        // The input itself is the reference here, as NaiveErosion does not copy for negative
        // radii.
        EXPECT_TRUE(ImagesEqual(out, in));
    }
    Image3d<bool> out;
    tesk::ErosionO(in, out, 2);
    EXPECT_EQ(out.GetResolution(), in.GetResolution());
}

TEST(ErosionO, InPlace) {
    const auto in = RandomMask(50, 40, 20, 11);
    Image3d<bool> inPlace(in), separate;
    // Here a cleared pixel lands in the image still being read; if it were taken for an original
    // false one, the result would shrink further than in the separate output.
    tesk::ErosionO(inPlace, inPlace, 5);
    tesk::ErosionO(in, separate, 5);
    EXPECT_TRUE(ImagesEqual(inPlace, separate));
}

TEST(ErosionO, EmptyImage) {
    // Starts with 9 voxels, so an early return that leaves the output alone would fail.
    Image3d<bool> out(3, 3, 1);
    tesk::ErosionO(Image3d<bool>(), out, 5);
    EXPECT_TRUE(out.IsEmpty());
}

struct ThresholdCase {
    std::string name;
    unsigned short lo, hi;
    std::vector<bool> expected;  // for the voxels 0, 1, 7, 65535
    friend void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.name; }
};

class ThresholdTable : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(ThresholdTable, IsTrueExactlyInsideTheInclusiveRange) {
    Image3d<unsigned short> in(4, 1, 1);
    // Both ends of the type, plus 1 and 7, which are the exact bounds of one_to_seven and so show
    // that both limits belong to the range.
    const unsigned short values[] = {0, 1, 7, 65535};
    for (std::size_t i = 0; i < 4; ++i) in.SetVoxel(i, values[i]);
    in.SetOffset({1, 2, 3});
    in.SetResolution({10.0f, 20.0f, 1.0f, true});
    Image3d<bool> out;
    tesk::Threshold(in, out, GetParam().lo, GetParam().hi);
    // The loop below indexes four voxels of out, so a wrong size has to end the test first.
    ASSERT_EQ(out.GetSize(), in.GetSize());
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(out.GetVoxel(i), GetParam().expected[i]) << i;
    EXPECT_EQ(out.GetOffset(), in.GetOffset());
    EXPECT_EQ(out.GetResolution(), in.GetResolution());
}

// In empty_range lo is above hi: no value is both at least 7 and at most 1, so all voxels are
// false and the limits are not swapped.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ThresholdTable,
    ::testing::Values(ThresholdCase{"zero_only", 0, 0, {true, false, false, false}},
                      ThresholdCase{"one_to_seven", 1, 7, {false, true, true, false}},
                      ThresholdCase{"everything", 0, 65535, {true, true, true, true}},
                      ThresholdCase{"empty_range", 7, 1, {false, false, false, false}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
