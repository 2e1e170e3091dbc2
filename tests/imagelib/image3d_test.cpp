/*
 * Checks what users of the tesk image containers rely on: zeroed storage of the requested size,
 * index arithmetic, copies and moves that carry voxels and metadata, and component records that
 * stay in step with the labels. MakeWithMetadata and MakeLabeled build known starting images; a
 * test then changes, copies or moves one and compares the outcome by single voxels or through
 * ImagesEqual, with ExpectSameMetadata for what lies beside the voxels. The tests share no images,
 * so their order does not matter.
 */
#include "imagelib/image3d.h"

#include <gtest/gtest.h>

#include <limits>
#include <new>
#include <utility>

#include "support/test_support.h"

namespace {

using tesk::Image3d;
using tesk::LabeledImage3d;

// The resolution is marked defined, which it is not in a fresh image, so a copy or move that drops
// it shows up in ExpectSameMetadata. ClearKeepsSizeAndMetadata depends on the size being 5 x 3 x
// 1.
Image3d<unsigned short> MakeWithMetadata() {
    Image3d<unsigned short> img = MakeRamp16(5, 3, 7);
    img.SetOffset({1.5f, -2.0f, 0.25f});
    img.SetResolution({672.0f, 500.0f, 1.0f, true});
    img.SetDescription("ImageDescription", "sample");
    return img;
}

// Leaves the voxels out, so callers that care about them pair it with ImagesEqual.
void ExpectSameMetadata(const Image3d<unsigned short>& a, const Image3d<unsigned short>& b) {
    EXPECT_EQ(a.GetOffset(), b.GetOffset());
    EXPECT_EQ(a.GetResolution(), b.GetResolution());
    EXPECT_EQ(a.GetDescription(), b.GetDescription());
}

TEST(Image3d, EmptyConstructionHasNoVoxels) {
    Image3d<float> img;
    EXPECT_TRUE(img.IsEmpty());
    EXPECT_EQ(img.GetImageSize(), 0u);
    EXPECT_EQ(img.begin(), img.end());
    EXPECT_FALSE(img.GetResolution().defined);
    EXPECT_EQ(img.GetResolution().x, 1.0f);
}

TEST(Image3d, MakeRoomZeroesAndResizes) {
    // Going from 16 voxels of 9 down to 6 makes a value left over from the old contents visible.
    Image3d<unsigned short> img = MakeFilled<unsigned short>(4, 4, 9);
    img.MakeRoom(3, 2, 1);
    EXPECT_EQ(img.GetSize(), (tesk::Vector3d<std::size_t>{3, 2, 1}));
    EXPECT_EQ(img.end() - img.begin(), 6);
    for (unsigned short v : img) EXPECT_EQ(v, 0);
    // Same voxel count, other shape: still all zero.
    img.SetVoxel(5, 4);
    // 2 * 3 and 3 * 2 are both 6 voxels, so the old buffer would still fit; the 4 put into the
    // last voxel shows whether it is zeroed even then.
    img.MakeRoom(2, 3, 1);
    for (unsigned short v : img) EXPECT_EQ(v, 0);
}

TEST(Image3d, MakeRoomWithOverflowingSizeThrowsBadAlloc) {
    Image3d<unsigned char> img(2, 2, 1);
    // Four rows of this width come to almost twice what size_t can hold, so the voxel count cannot
    // be represented; the request must fail in the same way as a plain lack of memory.
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
    EXPECT_THROW(img.MakeRoom(huge, 4, 1), std::bad_alloc);
    // The failed request leaves the image as it was.
    EXPECT_EQ(img.GetImageSize(), 4u);
}

TEST(Image3d, IndexAndPositionAreInverse) {
    Image3d<unsigned char> img(5, 3, 2);
    // x runs fastest, then y, then z: 4 + 5 * (2 + 3 * 1) = 29, the last of the 30 voxels.
    EXPECT_EQ(img.GetIndex(4, 2, 1), 4u + 5u * (2u + 3u * 1u));
    for (std::size_t i = 0; i < img.GetImageSize(); ++i) {
        const auto p = img.GetPos(i);
        EXPECT_EQ(img.GetIndex(p.x, p.y, p.z), i);
        std::size_t x, y, z;
        // The form that fills three variables has to agree with the one that returns a vector.
        img.GetPos(i, x, y, z);
        EXPECT_EQ((tesk::Vector3d<std::size_t>{x, y, z}), p);
    }
    img.SetVoxel(3, 1, 0, 42);
    EXPECT_EQ(img.GetVoxel(img.GetIndex(3, 1, 0)), 42);
}

TEST(Image3d, OnBorderIsTheFrameOfEveryPlane) {
    // With a single plane, z must not count towards the border: (1, 1, 0) lies in the first and
    // the last plane at once and is still inner.
    const Image3d<bool> img(4, 3, 1);
    std::size_t count = 0;
    for (std::size_t i = 0; i < img.GetImageSize(); ++i) count += img.OnBorder(i);
    EXPECT_EQ(count, 4u * 3u - 2u);  // only (1, 1) and (2, 1) are inner
    EXPECT_FALSE(img.OnBorder(img.GetIndex(1, 1, 0)));
    EXPECT_FALSE(img.OnBorder(img.GetIndex(2, 1, 0)));
    EXPECT_TRUE(img.OnBorder(img.GetIndex(3, 1, 0)));
    EXPECT_TRUE(img.OnBorder(img.GetIndex(1, 2, 0)));

    // At height 1 each pixel is in the first and the last row, so none is inner.
    const Image3d<bool> line(5, 1, 1);
    for (std::size_t i = 0; i < line.GetImageSize(); ++i) EXPECT_TRUE(line.OnBorder(i));
}

TEST(Image3d, CopyCopiesVoxelsAndMetadata) {
    const Image3d<unsigned short> a = MakeWithMetadata();
    Image3d<unsigned short> b(a);
    EXPECT_TRUE(ImagesEqual(a, b));
    ExpectSameMetadata(a, b);
    EXPECT_NE(a.GetFirstVoxelAddr(), b.GetFirstVoxelAddr());

    // The target starts with 4 voxels and has to end with 15, so assignment must change its size
    // as well as its values.
    Image3d<unsigned short> c = MakeFilled<unsigned short>(2, 2, 1);
    c = a;
    EXPECT_TRUE(ImagesEqual(a, c));
    ExpectSameMetadata(a, c);
    c.SetVoxel(0, 999);
    EXPECT_NE(a.GetVoxel(0), 999);  // deep copy

    // Copying an empty image empties the target.
    c = Image3d<unsigned short>();
    EXPECT_TRUE(c.IsEmpty());
}

TEST(Image3d, MovedFromImageIsEmpty) {
    Image3d<unsigned short> a = MakeWithMetadata();
    // Taken before the move, since afterwards there is nothing left in a to compare with.
    const Image3d<unsigned short> original(a);
    Image3d<unsigned short> b(std::move(a));
    EXPECT_TRUE(ImagesEqual(original, b));
    ExpectSameMetadata(original, b);
    EXPECT_EQ(a.GetImageSize(), 0u);  // NOLINT(bugprone-use-after-move): the state is the point
    EXPECT_EQ(a.begin(), a.end());

    Image3d<unsigned short> c;
    c = std::move(b);
    EXPECT_TRUE(ImagesEqual(original, c));
    EXPECT_EQ(b.GetImageSize(), 0u);  // NOLINT(bugprone-use-after-move)
}

TEST(Image3d, ClearKeepsSizeAndMetadata) {
    Image3d<unsigned short> img = MakeWithMetadata();
    img.Clear();
    EXPECT_EQ(img.GetSize(), (tesk::Vector3d<std::size_t>{5, 3, 1}));
    for (unsigned short v : img) EXPECT_EQ(v, 0);
    // A newly built image serves as the reference; only its metadata can match, because the voxels
    // of img are zero by now.
    ExpectSameMetadata(img, MakeWithMetadata());
}

TEST(Image3d, DisposeDataEmpties) {
    Image3d<float> img(4, 4, 1);
    img.DisposeData();
    EXPECT_TRUE(img.IsEmpty());
    EXPECT_EQ(img.GetWidth(), 0u);
    EXPECT_EQ(img.GetHeight(), 0u);
    EXPECT_EQ(img.begin(), img.end());
    img.MakeRoom(2, 2, 1);  // usable again
    EXPECT_EQ(img.GetImageSize(), 4u);
}

TEST(Image3d, GetRange) {
    Image3d<float> img = MakeFilled(3, 2, 0.5f);
    // Neither extreme sits in the first voxel, so GetRange has to look further than its starting
    // point.
    img.SetVoxel(1, -2.0f);
    img.SetVoxel(4, 7.25f);
    float lo = 0, hi = 0;
    img.GetRange(lo, hi);
    EXPECT_EQ(lo, -2.0f);
    EXPECT_EQ(hi, 7.25f);

    // An empty image leaves both untouched.
    Image3d<float> empty;
    // Start values other than 0, so that a reset to zero would be noticed as well.
    lo = 11, hi = 12;
    empty.GetRange(lo, hi);
    EXPECT_EQ(lo, 11);
    EXPECT_EQ(hi, 12);
}

TEST(Image3d, RgbVoxels) {
    Image3d<tesk::RGB_generic<unsigned char>> img(2, 1, 1);
    EXPECT_EQ(img.GetVoxel(0), (tesk::RGB_generic<unsigned char>{0, 0, 0}));
    img.SetVoxel(1, 0, 0, {10, 20, 30});
    const Image3d<tesk::RGB_generic<unsigned char>> copy(img);
    EXPECT_TRUE(ImagesEqual(img, copy));
}

LabeledImage3d<unsigned short, unsigned short> MakeLabeled() {
    // 1 1 0 2
    // 0 1 0 2
    LabeledImage3d<unsigned short, unsigned short> lab(4, 2, 1);
    const unsigned short v[] = {1, 1, 0, 2, 0, 1, 0, 2};
    for (std::size_t i = 0; i < 8; ++i) lab.SetVoxel(i, v[i]);
    // A record is {value, size, boxMin, boxMax}, both corners inclusive, and must agree with the
    // voxels above: number 1 covers (0, 0), (1, 0) and (1, 1), hence size 3 and a box from (0, 0)
    // to (1, 1).
    lab.components[1] = {7, 3, {0, 0, 0}, {1, 1, 0}};
    lab.components[2] = {9, 2, {3, 0, 0}, {3, 1, 0}};
    return lab;
}

TEST(LabeledImage3d, RemoveComponentZeroesItsVoxelsAndRecord) {
    auto lab = MakeLabeled();
    lab.RemoveComponent(1);
    const unsigned short expected[] = {0, 0, 0, 2, 0, 0, 0, 2};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(lab.GetVoxel(i), expected[i]) << i;
    EXPECT_EQ(lab.components.count(1), 0u);
    // Removal does not renumber: component 2 keeps its number and its value.
    EXPECT_EQ(lab.GetComponentValue(2), 9);
    // Asking for a number without a record yields 0, not an exception.
    EXPECT_EQ(lab.GetComponentValue(1), 0);
}

TEST(LabeledImage3d, RemoveComponentIgnoresUnknownAndBackground) {
    auto lab = MakeLabeled();
    const auto before = lab;
    lab.RemoveComponent(5);
    // 0 marks the background and has no record, so removing it must not be taken as a request to
    // change anything.
    lab.RemoveComponent(0);
    EXPECT_TRUE(ImagesEqual<unsigned short>(before, lab));
    EXPECT_EQ(lab.components.size(), 2u);
}

TEST(LabeledImage3d, CopyAndAssignmentToPlainImage) {
    const auto lab = MakeLabeled();
    const auto copy = lab;
    EXPECT_TRUE(ImagesEqual<unsigned short>(lab, copy));
    EXPECT_EQ(copy.components.size(), 2u);
    EXPECT_EQ(copy.GetComponentValue(1), 7);

    Image3d<unsigned short> plain;
    plain = lab;  // what the callers do with a labelling result
    EXPECT_TRUE(ImagesEqual<unsigned short>(lab, plain));
}

}  // namespace
