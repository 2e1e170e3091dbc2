/*
 * Checks how an input image file becomes the float image that is analyzed, and what is reported
 * about it. Most tests write a small TIFF into a temporary folder, load it with LoadInputImage and
 * compare the pixels with what was stored. Where the load has to alter or leave out something, the
 * notes it returns are passed on to InputImageWarnings, whose exact text is compared. Files that
 * cannot be used must end in an exception. The last test builds an empty label image straight from
 * an image in memory.
 */
#include "data/image_loading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "data/messages.h"
#include "imagelib/tiff_test_files.h"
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
    // The literal pins the scale: a load that mapped 8-bit values to the range 0 to 1 would give 1
    // here.
    EXPECT_EQ(image.GetVoxel(0), 255.0f);
    EXPECT_EQ(image.GetResolution().x, 336.0f);
    EXPECT_TRUE(image.GetResolution().defined);
}

TEST_F(LoadInputImageTest, SixteenBitAndFloatFilesKeepTheirValues) {
    const auto ramp = MakeRamp16(17, 5, 513);
    ramp.SaveImage(File("ramp.tif"));
    tesk::Image3d<float> fl(4, 3, 1);
    // The values run from -2.5 to 5.75 in steps of 0.75. They are negative, zero-crossing and
    // fractional, and each is exact in a float, so equality can be demanded.
    for (std::size_t i = 0; i < fl.GetImageSize(); ++i) fl.SetVoxel(i, -2.5f + 0.75f * i);
    fl.SaveImage(File("float.tif"));

    tesk::Image3d<float> buffer;  // one buffer for both files, as the GUI reads them
    LoadInputImage(File("ramp.tif"), buffer);
    ASSERT_EQ(buffer.GetSize(), ramp.GetSize());
    for (std::size_t i = 0; i < buffer.GetImageSize(); ++i)
        ASSERT_EQ(buffer.GetVoxel(i), float(ramp.GetVoxel(i))) << "voxel " << i;
    // The buffer still holds the 17 x 5 ramp and must come back as 4 x 3. A size or pixel left
    // over from the first file would show in the comparison.
    LoadInputImage(File("float.tif"), buffer);
    EXPECT_TRUE(ImagesEqual(buffer, fl));
    EXPECT_EQ(buffer.GetVoxel(0), -2.5f);
}

TEST_F(LoadInputImageTest, ColourFileIsAnUnsupportedPixelType) {
    tesk::Image3d<tesk::RGB_generic<unsigned char>> rgb(4, 4, 1);
    rgb.SaveImage(File("colour.tif"));
    // The buffer differs from the file in size and carries a marker value, so a load that resized
    // or filled it before checking the pixel type would probably lose the 9.
    tesk::Image3d<float> image(2, 2, 1);
    image.SetVoxel(0, 9.0f);
    // A try block is used instead of EXPECT_THROW because the type carried by the exception is
    // checked too. FAIL ends the test when nothing is thrown; an exception of another class leaves
    // the test and fails it.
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
    // The name is "zelle_" with a and o umlaut, spelled as UTF-8 bytes. A hex escape takes in
    // every hex digit that follows it, so a letter from a to f placed directly after one would
    // change the byte.
    MakeRamp16(3, 3).SaveImage(File("zelle_\xC3\xA4\xC3\xB6.tif"));
    EXPECT_EQ(LoadInputImage(File("zelle_\xC3\xA4\xC3\xB6.tif")).GetWidth(), 3u);
}

// Pixels without a finite value get the median of the others, once, where the image is loaded:
// the analysis and the display see the same image, and the user is told.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct NonFiniteCase {
    const char* name;
    std::vector<float> stored, loaded;  // 3 x 2 pixels
    const char* warning;                // after "The input image '<path>' has "; "" for none
    // GoogleTest uses this to print the case by name; without it a failure would show the raw
    // bytes of the struct.
    friend void PrintTo(const NonFiniteCase& c, std::ostream* os) { *os << c.name; }
};

class NonFinitePixels : public TempDirTest, public ::testing::WithParamInterface<NonFiniteCase> {};

TEST_P(NonFinitePixels, GetTheMedianOfTheOthersAndAWarning) {
    const NonFiniteCase& c = GetParam();
    tesk::Image3d<float> file(3, 2, 1);
    // The copy does not check sizes: a case must store exactly six values, as more would write
    // past the 3 x 2 image.
    std::copy(c.stored.begin(), c.stored.end(), file.begin());
    file.SaveImage(File("f.tif"));
    tesk::Image3d<float> image;
    const Velmora::InputImageNotes notes = LoadInputImage(File("f.tif"), image);
    // NaN is unequal even to itself, so a NaN left in the loaded image fails this comparison
    // whatever the case expects.
    EXPECT_EQ(std::vector<float>(image.begin(), image.end()), c.loaded);
    const auto warnings = Velmora::InputImageWarnings(File("f.tif"), notes);
    if (*c.warning == 0) {
        EXPECT_TRUE(warnings.empty());
    } else {
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], "The input image '" + File("f.tif") + "' has " + c.warning);
    }
}

// In "one_nan" the finite values sort to 1, 2, 4, 7, 9, whose middle is 4. In "nan_and_infinities"
// they are -3, 0.25, 8, giving 0.25 for the NaN and for both infinities. With no finite value
// there is no median, and 0 stands in. The case names become test names, so they may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Float, NonFinitePixels,
    ::testing::Values(
        NonFiniteCase{"all_finite", {1, -2, 3, 4, 5.5f, 6}, {1, -2, 3, 4, 5.5f, 6}, ""},
        NonFiniteCase{"one_nan",
                      {4, kNaN, 1, 9, 2, 7},
                      {4, 4, 1, 9, 2, 7},
                      "1 pixel without a finite value (NaN or infinite): it is analyzed and "
                      "shown as 4, the median of the other pixels!"},
        // Of an even count of finite values, the lower median: a value of the image.
        NonFiniteCase{"nan_and_infinities",
                      {kNaN, 0.25f, kInf, -kInf, 8, -3},
                      {0.25f, 0.25f, 0.25f, 0.25f, 8, -3},
                      "3 pixels without a finite value (NaN or infinite): they are analyzed and "
                      "shown as 0.25, the median of the other pixels!"},
        NonFiniteCase{"nothing_finite",
                      {kNaN, kNaN, kInf, kNaN, kNaN, kNaN},
                      {0, 0, 0, 0, 0, 0},
                      "6 pixels without a finite value (NaN or infinite): they are analyzed and "
                      "shown as 0, since no pixel has a finite value!"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the first page of a stack is read, and the user is told so.
struct PagesCase {
    const char* name;
    std::uint16_t bits;
    int pages;
    friend void PrintTo(const PagesCase& c, std::ostream* os) { *os << c.name; }
};

class InputPages : public TempDirTest, public ::testing::WithParamInterface<PagesCase> {};

TEST_P(InputPages, OnlyTheFirstIsUsedWithAWarning) {
    const PagesCase& c = GetParam();
    tifftest::TiffLayout s;
    s.width = 4;
    s.height = 3;
    s.bits = c.bits;
    // The cases use 32 bits for float samples, while 8 and 16 bits are unsigned integers.
    s.format = c.bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT;
    s.compression = COMPRESSION_LZW;
    std::vector<std::vector<unsigned char>> pages;
    // Page 0 is all zero bytes, which read as 0 in each of the three formats. Later pages repeat
    // 0x41, 0x42 and so on, which is non-zero in each format (0x41414141 is about 12.08 as a
    // float), so a pixel from a later page is recognized.
    for (int p = 0; p < c.pages; ++p)
        pages.emplace_back(std::size_t{s.width} * s.height * c.bits / 8,
                           static_cast<unsigned char>(p == 0 ? 0 : 0x40 + p));
    ASSERT_TRUE(tifftest::WriteTiff(File("stack.tif"), s, pages));
    tesk::Image3d<float> image;
    const Velmora::InputImageNotes notes = LoadInputImage(File("stack.tif"), image);
    // The count covers the whole file, although the pixels come from the first page alone.
    EXPECT_EQ(notes.pages, static_cast<std::uint32_t>(c.pages));
    for (float v : image) ASSERT_EQ(v, 0.0f) << "not the first page";
    const auto warnings = Velmora::InputImageWarnings(File("stack.tif"), notes);
    if (c.pages == 1) {
        EXPECT_TRUE(warnings.empty());
    } else {
        EXPECT_EQ(warnings, std::vector<std::string>{"The input image '" + File("stack.tif") +
                                                     "' has " + std::to_string(c.pages) +
                                                     " pages: only the first page is used!"});
    }
}

INSTANTIATE_TEST_SUITE_P(Stacks, InputPages,
                         ::testing::Values(PagesCase{"gray8_single", 8, 1},
                                           PagesCase{"gray8_two", 8, 2},
                                           PagesCase{"gray16_three", 16, 3},
                                           PagesCase{"float_five", 32, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MakeEmptyLabels, HasTheImageSizeAndMetadataAndIsZero) {
    tesk::Image3d<float> image(5, 4, 1);
    // The x and y resolutions differ slightly, so copying one of them into both would be noticed.
    image.SetResolution({1000.0f, 999.0f, 1.0f, true});
    image.SetOffset({1.0f, 2.0f, 0.0f});
    image.SetDescription("key", "value");
    // With every image pixel at 3, labels that took over the pixels along with the metadata would
    // not be zero.
    for (float& v : image) v = 3.0f;
    const auto labels = Velmora::MakeEmptyLabels(image);
    EXPECT_EQ(labels.GetSize(), image.GetSize());
    EXPECT_EQ(labels.GetResolution(), image.GetResolution());
    EXPECT_EQ(labels.GetOffset(), image.GetOffset());
    EXPECT_EQ(labels.GetDescription(), image.GetDescription());
    for (unsigned short v : labels) ASSERT_EQ(v, 0);
}

}  // namespace
