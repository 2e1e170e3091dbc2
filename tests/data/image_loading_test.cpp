#include "data/image_loading.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using Velmora::LoadInputImage;
using Velmora::UnsupportedPixelTypeError;

class LoadInputImageTest : public TempDirTest {};

TEST_F(LoadInputImageTest, EightBitValuesBecomeFloatsWithoutScaling) {
    tesk::Image3d<unsigned char> file(3, 2, 1);
    file.SetVoxel(0, 255);
    file.SetVoxel(4, 7);
    file.SetResolution({336.0f, 336.0f, 1.0f, true});
    file.SaveImage(File("a.tif"));

    const tesk::Image3d<float> image = LoadInputImage(File("a.tif"));
    ASSERT_EQ(image.GetSize(), file.GetSize());
    for (std::size_t i = 0; i < image.GetImageSize(); ++i)
        EXPECT_EQ(image.GetVoxel(i), float(file.GetVoxel(i))) << "voxel " << i;
    EXPECT_EQ(image.GetVoxel(0), 255.0f);
    EXPECT_EQ(image.GetResolution().x, 336.0f);
    EXPECT_TRUE(image.GetResolution().defined);
}

TEST_F(LoadInputImageTest, SixteenBitAndFloatFilesKeepTheirValues) {
    const auto ramp = MakeRamp16(17, 5, 513);
    ramp.SaveImage(File("ramp.tif"));
    tesk::Image3d<float> fl(4, 3, 1);
    for (std::size_t i = 0; i < fl.GetImageSize(); ++i) fl.SetVoxel(i, -2.5f + 0.75f * i);
    fl.SaveImage(File("float.tif"));

    tesk::Image3d<float> buffer;  // one buffer for both files, as the GUI reads them
    LoadInputImage(File("ramp.tif"), buffer);
    ASSERT_EQ(buffer.GetSize(), ramp.GetSize());
    for (std::size_t i = 0; i < buffer.GetImageSize(); ++i)
        ASSERT_EQ(buffer.GetVoxel(i), float(ramp.GetVoxel(i))) << "voxel " << i;
    LoadInputImage(File("float.tif"), buffer);
    EXPECT_TRUE(ImagesEqual(buffer, fl));
    EXPECT_EQ(buffer.GetVoxel(0), -2.5f);
}

TEST_F(LoadInputImageTest, ColourFileIsAnUnsupportedPixelType) {
    tesk::Image3d<tesk::RGB_generic<unsigned char>> rgb(4, 4, 1);
    rgb.SaveImage(File("colour.tif"));
    tesk::Image3d<float> image(2, 2, 1);
    image.SetVoxel(0, 9.0f);
    try {
        LoadInputImage(File("colour.tif"), image);
        FAIL() << "no exception";
    } catch (const UnsupportedPixelTypeError& e) {
        EXPECT_EQ(e.Type(), tesk::ImageType::RGB8);
    }
    EXPECT_EQ(image.GetVoxel(0), 9.0f);  // the buffer is not touched
}

TEST_F(LoadInputImageTest, MissingFileThrowsTheLibraryException) {
    EXPECT_THROW(LoadInputImage(File("missing.tif")), tesk::LibException);
}

TEST_F(LoadInputImageTest, NonAsciiPathsWork) {
    MakeRamp16(3, 3).SaveImage(File("zelle_\xC3\xA4\xC3\xB6.tif"));
    EXPECT_EQ(LoadInputImage(File("zelle_\xC3\xA4\xC3\xB6.tif")).GetWidth(), 3u);
}

TEST(MakeEmptyLabels, HasTheImageSizeAndMetadataAndIsZero) {
    tesk::Image3d<float> image(5, 4, 1);
    image.SetResolution({1000.0f, 999.0f, 1.0f, true});
    image.SetOffset({1.0f, 2.0f, 0.0f});
    image.SetDescription("key", "value");
    for (float& v : image) v = 3.0f;
    const auto labels = Velmora::MakeEmptyLabels(image);
    EXPECT_EQ(labels.GetSize(), image.GetSize());
    EXPECT_EQ(labels.GetResolution(), image.GetResolution());
    EXPECT_EQ(labels.GetOffset(), image.GetOffset());
    EXPECT_EQ(labels.GetDescription(), image.GetDescription());
    for (unsigned short v : labels) ASSERT_EQ(v, 0);
}

}  // namespace
