/*
 * Checks region labelling and the 16-bit histogram, mostly on tiny images whose result can be
 * worked out by hand. FromRows turns a list of pixels into an image, CreateForegroundRegionsFF
 * writes region numbers into the voxels of a Labeled and one record per region into its
 * components, and the tests compare both with what is expected. Larger generated images cover what
 * small ones cannot: sums over many regions and the limit set by 16-bit region numbers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imagelib/tesk.h"
#include "support/test_support.h"

namespace {

using tesk::Image3d;
using Labeled = tesk::LabeledImage3d<unsigned short, unsigned short>;

// The values are in raster order, so in an image 6 wide entry 9 lands on x = 3, y = 1. The list
// should hold w * h values; a shorter one leaves the remaining pixels as the constructor set them.
Image3d<unsigned short> FromRows(std::size_t w, std::size_t h,
                                 const std::vector<unsigned short>& v) {
    Image3d<unsigned short> img(w, h, 1);
    for (std::size_t i = 0; i < v.size(); ++i) img.SetVoxel(i, v[i]);
    return img;
}

TEST(CreateForegroundRegionsFF, NumbersRegionsInRasterOrderOfTheirFirstPixel) {
    // Values 5, 3 and 5 again: equal values only join when 8-connected; the diagonal
    // pair of 3s is one region; the region whose first pixel comes first gets number 1.
    const auto in = FromRows(6, 4, {0, 0, 0, 0, 5, 5,  //
                                    3, 0, 0, 0, 0, 5,  //
                                    0, 3, 0, 5, 0, 0,  //
                                    0, 0, 0, 5, 3, 3});
    Labeled lab;
    tesk::CreateForegroundRegionsFF(in, lab, tesk::nb2D_8);
    const auto expected = FromRows(6, 4, {0, 0, 0, 0, 1, 1,  //
                                          2, 0, 0, 0, 0, 1,  //
                                          0, 2, 0, 3, 0, 0,  //
                                          0, 0, 0, 3, 4, 4});
    EXPECT_TRUE(ImagesEqual<unsigned short>(lab, expected));
    // Stops here on a wrong count, because at() below throws for a number that has no record.
    ASSERT_EQ(lab.components.size(), 4u);
    EXPECT_EQ(lab.GetComponentValue(1), 5);
    EXPECT_EQ(lab.GetComponentValue(2), 3);
    // Value 5 again under another number: (5, 1) and (3, 2) are two columns apart, so the two
    // groups of 5s are not neighbours.
    EXPECT_EQ(lab.GetComponentValue(3), 5);
    EXPECT_EQ(lab.GetComponentValue(4), 3);
    EXPECT_EQ(lab.components.at(1).size, 3u);
    EXPECT_EQ(lab.components.at(4).size, 2u);
    // Region 1 is (4, 0), (5, 0) and (5, 1), so the box runs from (4, 0) to (5, 1) with both
    // corners included.
    EXPECT_EQ(lab.components.at(1).boxMin, (tesk::Vector3d<std::size_t>{4, 0, 0}));
    EXPECT_EQ(lab.components.at(1).boxMax, (tesk::Vector3d<std::size_t>{5, 1, 0}));
}

TEST(CreateForegroundRegionsFF, TouchingRegionsOfDifferentValueStaySeparate) {
    // Two 2 x 2 blocks side by side with no background between them, so only the change of value
    // can separate them.
    const auto in = FromRows(4, 2, {3, 3, 4, 4, 3, 3, 4, 4});
    Labeled lab;
    tesk::CreateForegroundRegionsFF(in, lab);
    EXPECT_TRUE(ImagesEqual<unsigned short>(lab, FromRows(4, 2, {1, 1, 2, 2, 1, 1, 2, 2})));
}

TEST(CreateForegroundRegionsFF, ReproducesTheMaskAndSizes) {
    // A noisy two-valued image: the labelling covers exactly the non-zero pixels, and the
    // recorded sizes add up to that count.
    const auto noise = MakeNoise16(97, 61, 12345);
    Image3d<unsigned short> in(noise);
    // Reducing the noise to 0 and 1 gives all foreground the same value, so regions are split by
    // background alone and each record must carry the value 1.
    for (auto& v : in) v = v > 40000 ? 1 : 0;
    Labeled lab;
    tesk::CreateForegroundRegionsFF(in, lab);
    std::uint64_t sum = 0, nonZero = 0;
    for (const auto& [n, info] : lab.components) {
        sum += info.size;
        EXPECT_EQ(info.value, 1);
    }
    for (std::size_t i = 0; i < in.GetImageSize(); ++i) {
        EXPECT_EQ(in.GetVoxel(i) != 0, lab.GetVoxel(i) != 0) << i;
        nonZero += in.GetVoxel(i) != 0;
    }
    // The pixel comparison above cannot see a wrong size in a record; a pixel counted twice or
    // missed shows up here.
    EXPECT_EQ(sum, nonZero);
    // Makes sure the noise really broke up into many regions; with one or two, the sum would prove
    // little.
    EXPECT_GT(lab.components.size(), 10u);
}

TEST(CreateForegroundRegionsFF, TakesSizeOffsetResolutionAndDescriptionOfTheInput) {
    auto in = MakeDisc(20, 10, 5, 5, 3);
    in.SetOffset({2.0f, 3.0f, 0.0f});
    in.SetResolution({672.0f, 600.0f, 1.0f, true});
    in.SetDescription("ImageDescription", "x");
    // Another size and a record numbered 7 that the single disc cannot produce, so anything
    // surviving from the old output is caught by the checks below.
    Labeled lab = Labeled(3, 3, 1);
    lab.components[7] = {1, 1, {}, {}};  // stale records are replaced
    tesk::CreateForegroundRegionsFF(in, lab);
    EXPECT_EQ(lab.GetSize(), in.GetSize());
    EXPECT_EQ(lab.GetOffset(), in.GetOffset());
    EXPECT_EQ(lab.GetResolution(), in.GetResolution());
    EXPECT_EQ(lab.GetDescription(), in.GetDescription());
    EXPECT_EQ(lab.components.size(), 1u);
}

TEST(CreateForegroundRegionsFF, EmptyAndAllBackgroundImages) {
    Labeled lab;
    tesk::CreateForegroundRegionsFF(Image3d<unsigned short>(), lab);
    EXPECT_TRUE(lab.IsEmpty());
    EXPECT_TRUE(lab.components.empty());

    // Without foreground the output still takes the 5 x 4 size of the input, unlike the empty
    // image above.
    tesk::CreateForegroundRegionsFF(MakeFilled<unsigned short>(5, 4, 0), lab);
    EXPECT_EQ(lab.GetImageSize(), 20u);
    EXPECT_TRUE(lab.components.empty());
}

TEST(CreateForegroundRegionsFF, LabellingItsOwnOutputRenumbers) {
    // What the seed refinement does: label, remove one, label again.
    const auto in = FromRows(5, 1, {1, 0, 1, 0, 1});
    Labeled lab;
    // Input and output are the same object in the second call. The voxels go from 1 0 2 0 3 to 1 0
    // 0 0 3 after the removal and to 1 0 0 0 2 after relabelling; the value recorded for 2 is then
    // 3, its former number, not the original pixel value 1.
    tesk::CreateForegroundRegionsFF(in, lab);
    lab.RemoveComponent(2);
    tesk::CreateForegroundRegionsFF(lab, lab);
    EXPECT_TRUE(ImagesEqual<unsigned short>(lab, FromRows(5, 1, {1, 0, 0, 0, 2})));
    EXPECT_EQ(lab.GetComponentValue(2), 3);
}

TEST(CreateForegroundRegionsFF, MoreThan65535RegionsThrows) {
    // Isolated pixels on every other column and row: 65536 regions in 512 x 512.
    Image3d<unsigned short> in(512, 512, 1);
    // The gaps of one pixel keep even diagonal neighbours apart, giving 256 * 256 = 65536 regions,
    // one more than an unsigned short can number with 0 kept for the background.
    for (std::size_t y = 0; y < 512; y += 2)
        for (std::size_t x = 0; x < 512; x += 2) in.SetVoxel(x, y, 0, 1);
    Labeled lab(2, 2, 1);
    EXPECT_THROW(tesk::CreateForegroundRegionsFF(in, lab), tesk::LibException);
    EXPECT_EQ(lab.GetImageSize(), 4u);  // untouched on failure

    in.SetVoxel(510, 510, 0, 0);  // exactly 65535 is fine
    tesk::CreateForegroundRegionsFF(in, lab);
    EXPECT_EQ(lab.components.size(), 65535u);
    // With (510, 510) cleared, (508, 510) is the last foreground pixel in raster order and so gets
    // the highest number.
    EXPECT_EQ(lab.GetVoxel(508, 510, 0), 65535);
}

TEST(IntensityHist, CountsEveryValue) {
    const auto in = FromRows(3, 2, {0, 65535, 7, 7, 0, 7});
    std::vector<std::uint64_t> h{1, 2, 3};  // replaced, not added to
    tesk::IntensityHist(in, h);
    // One bin for each 16-bit value, however few occur; the assertion also guards the access to
    // h[65535].
    ASSERT_EQ(h.size(), 65536u);
    EXPECT_EQ(h[0], 2u);
    EXPECT_EQ(h[7], 3u);
    EXPECT_EQ(h[65535], 1u);
    std::uint64_t total = 0;
    for (auto c : h) total += c;
    // 2 + 3 + 1 = 6 already accounts for all pixels, so the other bins must be zero.
    EXPECT_EQ(total, 6u);
}

}  // namespace
