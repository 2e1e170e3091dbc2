// Files the reader must refuse with a LibException that names the file and the reason, without
// crashing, without allocating what a damaged header claims, without a word on the terminal,
// and without touching the image it was asked to fill.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "imagelib/tesk.h"
#include "imagelib/tiff_test_files.h"
#include "support/test_support.h"

namespace {

using tesk::Image3d;
using tesk::LibException;
using Rgb = tesk::RGB_generic<unsigned char>;
using namespace tifftest;

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

void WriteGrey(const std::string& path, std::uint16_t bits, std::uint16_t format,
               std::uint16_t samples = 1, std::uint16_t photometric = PHOTOMETRIC_MINISBLACK) {
    TiffLayout s;
    s.width = 9;
    s.height = 7;
    s.bits = bits;
    s.format = format;
    s.samples = samples;
    s.photometric = photometric;
    WriteTiff(path, s, {std::vector<unsigned char>(s.width * s.height * PixelBytes(s), 1)});
}

// A valid 16-bit file of which only the first `keep` bytes are left.
void WriteTruncated(const std::string& path, std::size_t keep) {
    auto img = MakeRamp16(64, 64);
    img.SaveImage(path);
    auto bytes = ReadBytes(path);
    bytes.resize(keep);
    HandTiff::WriteBytes(path, bytes);
}

enum class ReadAs { Gray8, Gray16, Float, Binary, Colour };

struct BadCase {
    const char* name;
    std::function<void(const std::string&)> make;  // writes the file (or not)
    ReadAs as;
    const char* reason;  // part of the expected message
    friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
};

// Fills an image of the requested type from the file; the image starts as 3 x 2 of ones and
// must stay so.
void ReadAndCheckUntouched(const std::string& path, ReadAs as) {
    auto attempt = [&](auto img) {
        const auto before = img;
        try {
            img.ReadImage(path);
        } catch (...) {
            EXPECT_TRUE(ImagesEqual(before, img)) << "a failed read changed the image";
            throw;
        }
    };
    switch (as) {
        case ReadAs::Gray8:
            return attempt(MakeFilled<unsigned char>(3, 2, 1));
        case ReadAs::Gray16:
            return attempt(MakeFilled<unsigned short>(3, 2, 1));
        case ReadAs::Float:
            return attempt(MakeFilled<float>(3, 2, 1.0f));
        case ReadAs::Binary:
            return attempt(MakeFilled<bool>(3, 2, true));
        case ReadAs::Colour:
            return attempt(MakeFilled<Rgb>(3, 2, Rgb{1, 1, 1}));
    }
}

// Runs f with the process's standard error redirected to a file; returns what was written.
std::string CaptureStderr(const std::string& file, const std::function<void()>& f) {
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    f();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TiffBadInput : public TempDirTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(TiffBadInput, ThrowsClearLibException) {
    const BadCase& c = GetParam();
    const std::string path = File(std::string(c.name) + ".tif");
    c.make(path);
    std::string message;
    const std::string terminal = CaptureStderr(File("stderr.txt"), [&] {
        try {
            ReadAndCheckUntouched(path, c.as);
            ADD_FAILURE() << "no exception";
        } catch (const LibException& e) {
            message = e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a LibException: " << e.what();
        }
    });
    RecordProperty("message", message);
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(terminal, "");
}

const BadCase badCases[] = {
    {"missing_file", [](const std::string&) {}, ReadAs::Gray16, "No such file or directory"},
    {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }, ReadAs::Gray16,
     "Is a directory"},
    {"empty_file", [](const std::string& p) { WriteText(p, ""); }, ReadAs::Gray16,
     "not a readable TIFF file"},
    {"not_a_tiff", [](const std::string& p) { WriteText(p, "P5\n4 4\n255\n0123456789abcdef"); },
     ReadAs::Gray16, "not a readable TIFF file"},
    // libtiff writes the directory after the pixels: a cut file has lost it.
    {"truncated_directory", [](const std::string& p) { WriteTruncated(p, 4000); }, ReadAs::Gray16,
     "not a readable TIFF file"},
    {"truncated_header", [](const std::string& p) { WriteTruncated(p, 5); }, ReadAs::Gray16,
     "not a readable TIFF file"},
    // Directory first, then a strip cut short.
    {"truncated_pixels",
     [](const std::string& p) {
         auto t = GreyHandTiff(16, 16);
         t.Strip(std::vector<unsigned char>(512, 7));
         auto bytes = t.Bytes();
         bytes.resize(bytes.size() - 100);
         HandTiff::WriteBytes(p, bytes);
     },
     ReadAs::Gray16, "truncated"},
    // libtiff itself refuses a zero width; its reason is passed on.
    {"zero_width",
     [](const std::string& p) {
         GreyHandTiff(0, 16).Strip({1, 2}).WriteTo(p);
     },
     ReadAs::Gray16, "zero scanline size"},
    {"zero_height",
     [](const std::string& p) {
         GreyHandTiff(16, 0).Strip({1, 2}).WriteTo(p);
     },
     ReadAs::Gray16, "zero"},
    // 20 GB claimed by a file of a few hundred bytes, uncompressed and "compressed". libtiff
    // recomputes the byte count of a lone uncompressed strip from the size, which then reaches
    // past the end of the file.
    {"absurd_size_uncompressed",
     [](const std::string& p) {
         GreyHandTiff(100000, 100000).Strip(std::vector<unsigned char>(64, 0)).WriteTo(p);
     },
     ReadAs::Gray16, "beyond the end of the file"},
    {"absurd_size_deflate",
     [](const std::string& p) {
         GreyHandTiff(100000, 100000)
             .Short(TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE)
             .Strip(std::vector<unsigned char>(64, 0))
             .WriteTo(p);
     },
     ReadAs::Gray16, "too short"},
    // A strip or tile must be able to decode to what it stands for: a tile is stored whole,
    // also where it overhangs the image, so a tiny image with huge tiles claims gigabytes.
    {"huge_tile_uncompressed",
     [](const std::string& p) {
         GreyHandTiff(1, 40).Tile(65536, 65536).Strip(std::vector<unsigned char>(80, 3)).WriteTo(p);
     },
     ReadAs::Gray16, "tile 0 holds 80 bytes, too few for its 8589934592 bytes"},
    {"huge_tile_deflate",
     [](const std::string& p) {
         GreyHandTiff(1, 40)
             .Short(TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE)
             .Tile(65536, 65536)
             .Strip(std::vector<unsigned char>(64, 0))
             .WriteTo(p);
     },
     ReadAs::Gray16, "too short"},
    {"large_tile_lzw",
     [](const std::string& p) {
         GreyHandTiff(64, 64)
             .Short(TIFFTAG_COMPRESSION, COMPRESSION_LZW)
             .Tile(4096, 4096)
             .Strip(std::vector<unsigned char>(2000, 0))
             .WriteTo(p);
     },
     ReadAs::Gray16, "tile 0 holds 2000 bytes, too few for its 33554432 bytes"},
    {"large_strip_packbits",
     [](const std::string& p) {
         GreyHandTiff(1000, 1000)
             .Short(TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS)
             .Strip(std::vector<unsigned char>(20000, 0))
             .WriteTo(p);
     },
     ReadAs::Gray16, "strip 0 holds 20000 bytes, too few for its 2000000 bytes"},
    {"large_float_tile_zstd",
     [](const std::string& p) {
         GreyHandTiff(16, 16, 32)
             .Short(TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP)
             .Short(TIFFTAG_COMPRESSION, COMPRESSION_ZSTD)
             .Tile(2048, 2048)
             .Strip(std::vector<unsigned char>(1000, 0))
             .WriteTo(p);
     },
     ReadAs::Float, "too short"},
    // A short tile table (564 bytes, found by fuzzing): libtiff gives the missing tiles offset
    // 0 and the whole tile size, so every tile lies inside the file, but the file as a whole
    // cannot hold them.
    {"tiles_sharing_one_place",
     [](const std::string& p) {
         std::filesystem::copy_file(
             std::string(VELMORA_FUZZ_CORPUS) + "/finding_tiles_sharing_one_offset.tif", p);
     },
     ReadAs::Gray8, "4632 x 6656 image (564 bytes in all"},
    {"strip_claims_more_than_file",
     [](const std::string& p) {
         GreyHandTiff(16, 16)
             .Short(TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE)
             .Strip(std::vector<unsigned char>(512, 7), 1u << 30)
             .WriteTo(p);
     },
     ReadAs::Gray16, "beyond the end of the file"},
    {"corrupt_deflate_data",
     [](const std::string& p) {
         GreyHandTiff(16, 16)
             .Short(TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE)
             .Strip(std::vector<unsigned char>(300, 7))
             .WriteTo(p);
     },
     ReadAs::Gray16, "strip 0 cannot be decoded"},
    {"colour_read_as_float",
     [](const std::string& p) {
         MakeFilled<Rgb>(4, 3, Rgb{1, 2, 3}).SaveImage(p);
     },
     ReadAs::Float, "8-bit RGB pixels, not 32-bit float grey"},
    {"grey_read_as_colour", [](const std::string& p) { MakeRamp16(4, 3).SaveImage(p); },
     ReadAs::Colour, "16-bit unsigned grey pixels, not 8-bit RGB"},
    {"gray16_read_as_float", [](const std::string& p) { MakeRamp16(4, 3).SaveImage(p); },
     ReadAs::Float, "16-bit unsigned grey pixels, not 32-bit float grey"},
    {"float_read_as_gray16",
     [](const std::string& p) { MakeFilled<float>(4, 3, 0.5f).SaveImage(p); }, ReadAs::Gray16,
     "32-bit float grey pixels, not 16-bit unsigned grey"},
    {"gray8_read_as_gray16",
     [](const std::string& p) { MakeFilled<unsigned char>(4, 3, 9).SaveImage(p); }, ReadAs::Gray16,
     "8-bit unsigned grey pixels, not 16-bit unsigned grey"},
    {"grey_read_as_binary",
     [](const std::string& p) { MakeFilled<unsigned char>(4, 3, 9).SaveImage(p); }, ReadAs::Binary,
     "not a binary image"},
    {"float64_samples", [](const std::string& p) { WriteGrey(p, 64, SAMPLEFORMAT_IEEEFP); },
     ReadAs::Float, "unsupported pixel type: 1 sample of 64-bit floating point per pixel"},
    {"signed16_samples", [](const std::string& p) { WriteGrey(p, 16, SAMPLEFORMAT_INT); },
     ReadAs::Gray16, "unsupported pixel type: 1 sample of 16-bit signed integer"},
    {"uint32_samples", [](const std::string& p) { WriteGrey(p, 32, SAMPLEFORMAT_UINT); },
     ReadAs::Float, "unsupported pixel type: 1 sample of 32-bit unsigned integer"},
    {"grey_with_alpha", [](const std::string& p) { WriteGrey(p, 8, SAMPLEFORMAT_UINT, 2); },
     ReadAs::Gray8, "unsupported pixel type: 2 samples of 8-bit"},
    {"rgb16_samples",
     [](const std::string& p) { WriteGrey(p, 16, SAMPLEFORMAT_UINT, 3, PHOTOMETRIC_RGB); },
     ReadAs::Colour, "unsupported pixel type: 3 samples of 16-bit"},
    {"palette",
     [](const std::string& p) { WriteGrey(p, 8, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_PALETTE); },
     ReadAs::Gray8, "palette colour"},
};

INSTANTIATE_TEST_SUITE_P(Files, TiffBadInput, ::testing::ValuesIn(badCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The type query reports unreadable sample formats as Unknown (the caller reports an
// unsupported pixel type) but refuses what is not a TIFF at all.
TEST(TiffBadInputType, UnknownFormatsAreReportedNotThrown) {
    TempDir dir;
    WriteGrey(dir.File("f64.tif"), 64, SAMPLEFORMAT_IEEEFP);
    WriteGrey(dir.File("pal.tif"), 8, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_PALETTE);
    WriteGrey(dir.File("s16.tif"), 16, SAMPLEFORMAT_INT);
    EXPECT_EQ(tesk::ReadImageType(dir.File("f64.tif")), tesk::ImageType::Unknown);
    EXPECT_EQ(tesk::ReadImageType(dir.File("pal.tif")), tesk::ImageType::Unknown);
    EXPECT_EQ(tesk::ReadImageType(dir.File("s16.tif")), tesk::ImageType::Unknown);
    WriteText(dir.File("text.tif"), "hello");
    EXPECT_THROW(tesk::ReadImageType(dir.File("text.tif")), LibException);
    EXPECT_THROW(tesk::ReadImageType(dir.File("missing.tif")), LibException);
}

}  // namespace

// Reads `path` with the address space capped at its current size plus `headroom` bytes and
// exits with 3 on std::bad_alloc, 2 on another exception, 1 when the read succeeds.
[[noreturn]] void ReadUnderMemoryCap(const std::string& path, std::size_t headroom) {
    ::malloc_trim(0);  // free heap space at the top would serve the image without new memory
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t cap = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + headroom;
    const rlimit limit{cap, cap};
    ::setrlimit(RLIMIT_AS, &limit);
    try {
        Image3d<unsigned short> img;
        img.ReadImage(path);
        std::_Exit(1);
    } catch (const std::bad_alloc&) {
        std::_Exit(3);
    } catch (...) {
        std::_Exit(2);
    }
}

// A genuine image too large for the memory at hand: the allocation failure reaches the caller
// as std::bad_alloc (which the program reports as "Not enough memory"), not as a LibException
// or a crash. Checked in a child process whose address space is capped.
TEST(TiffMemory, RealOutOfMemoryIsBadAlloc) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve address space beyond any cap";
#else
    TempDir dir;
    const std::string path = dir.File("big.tif");
    {
        // 8192 x 8192 zeros: 128 MiB of pixels in some 150 KiB of file.
        constexpr std::uint32_t n = 8192, rows = 256;
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, n);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, n);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 1);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
        std::vector<unsigned char> strip(std::size_t{n} * rows * 2, 0);
        for (std::uint32_t k = 0; k < n / rows; ++k)
            ASSERT_GE(
                TIFFWriteEncodedStrip(tif, k, strip.data(), static_cast<tmsize_t>(strip.size())),
                0);
        TIFFClose(tif);
    }
    EXPECT_EXIT(ReadUnderMemoryCap(path, 16u << 20), ::testing::ExitedWithCode(3), "");
#endif
}

// A tile that overhangs the image is decoded only as far as the image reaches: reading a
// 4096 x 16 image stored in one 4096 x 4096 tile (32 MiB decoded) needs the image and the
// tile's first 16 rows, 256 KiB in all, not the whole tile.
TEST(TiffMemory, OverhangingTileCostsOnlyTheRowsInTheImage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve address space beyond any cap";
#else
    TempDir dir;
    const std::string path = dir.File("overhang.tif");
    TiffLayout s;
    s.width = 4096;
    s.height = 16;
    s.compression = COMPRESSION_ADOBE_DEFLATE;
    s.tileSize = 4096;
    std::vector<unsigned char> data(std::size_t{s.width} * s.height * 2);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i / 7);
    ASSERT_TRUE(WriteTiff(path, s, {data}));
    EXPECT_EXIT(ReadUnderMemoryCap(path, 8u << 20), ::testing::ExitedWithCode(1), "");
    Image3d<unsigned short> img;
    img.ReadImage(path);
    ASSERT_EQ(img.GetImageSize(), data.size() / 2);
    std::vector<unsigned char> back(data.size());
    std::memcpy(back.data(), img.GetFirstVoxelAddr(), back.size());
    EXPECT_EQ(back, data);
#endif
}
