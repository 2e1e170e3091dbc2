/*
 * Pins the segmentation from its derived sizes, through the strict size filter, to whole runs on
 * drawn images. The label image is both input and output: seeds are drawn into it and grown in
 * place, so a test that needs the starting state or a second run copies it first. Object sizes
 * depend on the resolution stored with the labels, which must be set before anything is measured.
 * The tests of the exact limit measure an object first and then put two neighbouring float
 * minimums around its diameter.
 */
#include "segmentation/segment_exosomes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "imagelib/tesk.h"
#include "segmentation/measurements.h"
#include "support/test_support.h"

namespace {

using Velmora::backgroundMarker;
using Velmora::ComputeSegmentationScale;
using Velmora::RemoveSmallObjects;
using Velmora::SegmentExosomes;

constexpr float kReference = 672.0f;  // px/um at which scale is 1
const tesk::Resolution kResolution672{kReference, kReference, 1.0f, true};

// Centre and radius in pixels. The centre may be close enough to the frame for the disc to be cut
// off.
struct DiscShape {
    double cx, cy, r;
};

// A micrograph-like image: dark vesicles (value 40) on a brighter background (200), so the
// gradient of the smoothed image has a ridge on every vesicle's rim.
tesk::Image3d<float> MakeVesicles(std::size_t w, std::size_t h,
                                  const std::vector<DiscShape>& discs) {
    tesk::Image3d<float> image(w, h, 1);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            float v = 200.0f;
            // The coordinates become double before the subtraction, so a pixel left of or above
            // the centre gives a negative difference and not a wrapped unsigned one.
            for (const DiscShape& d : discs)
                if ((x - d.cx) * (x - d.cx) + (y - d.cy) * (y - d.cy) <= d.r * d.r) v = 40.0f;
            image.SetVoxel(x, y, 0, v);
        }
    image.SetResolution(kResolution672);
    return image;
}

// Seeds drawn into an empty label image carrying the image's resolution.
tesk::Image3d<unsigned short> MakeSeeds(
    const tesk::Image3d<float>& image,
    const std::vector<std::pair<DiscShape, unsigned short>>& seeds) {
    tesk::Image3d<unsigned short> labels(image.GetWidth(), image.GetHeight(), 1);
    // Brings over the resolution, without which the grown regions could not be measured in
    // micrometres later.
    labels.CopyMetadata(image);
    // Where seeds overlap, the later one in the list wins, because it overwrites the pixel.
    for (std::size_t y = 0; y < labels.GetHeight(); ++y)
        for (std::size_t x = 0; x < labels.GetWidth(); ++x)
            for (const auto& [d, v] : seeds)
                if ((x - d.cx) * (x - d.cx) + (y - d.cy) * (y - d.cy) <= d.r * d.r)
                    labels.SetVoxel(x, y, 0, v);
    return labels;
}

// The background value 0 is part of the set whenever a pixel is unlabelled, so expected sets have
// to list it.
std::set<unsigned short> LabelValues(const tesk::Image3d<unsigned short>& labels) {
    return std::set<unsigned short>(labels.begin(), labels.end());
}

std::size_t CountValue(const tesk::Image3d<unsigned short>& labels, unsigned short v) {
    std::size_t n = 0;
    for (unsigned short l : labels) n += l == v;
    return n;
}

// ---- derived sizes ----

struct ScaleCase {
    std::string name;
    float resolution;
    float scale;
    double sigma;
    int erosionRadius;
    // Makes GoogleTest show the row's name in its output; a struct it cannot print is dumped as
    // raw bytes.
    friend void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }
};

class SegmentationScaleTest : public ::testing::TestWithParam<ScaleCase> {};

// The rows pin scale as resolution / 672 in single precision, sigma as three times that in double,
// and the radius as 100 times the scale with the fraction dropped. At 336 px/um this gives 0.5,
// 1.5 and 50; at 1 px/um the radius would be 0.149 and becomes 0.
TEST_P(SegmentationScaleTest, DerivesSigmaAndErosionRadiusFromResolution) {
    const ScaleCase& c = GetParam();
    const Velmora::SegmentationScale s = ComputeSegmentationScale(c.resolution);
    EXPECT_EQ(s.scale, c.scale);
    EXPECT_DOUBLE_EQ(s.sigma, c.sigma);
    EXPECT_EQ(s.erosionRadius, c.erosionRadius);
}

INSTANTIATE_TEST_SUITE_P(
    Resolutions, SegmentationScaleTest,
    ::testing::Values(
        ScaleCase{"reference_672", 672.0f, 1.0f, 3.0, 100},
        ScaleCase{"half_336", 336.0f, 0.5f, 1.5, 50},
        // 1000 / 672 in single precision; 148.80953 truncates to 148
        ScaleCase{"r1000", 1000.0f, 1000.0f / 672.0f, double(1000.0f / 672.0f) * 3.0, 148},
        ScaleCase{"double_1344", 1344.0f, 2.0f, 6.0, 200},
        // an image without resolution reports 1 px/um: no erosion at all
        ScaleCase{"undefined_1", 1.0f, 1.0f / 672.0f, double(1.0f / 672.0f) * 3.0, 0}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return info.param.name; });

// ---- the size filter ----

struct StrictnessCase {
    std::string name;
    double diameter;
    float minimum;
    bool erased;
    friend void PrintTo(const StrictnessCase& c, std::ostream* os) { *os << c.name; }
};

class MinimumDiameterTest : public ::testing::TestWithParam<StrictnessCase> {};

// The comparison has to be made in double. The value just below differs from 0.03f by one double
// step, which rounding to float would remove, and the object would then be kept. The exact row
// starts from double(0.03f) because the plain double 0.03 is slightly larger.
TEST_P(MinimumDiameterTest, ErasesOnlyStrictlySmallerObjects) {
    const StrictnessCase& c = GetParam();
    EXPECT_EQ(Velmora::IsBelowMinimumDiameter(c.diameter, c.minimum), c.erased);
}

INSTANTIATE_TEST_SUITE_P(
    Comparisons, MinimumDiameterTest,
    ::testing::Values(StrictnessCase{"exactly_minimum", double(0.03f), 0.03f, false},
                      StrictnessCase{"just_below", std::nextafter(double(0.03f), 0.0), 0.03f, true},
                      StrictnessCase{"above", 0.05, 0.03f, false},
                      StrictnessCase{"zero_minimum_keeps_a_point", 0.0, 0.0f, false},
                      StrictnessCase{"negative_minimum", 0.0, -1.0f, false}),
    [](const ::testing::TestParamInfo<StrictnessCase>& info) { return info.param.name; });

double DiameterOfOnlyObject(const tesk::Image3d<unsigned short>& labels) {
    tesk::LabeledImage3d<unsigned short, unsigned short> C;
    tesk::CreateForegroundRegionsFF(labels, C, tesk::nb2D_8);
    // ASSERT_EQ needs a function returning void, so a wrong count is recorded here and component 1
    // is measured all the same.
    EXPECT_EQ(C.components.size(), 1u);
    return Velmora::MeasureObject(C, 1).equivalentDiameter;
}

TEST(RemoveSmallObjects, KeepsObjectOfExactlyTheMinimumAndErasesOneJustBelow) {
    auto labels = MakeDisc(40, 40, 20, 20, 8, 4);
    labels.SetResolution(kResolution672);
    const double d = DiameterOfOnlyObject(labels);
    // The nearest single-precision minimums on either side of the object's diameter.
    float atOrBelow = static_cast<float>(d);
    // The cast rounds to the nearest float, which may lie above d. Stepping down once then gives
    // the largest float that is not above it.
    if (double(atOrBelow) > d) atOrBelow = std::nextafter(atOrBelow, 0.0f);
    // Stepping towards 1 goes upwards because the diameter is far below 1: about 16 / 672, or
    // 0.024 um. The two floats now enclose d with no other float between them.
    const float above = std::nextafter(atOrBelow, 1.0f);
    ASSERT_GT(double(above), d);

    auto kept = labels;
    RemoveSmallObjects(kept, atOrBelow);
    EXPECT_TRUE(ImagesEqual(kept, labels));

    auto erased = labels;
    RemoveSmallObjects(erased, above);
    EXPECT_EQ(CountValue(erased, 0), erased.GetImageSize());
}

TEST(RemoveSmallObjects, JudgesSeparateRegionsOfOneLabelAndTouchingLabelsOneByOne) {
    // 0.03 um at 672 px/um is about 20 pixels: discs of radius 15 stay, radius 3 go.
    tesk::Image3d<unsigned short> labels(120, 60, 1);
    labels.SetResolution(kResolution672);
    // Copies only the non-zero pixels, so the empty surroundings of a new disc do not wipe out the
    // discs painted before it.
    const auto paint = [&](const tesk::Image3d<unsigned short>& disc) {
        for (std::size_t i = 0; i < labels.GetImageSize(); ++i)
            if (disc.GetVoxel(i)) labels.SetVoxel(i, disc.GetVoxel(i));
    };
    paint(MakeDisc(120, 60, 20, 30, 15, 5));  // large, label 5
    paint(MakeDisc(120, 60, 50, 30, 3, 5));   // small and separate, label 5 as well
    paint(MakeDisc(120, 60, 85, 30, 15, 2));  // large, label 2
    // At row 30 label 2 reaches column 100 and this disc starts at column 99, so it takes over the
    // shared pixels. They end as 0 after the filter and do not return to label 2.
    paint(MakeDisc(120, 60, 102, 30, 3, 4));  // small, touching label 2
    auto expected = labels;
    for (unsigned short& v : expected) v = v == 4 ? 0 : v;
    // The small disc of label 5 covers columns 47 to 53. It is cleared by position because its
    // label is shared with the large disc, which ends at column 35.
    for (std::size_t y = 0; y < 60; ++y)
        for (std::size_t x = 40; x < 60; ++x) expected.SetVoxel(x, y, 0, 0);

    RemoveSmallObjects(labels, 0.03f);
    EXPECT_TRUE(ImagesEqual(labels, expected));
}

TEST(RemoveSmallObjects, NonPositiveMinimumKeepsEveryRegion) {
    tesk::Image3d<unsigned short> labels(9, 9, 1);
    labels.SetResolution(kResolution672);
    // One pixel has a diameter of sqrt(4 / pi), about 1.13 pixels or 0.0017 um, which the minimum
    // of 0.03 used elsewhere would erase.
    labels.SetVoxel(4, 4, 0, 9);  // a single pixel
    // A corner pixel shows that this function leaves the frame alone, unlike the whole
    // segmentation.
    labels.SetVoxel(0, 0, 0, 1);
    const auto before = labels;
    RemoveSmallObjects(labels, 0.0f);
    EXPECT_TRUE(ImagesEqual(labels, before));
}

// ---- the whole segmentation ----

TEST(SegmentExosomes, GrowsEachSeedToItsVesicleAndKeepsTheSeedLabels) {
    const auto image = MakeVesicles(260, 200, {{70, 100, 35}, {180, 100, 40}});
    // The labels 3 and 7 are not consecutive, so any renumbering of the regions would show in the
    // set of values.
    auto labels = MakeSeeds(image, {{{70, 100, 4}, 3}, {{180, 100, 6}, 7}});
    const auto seeds = labels;

    SegmentExosomes(image, labels, kReference, 0.03f);

    EXPECT_EQ(LabelValues(labels), (std::set<unsigned short>{0, 3, 7}));
    // Each region covers its seed and its vesicle up to near the rim, and nothing far beyond.
    std::size_t seedChanged = 0, inside3 = 0, inside7 = 0, farLabelled = 0;
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 260; ++x) {
            const unsigned short s = seeds.GetVoxel(x, y, 0), l = labels.GetVoxel(x, y, 0);
            const double d3 = std::hypot(x - 70.0, y - 100.0),
                         d7 = std::hypot(x - 180.0, y - 100.0);
            // A true condition adds one to its counter. The limits stay 5 pixels inside the radii
            // of 35 and 40 and 7 pixels outside them; the band between is left unchecked because
            // smoothing with a sigma of 3 blurs the rim.
            seedChanged += s != 0 && l != s;
            inside3 += d3 <= 30 && l != 3;
            inside7 += d7 <= 35 && l != 7;
            farLabelled += d3 >= 42 && d7 >= 47 && l != 0;
        }
    EXPECT_EQ(seedChanged, 0u);
    EXPECT_EQ(inside3, 0u);
    EXPECT_EQ(inside7, 0u);
    EXPECT_EQ(farLabelled, 0u);
}

TEST(SegmentExosomes, FramePixelsEndAsBackgroundEvenUnderASeed) {
    // A vesicle cut by the left edge, its seed reaching the first column.
    const auto image = MakeVesicles(160, 120, {{10, 60, 40}});
    auto labels = MakeSeeds(image, {{{5, 60, 12}, 2}});
    // Guards the setup: the seed spans 12 pixels around column 5 and must really touch the frame,
    // or the border check below would prove little.
    ASSERT_NE(labels.GetVoxel(0, 60, 0), 0);

    // A minimum of 0 turns the size filter off, so it cannot be what clears the pixels.
    SegmentExosomes(image, labels, kReference, 0.0f);

    std::size_t labelledBorder = 0;
    for (std::size_t i = 0; i < labels.GetImageSize(); ++i)
        labelledBorder += labels.OnBorder(i) && labels.GetVoxel(i) != 0;
    EXPECT_EQ(labelledBorder, 0u);
    // Column 1 keeps its label, which shows that the cleared frame is one pixel wide here.
    EXPECT_EQ(labels.GetVoxel(1, 60, 0), 2);
    EXPECT_EQ(labels.GetVoxel(20, 60, 0), 2);
}

TEST(SegmentExosomes, SeedLabelledLikeTheBackgroundMarkerIsErased) {
    const auto image = MakeVesicles(160, 160, {{80, 80, 40}});
    // A seed with the marker's value cannot be told from the background region, so it is cleared
    // together with it. The minimum of 0 below rules out the size filter as the cause.
    auto labels = MakeSeeds(image, {{{80, 80, 6}, backgroundMarker}});
    SegmentExosomes(image, labels, kReference, 0.0f);
    EXPECT_EQ(CountValue(labels, 0), labels.GetImageSize());
}

TEST(SegmentExosomes, WithoutSeedsGivesAnEmptyLabelImage) {
    const auto image = MakeVesicles(64, 64, {{32, 32, 20}});
    auto labels = MakeSeeds(image, {});
    SegmentExosomes(image, labels, kReference, 0.03f);
    EXPECT_EQ(CountValue(labels, 0), labels.GetImageSize());
}

TEST(SegmentExosomes, SizeFilterUsesTheMinimumStrictly) {
    const auto image = MakeVesicles(160, 160, {{80, 80, 20}});
    const auto seeds = MakeSeeds(image, {{{80, 80, 4}, 9}});
    auto grown = seeds;
    // The first run is unfiltered and supplies the diameter to test against, since the grown size
    // is not known beforehand. The later runs start from the same seeds and must grow the same
    // region for the limits to fit.
    SegmentExosomes(image, grown, kReference, 0.0f);
    const double d = DiameterOfOnlyObject(grown);
    float atOrBelow = static_cast<float>(d);
    if (double(atOrBelow) > d) atOrBelow = std::nextafter(atOrBelow, 0.0f);

    auto kept = seeds;
    SegmentExosomes(image, kept, kReference, atOrBelow);
    EXPECT_TRUE(ImagesEqual(kept, grown));

    auto erased = seeds;
    SegmentExosomes(image, erased, kReference, std::nextafter(atOrBelow, 1.0f));
    EXPECT_EQ(CountValue(erased, 0), erased.GetImageSize());
}

TEST(SegmentExosomes, LeavesTheImageUntouchedAndIsDeterministic) {
    const auto image = MakeVesicles(120, 120, {{60, 60, 30}});
    const auto imageBefore = image;
    auto first = MakeSeeds(image, {{{60, 60, 5}, 1}});
    // Copied before the first run, which overwrites its seeds with the result.
    auto second = first;
    SegmentExosomes(image, first, kReference, 0.03f);
    SegmentExosomes(image, second, kReference, 0.03f);
    EXPECT_TRUE(ImagesEqual(image, imageBefore));
    EXPECT_TRUE(ImagesEqual(first, second));
    EXPECT_EQ(first.GetResolution(), kResolution672);
}

TEST(SegmentExosomes, RejectsMismatchedSizesAndBadResolutionsBeforeChangingAnything) {
    const auto image = MakeVesicles(40, 30, {{20, 15, 8}});
    auto labels = MakeSeeds(image, {{{20, 15, 3}, 1}});
    const auto before = labels;
    tesk::Image3d<unsigned short> narrow(39, 30, 1);
    EXPECT_THROW(SegmentExosomes(image, narrow, kReference, 0.03f), tesk::LibException);
    // One label image goes through all four refused calls, so the comparison after the loop
    // reveals a write made by any of them before it threw.
    for (float r : {0.0f, -672.0f, std::nanf(""), INFINITY})
        EXPECT_THROW(SegmentExosomes(image, labels, r, 0.03f), tesk::LibException) << r;
    EXPECT_TRUE(ImagesEqual(labels, before));
}

}  // namespace
