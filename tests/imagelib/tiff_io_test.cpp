// TIFF writing and reading: round trips of every voxel type, the layouts and codecs of files
// from other programs, and concurrent use.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

#include "imagelib/tesk.h"
#include "imagelib/tiff_test_files.h"
#include "support/test_support.h"

namespace {

using tesk::Image3d;
using tesk::ImageType;
using tesk::LibException;
using tesk::Resolution;
using Rgb = tesk::RGB_generic<unsigned char>;
using namespace tifftest;

// Images whose neighbouring voxels differ, so swapped bytes, rows or samples show up.
template <class T>
Image3d<T> Pattern(std::size_t w, std::size_t h) {
    // A depth of 1 matters: RefusedImageLeavesExistingFileAlone expects SaveImage to throw for an
    // image of two planes, so a deeper pattern could not be written at all.
    Image3d<T> img(w, h, 1);
    // Values follow from the linear index alone, so two calls of one size give equal images. Index
    // 1 gives 55 for unsigned char and 40503 for unsigned short, {1, 3, 248} for Rgb; index 0
    // gives -18.5 for float.
    for (std::size_t i = 0; i < img.GetImageSize(); ++i) {
        // The choice is made at compile time, so the integer cast in the last branch need not be
        // valid for Rgb.
        if constexpr (std::is_same_v<T, bool>)
            img.SetVoxel(i, i % 3 == 0);
        else if constexpr (std::is_same_v<T, Rgb>)
            img.SetVoxel(i, Rgb{static_cast<unsigned char>(i), static_cast<unsigned char>(i * 3),
                                static_cast<unsigned char>(255 - i * 7)});
        else if constexpr (std::is_same_v<T, float>)
            img.SetVoxel(i, (static_cast<float>(i) - 50.0f) * 0.37f);
        else
            img.SetVoxel(i, static_cast<T>(i * 40503u));
    }
    return img;
}

template <class T>
class TiffRoundTrip : public TempDirTest {};

using VoxelTypes = ::testing::Types<unsigned char, unsigned short, float, bool, Rgb>;
TYPED_TEST_SUITE(TiffRoundTrip, VoxelTypes);

// Odd sizes and more rows than one strip holds catch transposed or mis-split strips.
TYPED_TEST(TiffRoundTrip, KeepsVoxelsResolutionAndDescription) {
    for (auto [w, h] : {std::pair<std::size_t, std::size_t>{1, 1}, {37, 23}, {613, 1201}}) {
        auto img = Pattern<TypeParam>(w, h);
        // x and y differ so that a reader or writer that swaps them, or stores one for both, fails
        // below.
        img.SetResolution({672.0f, 500.0f, 1.0f, true});
        // The line break inside the text checks that the description is not cut at its first line.
        img.SetDescription("ImageDescription", "sample 7\nstained");
        // The fixture's base class depends on the type parameter, so its members are only found
        // through this->.
        const std::string path = this->File("round_trip.tif");
        img.SaveImage(path);

        Image3d<TypeParam> back;
        // A stale offset is planted first. Without it the final check would pass on the default
        // value even if ReadImage left the offset untouched.
        back.SetOffset({1.0f, 2.0f, 3.0f});
        back.ReadImage(path);
        EXPECT_TRUE(ImagesEqual(img, back)) << w << " x " << h;
        EXPECT_EQ(back.GetResolution().x, 672.0f);
        EXPECT_EQ(back.GetResolution().y, 500.0f);
        EXPECT_TRUE(back.GetResolution().defined);
        EXPECT_EQ(back.GetDescription().at("ImageDescription"), "sample 7\nstained");
        EXPECT_EQ(back.GetOffset(), (tesk::Vector3d<float>{}));
    }
}

// A writer that stored a made-up calibration, or a reader that filled one in, would fail here; so
// would a description entry nobody set.
TYPED_TEST(TiffRoundTrip, UndefinedResolutionStaysUndefined) {
    auto img = Pattern<TypeParam>(5, 4);
    const std::string path = this->File("plain.tif");
    img.SaveImage(path);
    Image3d<TypeParam> back;
    back.ReadImage(path);
    EXPECT_TRUE(ImagesEqual(img, back));
    EXPECT_EQ(back.GetResolution(), Resolution{});
    EXPECT_TRUE(back.GetDescription().empty());
}

TEST(TiffTypes, WrittenFilesReportTheirType) {
    TempDir dir;
    // Each call overwrites the same file, so the reported type must come from the newest content.
    auto check = [&](auto img, ImageType expected) {
        img.SaveImage(dir.File("t.tif"));
        EXPECT_EQ(tesk::ReadImageType(dir.File("t.tif")), expected);
    };
    check(Pattern<unsigned char>(3, 2), ImageType::Gray8);
    check(Pattern<unsigned short>(3, 2), ImageType::Gray16);
    check(Pattern<float>(3, 2), ImageType::GrayFloat);
    // Bool images go to disk as 8-bit gray, so the file does not tell them apart from unsigned
    // char ones; reading into Image3d<bool> has to turn the values back.
    check(Pattern<bool>(3, 2), ImageType::Gray8);
    check(Pattern<Rgb>(3, 2), ImageType::RGB8);
}

// The resolution survives the rational of the file exactly, for the calibrations microscopes
// use and for awkward values.
class TiffResolutionRoundTrip : public ::testing::TestWithParam<float> {};

// Each value is tried with no description and with two ImageJ descriptions that name different
// units. The value read must be the same in all three, so the unit in the text must not rescale
// it.
TEST_P(TiffResolutionRoundTrip, IsExact) {
    TempDir dir;
    for (const char* desc : {"", "ImageJ=1.54f\nunit=nm\n", "ImageJ=1.54f\nunit=micron\n"}) {
        auto img = Pattern<unsigned short>(4, 3);
        // The 4/3 case puts y at 1, the low end of the accepted range, and 99999 puts x just below
        // the high end. A new value has to keep both x and 0.75 x inside.
        img.SetResolution({GetParam(), GetParam() * 0.75f, 1.0f, true});
        // For the empty text no description is set at all, which is a different case from storing
        // an empty one.
        if (*desc) img.SetDescription("ImageDescription", desc);
        img.SaveImage(dir.File("r.tif"));
        Image3d<unsigned short> back;
        back.ReadImage(dir.File("r.tif"));
        // Compared for equality, not nearness: a fraction in the file that rounds to the
        // neighbouring float already fails.
        EXPECT_EQ(back.GetResolution().x, GetParam()) << "description: " << desc;
        EXPECT_EQ(back.GetResolution().y, GetParam() * 0.75f) << "description: " << desc;
    }
}

// Plausible calibrations only (1 to 100000 pixels per micrometre, y = 0.75 x): the reader
// refuses the others.
INSTANTIATE_TEST_SUITE_P(Values, TiffResolutionRoundTrip,
                         ::testing::Values(672.0f, 4.0f / 3.0f, 1.5f, 1000.0f / 3.0f, 3.14159265f,
                                           12345.678f, 13.7f, 72000.0f / 25.4f, 99999.0f));

TEST(TiffPaths, NonAsciiFileNamesWork) {
    TempDir dir;
    const std::string path = dir.File("Probe_größe_µm_顕微鏡.tif");
    auto img = Pattern<unsigned short>(6, 5);
    img.SaveImage(path);
    // u8path reads the name as UTF-8 whatever the platform's own encoding, so this finds the file
    // only if SaveImage created it under exactly that name.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(path)));
    EXPECT_EQ(tesk::ReadImageType(path), ImageType::Gray16);
    Image3d<unsigned short> back;
    back.ReadImage(path);
    EXPECT_TRUE(ImagesEqual(img, back));
}

// ---- Files as other programs write them -----------------------------------------------------

struct LayoutCase {
    const char* name;
    TiffLayout layout;
    // GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes
    // of the struct.
    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<unsigned char> PatternBytes(std::size_t n, unsigned seed) {
    std::vector<unsigned char> b(n);
    // With seed 3 the bytes start 1, 67, 132, 198. The sequence repeats after 512 bytes, since
    // only the low nine bits of the sum reach the result.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i * 131 + seed) >> 1);
    return b;
}

// What a reader must produce from the stored bytes: the bytes themselves for the formats it
// maps one to one.
template <class T>
Image3d<T> FromBytes(const TiffLayout& s, const std::vector<unsigned char>& bytes) {
    Image3d<T> img(s.width, s.height, 1);
    // The bytes must be exactly width * height * sizeof(T) long, in the machine's byte order and
    // without row padding; the copy takes its length from the vector, not from the image.
    std::memcpy(img.GetFirstVoxelAddr(), bytes.data(), bytes.size());
    return img;
}

template <class T>
void ExpectReadsBack(const std::string& path, const TiffLayout& s,
                     const std::vector<unsigned char>& bytes) {
    Image3d<T> back;
    back.ReadImage(path);
    EXPECT_TRUE(ImagesEqual(FromBytes<T>(s, bytes), back));
}

// TempDirTest already brings the GoogleTest base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class TiffLayouts : public TempDirTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(TiffLayouts, ReadBackExactly) {
    const TiffLayout& s = GetParam().layout;
    // Which codecs exist depends on how libtiff was built, so a lacking one skips the case instead
    // of failing it.
    if (!TIFFIsCODECConfigured(s.compression)) GTEST_SKIP() << "codec not built into libtiff";
    const auto bytes = PatternBytes(std::size_t{s.width} * s.height * PixelBytes(s), 3);
    // Float patterns of arbitrary bytes may be NaN, which never compares equal: use a ramp.
    std::vector<unsigned char> data = bytes;
    if (s.format == SAMPLEFORMAT_IEEEFP) {
        for (std::size_t i = 0; i < data.size() / 4; ++i) {
            // Steps of a quarter are exact in a float: the ramp runs from -100 through 0 at index
            // 400 to 893.5 at the last of the 75 * 53 pixels.
            const float v = static_cast<float>(i) * 0.25f - 100.0f;
            std::memcpy(data.data() + 4 * i, &v, 4);
        }
    }
    const std::string path = File("layout.tif");
    ASSERT_TRUE(WriteTiff(path, s, {data}));
    // Samples are tested before bits because the RGB layouts also have 8 bits and would otherwise
    // be read as gray.
    if (s.samples == 3)
        ExpectReadsBack<Rgb>(path, s, data);
    else if (s.bits == 8)
        ExpectReadsBack<unsigned char>(path, s, data);
    else if (s.bits == 16)
        ExpectReadsBack<unsigned short>(path, s, data);
    else
        ExpectReadsBack<float>(path, s, data);
}

// The cases that pass no tile size are the strip ones. Other sizes must be multiples of 16, as
// TIFF demands.
TiffLayout Layout(std::uint16_t bits, std::uint16_t compression, std::uint32_t tile = 0,
              std::uint16_t predictor = PREDICTOR_NONE) {
    TiffLayout s;
    s.width = 75;
    s.height = 53;
    s.bits = bits;
    s.format = bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT;
    s.compression = compression;
    s.tileSize = tile;
    s.predictor = predictor;
    // 53 rows in strips of 7 make seven full strips and a last one of 4 rows, so the short final
    // strip is covered too.
    s.rowsPerStrip = 7;
    return s;
}

// The expected image is interleaved for both planar settings, so with separate planes the reader
// has to weave the three samples of a pixel together again.
TiffLayout Rgb8(std::uint16_t planar, std::uint32_t tile = 0) {
    TiffLayout s = Layout(8, COMPRESSION_LZW, tile);
    s.samples = 3;
    s.photometric = PHOTOMETRIC_RGB;
    s.planar = planar;
    return s;
}

TiffLayout OneStrip(TiffLayout s) {
    s.rowsPerStrip = s.height;
    return s;
}

// The size 75 x 53 is no multiple of any tile size. Tiles of 16 make a grid of 5 by 4 whose last
// column holds 11 valid pixels and whose last row 5; the 128 tile is larger than the whole image.
// Names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
const LayoutCase layoutCases[] = {
    {"gray8_strips", Layout(8, COMPRESSION_NONE)},
    {"gray16_one_strip", OneStrip(Layout(16, COMPRESSION_NONE))},
    {"gray16_lzw", Layout(16, COMPRESSION_LZW)},
    {"gray16_lzw_predictor", Layout(16, COMPRESSION_LZW, 0, PREDICTOR_HORIZONTAL)},
    {"gray16_deflate", Layout(16, COMPRESSION_ADOBE_DEFLATE)},
    {"gray16_packbits", Layout(16, COMPRESSION_PACKBITS)},
    {"gray16_zstd", Layout(16, COMPRESSION_ZSTD)},
    {"gray16_tiles_partial", Layout(16, COMPRESSION_NONE, 16)},
    {"gray16_tiles_deflate", Layout(16, COMPRESSION_ADOBE_DEFLATE, 32)},
    {"gray16_tile_over_image_lzw_predictor",
     Layout(16, COMPRESSION_LZW, 128, PREDICTOR_HORIZONTAL)},
    {"float_strips", Layout(32, COMPRESSION_NONE)},
    {"float_deflate_float_predictor",
     Layout(32, COMPRESSION_ADOBE_DEFLATE, 0, PREDICTOR_FLOATINGPOINT)},
    {"float_tiles_lzw", Layout(32, COMPRESSION_LZW, 16)},
    {"rgb_interleaved", Rgb8(PLANARCONFIG_CONTIG)},
    {"rgb_separate_planes", Rgb8(PLANARCONFIG_SEPARATE)},
    {"rgb_separate_planes_tiled", Rgb8(PLANARCONFIG_SEPARATE, 16)},
};

INSTANTIATE_TEST_SUITE_P(Files, TiffLayouts, ::testing::ValuesIn(layoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TiffFiles, MultiPageFileGivesItsFirstPage) {
    TempDir dir;
    TiffLayout s = Layout(16, COMPRESSION_LZW);
    const auto first = PatternBytes(std::size_t{s.width} * s.height * 2, 1);
    // Seeds 1 and 99 shift each byte by 49, so a reader that took a later page would differ from
    // the first one everywhere.
    const auto second = PatternBytes(first.size(), 99);
    ASSERT_TRUE(WriteTiff(dir.File("stack.tif"), s, {first, second, second}));
    ExpectReadsBack<unsigned short>(dir.File("stack.tif"), s, first);
}

// "White is zero" files store darkness; the reader gives back brightness, as viewers show it.
TEST(TiffFiles, MinIsWhiteIsReadAsBrightness) {
    TempDir dir;
    TiffLayout s = Layout(8, COMPRESSION_NONE);
    // The strip height of 7 from Layout now exceeds the single row, which TIFF allows: the image
    // is one strip.
    s.width = 3;
    s.height = 1;
    s.photometric = PHOTOMETRIC_MINISWHITE;
    ASSERT_TRUE(WriteTiff(dir.File("w.tif"), s, {{0, 55, 255}}));
    Image3d<unsigned char> img;
    img.ReadImage(dir.File("w.tif"));
    // Each value comes back as 255 minus the stored one: 0 gives 255, 55 gives 200 and 255 gives
    // 0.
    EXPECT_EQ(img.GetVoxel(0), 255);
    EXPECT_EQ(img.GetVoxel(1), 200);
    EXPECT_EQ(img.GetVoxel(2), 0);
}

TEST(TiffFiles, JpegYCbCrReadsAsRgb) {
    if (!TIFFIsCODECConfigured(COMPRESSION_JPEG)) GTEST_SKIP() << "no JPEG codec";
    TempDir dir;
    const std::string path = dir.File("photo.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    // TIFFSetField takes variable arguments and reads the sizes as 32-bit unsigned values, so the
    // type of these constants matters.
    const std::uint32_t w = 32, h = 16;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    // Lets the rows below be handed over as RGB while libtiff stores YCbCr. The setting belongs to
    // the JPEG codec, so it must follow the compression tag, and it is not saved in the file: a
    // reader has to see to the conversion itself.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<unsigned char> row(w * 3);
    for (std::size_t x = 0; x < w; ++x) row[3 * x] = 200, row[3 * x + 1] = 60, row[3 * x + 2] = 20;
    for (std::uint32_t y = 0; y < h; ++y) ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
    // Closing writes the directory, so the file can only be read after this.
    TIFFClose(tif);

    ASSERT_EQ(tesk::ReadImageType(path), ImageType::RGB8);
    Image3d<Rgb> img;
    img.ReadImage(path);
    ASSERT_EQ(img.GetSize(), (tesk::Vector3d<std::size_t>{w, h, 1}));
    // Lossy: a flat colour comes back within a few levels.
    for (const Rgb& c : img) {
        EXPECT_NEAR(c.r, 200, 6);
        EXPECT_NEAR(c.g, 60, 6);
        EXPECT_NEAR(c.b, 20, 6);
    }
}

// ---- Writing failures -----------------------------------------------------------------------

TEST(TiffWrite, MissingFolderNamesFileAndReason) {
    TempDir dir;
    const std::string path = dir.File("no/such/folder/x.tif");
    try {
        Pattern<unsigned short>(4, 4).SaveImage(path);
        FAIL() << "no exception";
    } catch (const LibException& e) {
        // The message must hold the full path as well as the system's own reason, so a general
        // "cannot write" is not enough.
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos)
            << e.what();
    }
}

TEST(TiffWrite, RefusedImageLeavesExistingFileAlone) {
    TempDir dir;
    const std::string path = dir.File("keep.tif");
    auto img = Pattern<unsigned short>(4, 4);
    img.SaveImage(path);
    // An empty image and one of two planes must both be refused before the target is opened for
    // writing, since truncating it would already lose the old content.
    EXPECT_THROW(Image3d<unsigned short>().SaveImage(path), LibException);
    EXPECT_THROW(Image3d<unsigned short>(2, 2, 2).SaveImage(path), LibException);
    Image3d<unsigned short> back;
    back.ReadImage(path);
    EXPECT_TRUE(ImagesEqual(img, back));
}

TEST(TiffWrite, OverwritesAnExistingFile) {
    TempDir dir;
    const std::string path = dir.File("over.tif");
    // The first image is much larger than the second, so an old header or old dimensions left in
    // place would show up as a wrong size.
    Pattern<unsigned short>(40, 40).SaveImage(path);
    auto small = Pattern<unsigned short>(3, 2);
    small.SaveImage(path);
    Image3d<unsigned short> back;
    back.ReadImage(path);
    EXPECT_TRUE(ImagesEqual(small, back));
}

// A writer of an existing file only (what the safe saves use for their temporary file) replaces
// its content, and fails on a file that is gone instead of making it again: a temporary removed
// by the cleanup at a signal stays removed.
TEST(TiffWrite, ExistingTargetIsWrittenButNeverCreated) {
    TempDir dir;
    const std::string path = dir.File("existing.tif");
    Pattern<unsigned short>(40, 40).SaveImage(path);
    const auto small = Pattern<unsigned short>(3, 2);
    small.SaveImage(path, tesk::SaveTarget::Existing);
    Image3d<unsigned short> back;
    back.ReadImage(path);
    EXPECT_TRUE(ImagesEqual(small, back));

    const std::string gone = dir.File("gone.tif");
    try {
        small.SaveImage(gone, tesk::SaveTarget::Existing);
        FAIL() << "no exception";
    } catch (const LibException& e) {
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos)
            << e.what();
    }
    // The exception alone would not show this: an attempt that first created the file and then
    // failed would leave an empty one behind.
    EXPECT_FALSE(std::filesystem::exists(gone));
}

// ---- Concurrency ----------------------------------------------------------------------------

// Many threads write, read and fail at once; each failure message names only its own file,
// so libtiff's texts are not shared between threads.
TEST(TiffThreads, ParallelReadsWritesAndFailuresStayApart) {
    TempDir dir;
    constexpr int threads = 8, rounds = 20;
    // Worker threads only count their failures here; the one assertion runs on the main thread
    // after the joins.
    std::atomic<int> failures{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // t is copied because the loop changes it while the threads run; the rest is shared by
        // reference and has to outlive them, which the joins below ensure.
        pool.emplace_back([&, t] {
            const std::string good = dir.File("good" + std::to_string(t) + ".tif");
            const std::string bad = dir.File("bad" + std::to_string(t) + ".tif");
            // Width and resolution depend on the thread, so content from another thread's file is
            // noticed: thread 3 expects 67 x 48 voxels at 103.
            auto img = Pattern<unsigned short>(64 + t, 48);
            img.SetResolution({100.0f + t, 100.0f + t, 1.0f, true});
            for (int r = 0; r < rounds; ++r) {
                img.SaveImage(good);
                // The first 120 bytes: the header points at a directory beyond the end.
                HandTiff::WriteBytes(bad, [&] {
                    auto b = ReadBytes(good);
                    b.resize(120);
                    return b;
                }());
                Image3d<unsigned short> back;
                back.ReadImage(good);
                if (!ImagesEqual(img, back) || back.GetResolution().x != 100.0f + t) ++failures;
                try {
                    back.ReadImage(bad);
                    // Reached only if the truncated file was read without an exception.
                    ++failures;
                } catch (const LibException& e) {
                    const std::string m = e.what();
                    for (int o = 0; o < threads; ++o) {
                        const bool mine = o == t;
                        const bool named =
                            m.find("bad" + std::to_string(o) + ".tif") != std::string::npos;
                        // Counts both kinds of mix-up: for thread 2 the message must name bad2.tif
                        // and none of the other seven files.
                        if (named != mine) ++failures;
                    }
                }
            }
        });
    }
    for (auto& th : pool) th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
