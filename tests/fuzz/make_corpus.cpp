// Writes the seed corpus of fuzz_image_file: a small file of every layout the reader accepts
// (grey 8, 16 and 32-bit float; strips, tiles, codecs, predictors, byte orders, BigTIFF, white
// is zero, several pages, calibrations, RGB) plus files it must refuse, among them the
// hand-made memory bombs of the reader's tests. Usage: make-fuzz-corpus DIR
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "imagelib/tiff_test_files.h"

namespace {

using namespace tifftest;

// Set once by main before anything is written; Layout and Hand both build their paths from it.
std::string dir;

// Fills one page with repeatable, varied samples, so every run yields the same corpus. Widening
// width to size_t first keeps the product out of 32-bit arithmetic.
std::vector<unsigned char> Pattern(const TiffLayout& s) {
    std::vector<unsigned char> data(std::size_t{s.width} * s.height * PixelBytes(s));
    if (s.format == SAMPLEFORMAT_IEEEFP) {
        for (std::size_t i = 0; i < data.size() / 4; ++i) {
            // Values stay finite, from 0 to 100/7: index 3 gives 111 % 101 = 10, stored as about
            // 1.43.
            const float v = static_cast<float>((i * 37) % 101) / 7.0f;
            std::memcpy(data.data() + 4 * i, &v, 4);
        }
    } else {
        // Integer samples are filled byte by byte whatever their width, each byte within 0 to 250;
        // byte 7 is (259 + 1) % 251 = 9.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<unsigned char>((i * 37 + i / 5) % 251);
    }
    return data;
}

// Writes a file through libtiff, with the same pattern on each page.
void Layout(const std::string& name, TiffLayout s, int pages = 1) {
    // A codec left out of this libtiff build drops its files silently, so the corpus can be
    // smaller on some machines.
    if (!TIFFIsCODECConfigured(s.compression)) return;
    std::vector<std::vector<unsigned char>> data(pages, Pattern(s));
    WriteTiff(dir + "/" + name + ".tif", s, data);
}

// The 24 x 16 base for the layouts. Five rows per strip do not divide 16, which gives strips of 5,
// 5, 5 and 1 rows and so covers a short last strip.
TiffLayout Grey(std::uint16_t bits, std::uint16_t compression = COMPRESSION_NONE,
                std::uint32_t tile = 0, std::uint16_t predictor = PREDICTOR_NONE) {
    TiffLayout s;
    s.width = 24;
    s.height = 16;
    s.bits = bits;
    // Only 32 bits selects float; another sample format has to be set on the result afterwards.
    s.format = bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT;
    s.compression = compression;
    s.tileSize = tile;
    s.predictor = predictor;
    s.rowsPerStrip = 5;
    return s;
}

// Takes the layout by value, changes that copy and returns it, so a variation fits inside a call
// and the caller's layout stays as it was.
template <class F>
TiffLayout With(TiffLayout s, F change) {
    change(s);
    return s;
}

// Has no codec check, so these files are written whatever libtiff was built with.
void Hand(const std::string& name, const HandTiff& t) { t.WriteTo(dir + "/" + name + ".tif"); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: make-fuzz-corpus DIR\n");
        return 2;
    }
    dir = argv[1];
    // Creates missing parents and accepts an existing folder, whose other files stay in place.
    std::filesystem::create_directories(dir);

    for (const std::uint16_t bits : {8, 16, 32}) {
        const std::string b = bits == 32 ? "float" : "gray" + std::to_string(bits);
        // libtiff's floating-point predictor works on IEEE samples only, so the integer depths
        // take horizontal differencing.
        const std::uint16_t pred = bits == 32 ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL;
        Layout(b + "_strips", Grey(bits));
        Layout(b + "_one_strip", With(Grey(bits), [](auto& s) { s.rowsPerStrip = s.height; }));
        Layout(b + "_lzw", Grey(bits, COMPRESSION_LZW));
        Layout(b + "_lzw_predictor", Grey(bits, COMPRESSION_LZW, 0, pred));
        Layout(b + "_deflate", Grey(bits, COMPRESSION_ADOBE_DEFLATE));
        Layout(b + "_deflate_predictor", Grey(bits, COMPRESSION_ADOBE_DEFLATE, 0, pred));
        Layout(b + "_packbits", Grey(bits, COMPRESSION_PACKBITS));
        Layout(b + "_zstd", Grey(bits, COMPRESSION_ZSTD));
        Layout(b + "_lzma", Grey(bits, COMPRESSION_LZMA));
        Layout(b + "_tiles", Grey(bits, COMPRESSION_NONE, 16));
        Layout(b + "_tiles_deflate", Grey(bits, COMPRESSION_ADOBE_DEFLATE, 16));
        // A 32-pixel tile exceeds both 24 and 16, so one padded tile holds the whole image.
        Layout(b + "_tile_over_image_lzw", Grey(bits, COMPRESSION_LZW, 32, pred));
        // In libtiff's open modes "b" forces big-endian output, and "8" below selects BigTIFF.
        Layout(b + "_big_endian", With(Grey(bits), [](auto& s) { s.openMode = "wb"; }));
        Layout(b + "_bigtiff", With(Grey(bits, COMPRESSION_LZW), [](auto& s) { s.openMode = "w8"; }));
        Layout(b + "_three_pages", Grey(bits, COMPRESSION_LZW), 3);
        if (bits != 32)
            Layout(b + "_white_is_zero",
                   With(Grey(bits), [](auto& s) { s.photometric = PHOTOMETRIC_MINISWHITE; }));
    }
    // libtiff wants JPEG strips in multiples of 8 rows, which the default of 5 would break.
    Layout("gray8_jpeg", With(Grey(8, COMPRESSION_JPEG), [](auto& s) { s.rowsPerStrip = 8; }));
    Layout("gray16_imagej_nm", With(Grey(16), [](auto& s) {
               s.description = "ImageJ=1.54f\nunit=nm\n";
               // Half a pixel per nm, that is 2 nm per pixel.
               s.xResolution = s.yResolution = 0.5f;
           }));
    Layout("gray16_per_cm", With(Grey(16), [](auto& s) {
               // 6.72e6 pixels per cm are 672 per µm, as 1 cm is 10,000 µm.
               s.xResolution = s.yResolution = 6.72e6f;
               s.resolutionUnit = RESUNIT_CENTIMETER;
           }));
    Layout("float_calibrated", With(Grey(32), [](auto& s) {
               s.xResolution = s.yResolution = 6.72e6f;
               s.resolutionUnit = RESUNIT_CENTIMETER;
           }));
    {
        // Not a number and infinities among the pixels.
        TiffLayout s = Grey(32);
        auto data = Pattern(s);
        const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
        // Every seventh pixel from 0 to 203, within the page's 384, cycles through the three
        // values, ten of each.
        for (std::size_t i = 0; i < 30; ++i) std::memcpy(data.data() + 4 * (i * 7), &odd[i % 3], 4);
        // Written directly, since Layout would generate its own finite pattern.
        WriteTiff(dir + "/float_non_finite.tif", s, {data});
    }
    for (const std::uint16_t planar : {PLANARCONFIG_CONTIG, PLANARCONFIG_SEPARATE}) {
        TiffLayout s = Grey(8, COMPRESSION_LZW);
        s.samples = 3;
        s.photometric = PHOTOMETRIC_RGB;
        s.planar = planar;
        const std::string p = planar == PLANARCONFIG_CONTIG ? "rgb_contig" : "rgb_separate";
        Layout(p, s);
        Layout(p + "_tiles", With(s, [](auto& t) { t.tileSize = 16; }));
    }
    Layout("palette8", With(Grey(8), [](auto& s) { s.photometric = PHOTOMETRIC_PALETTE; }));
    // Bits change after Grey(32) has chosen the float format; Grey(64) would have made it
    // unsigned.
    Layout("float64", With(Grey(32), [](auto& s) { s.bits = 64; }));
    Layout("signed16", With(Grey(16), [](auto& s) { s.format = SAMPLEFORMAT_INT; }));

    // Files the reader refuses, the memory bombs first.
    Hand("bomb_huge_tile_uncompressed",
         GreyHandTiff(1, 40).Tile(65536, 65536).Strip(std::vector<unsigned char>(80, 3)));
    // The tile declares 65536 x 65536, or 2^32, pixels for a 1 x 40 image, with only 64 bytes of
    // data behind it.
    Hand("bomb_huge_tile_deflate", GreyHandTiff(1, 40)
                                       .Short(TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE)
                                       .Tile(65536, 65536)
                                       .Strip(std::vector<unsigned char>(64, 0)));
    // 16,777,216 pixels per tile against 4,096 in the image.
    Hand("bomb_large_tile_lzw", GreyHandTiff(64, 64)
                                    .Short(TIFFTAG_COMPRESSION, COMPRESSION_LZW)
                                    .Tile(4096, 4096)
                                    .Strip(std::vector<unsigned char>(200, 0)));
    Hand("bomb_large_strip_packbits", GreyHandTiff(1000, 1000)
                                          .Short(TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS)
                                          .Strip(std::vector<unsigned char>(200, 0)));
    // 10^10 pixels, more than a 32-bit count can hold.
    Hand("bomb_absurd_size_uncompressed",
         GreyHandTiff(100000, 100000).Strip(std::vector<unsigned char>(64, 0)));
    Hand("bomb_absurd_size_deflate", GreyHandTiff(100000, 100000)
                                         .Short(TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE)
                                         .Strip(std::vector<unsigned char>(64, 0)));
    // The second argument claims 2^30 bytes for a strip that has 100.
    Hand("strip_claims_more_than_file", GreyHandTiff(16, 16)
                                            .Short(TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE)
                                            .Strip(std::vector<unsigned char>(100, 7), 1u << 30));
    Hand("zero_width", GreyHandTiff(0, 16).Strip({1, 2}));
    {
        auto bytes = GreyHandTiff(16, 16).Strip(std::vector<unsigned char>(512, 7)).Bytes();
        // Cut after the file is assembled, so its tags still describe the full pixel data.
        bytes.resize(bytes.size() - 100);
        HandTiff::WriteBytes(dir + "/truncated_pixels.tif", bytes);
    }
    return 0;
}
