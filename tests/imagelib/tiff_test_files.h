// Makers of TIFF test files for the TIFF reader tests: WriteTiff lets libtiff write the layouts,
// codecs and tags of files from other programs; HandTiff assembles a file byte by byte for
// headers that libtiff refuses to write (zero width, absurd sizes, truncated strips).
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tifftest {

// A passive description that `WriteTiff` turns into tags and pixel layout. The defaults give a
// small uncompressed 16-bit grey image in strips, so a test sets just the fields it cares about.
// Optional fields leave their tag out of the file when absent, which lets tests cover a reader's
// own defaults.
struct TiffLayout {
    std::uint32_t width = 8, height = 6;
    // `bits` counts one sample, not the pixel, and must be a multiple of 8 because the byte sizes
    // below come from integer division.
    std::uint16_t bits = 16, samples = 1, format = SAMPLEFORMAT_UINT;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE, predictor = PREDICTOR_NONE;
    std::uint32_t tileSize = 0;      // 0: strips
    std::uint32_t rowsPerStrip = 0;  // 0: libtiff's default
    std::optional<std::string> description;
    std::optional<float> xResolution, yResolution;
    std::optional<std::uint16_t> resolutionUnit;
    // Private ASCII tags as microscope software writes them (FEI 34682, Zeiss 34118): the tag
    // is registered with libtiff and set through TIFFSetField.
    std::vector<std::pair<std::uint32_t, std::string>> privateTexts;
    const char* openMode = "w";  // libtiff's: "wb" big-endian, "w8" BigTIFF
};

inline std::size_t PixelBytes(const TiffLayout& s) { return std::size_t{s.bits} / 8 * s.samples; }

// Writes one page per buffer; each buffer holds width * height pixels with interleaved samples,
// rows top to bottom. Returns false (and fails the test) when libtiff refuses.
inline bool WriteTiff(const std::string& path, const TiffLayout& s,
                      const std::vector<std::vector<unsigned char>>& pages) {
    TIFF* tif = TIFFOpen(path.c_str(), s.openMode);
    if (!tif) {
        ADD_FAILURE() << "libtiff cannot create " << path;
        return false;
    }
    // Collects failures without leaving early, so the file is still closed and one message reports
    // the outcome.
    bool ok = true;
    const std::size_t pixel = PixelBytes(s), sample = s.bits / 8;
    const bool separate = s.planar == PLANARCONFIG_SEPARATE;
    for (const auto& data : pages) {
        // Set again for each page because `TIFFWriteDirectory` starts the next page with default
        // tags.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.format);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.planar);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
        // A grey image needs one sample, so the second has to be declared as an extra one, here as
        // unassociated alpha.
        if (s.samples == 2) {
            const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        // Comes after the compression tag, since the predictor belongs to the codec and libtiff
        // accepts the tag once a codec that supports it is selected.
        if (s.predictor != PREDICTOR_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, s.predictor);
        if (s.photometric == PHOTOMETRIC_PALETTE) {
            // A grey ramp with 2^bits entries, shared by the three colours. The factor 257
            // stretches 8 bits to the full 16-bit range: 255 * 257 = 65535.
            std::vector<std::uint16_t> map(std::size_t{1} << s.bits);
            for (std::size_t i = 0; i < map.size(); ++i)
                map[i] = static_cast<std::uint16_t>(i * 257);
            TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
        }
        if (s.description) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, s.description->c_str());
        if (s.xResolution) TIFFSetField(tif, TIFFTAG_XRESOLUTION, double{*s.xResolution});
        if (s.yResolution) TIFFSetField(tif, TIFFTAG_YRESOLUTION, double{*s.yResolution});
        if (s.resolutionUnit) TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, *s.resolutionUnit);
        for (const auto& [tag, text] : s.privateTexts) {
            // Static because libtiff keeps the pointer to the name, and not const because the
            // struct takes a plain `char*`.
            static char name[] = "PrivateText";
            const TIFFFieldInfo info{tag,   TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII,
                                     FIELD_CUSTOM, 1, 0, name};
            // Registering comes first, as libtiff rejects an unknown tag. The two calls report
            // success differently: 0 here, nonzero from `TIFFSetField`.
            ok &= TIFFMergeFieldInfo(tif, &info, 1) == 0;
            ok &= TIFFSetField(tif, tag, text.c_str()) != 0;
        }
        if (pages.size() > 1) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);

        // The buffer of one plane: all samples, or sample p alone for separate planes.
        const std::size_t planes = separate ? s.samples : 1;
        const std::size_t planePixel = separate ? sample : pixel;
        // Hides the planar layout from the loops below. The input is interleaved in both cases:
        // with 8-bit colour, width 75, pixel (2, 1) and plane 1, the byte comes from (75 + 2) * 3
        // + 1 = 232.
        auto planeValue = [&](std::size_t p, std::size_t x, std::size_t y, unsigned char* out) {
            const unsigned char* in = data.data() + (y * s.width + x) * pixel;
            std::memcpy(out, separate ? in + p * sample : in, planePixel);
        };
        if (s.tileSize) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tileSize);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tileSize);
            std::vector<unsigned char> tile(std::size_t{s.tileSize} * s.tileSize * planePixel);
            for (std::size_t p = 0; p < planes; ++p)
                for (std::uint32_t y0 = 0; y0 < s.height; y0 += s.tileSize)
                    for (std::uint32_t x0 = 0; x0 < s.width; x0 += s.tileSize) {
                        // The buffer is reused, so without this an edge tile would carry pixels of
                        // the previous one in its padding.
                        std::fill(tile.begin(), tile.end(), 0);
                        // Clipped to the image. With width 75 and tiles of 16 the last column of
                        // tiles starts at 64 and takes 11 pixels per row, leaving 5 as zero.
                        for (std::uint32_t y = y0; y < std::min(s.height, y0 + s.tileSize); ++y)
                            for (std::uint32_t x = x0; x < std::min(s.width, x0 + s.tileSize); ++x)
                                planeValue(
                                    p, x, y,
                                    tile.data() + ((y - y0) * s.tileSize + (x - x0)) * planePixel);
                        const auto t =
                            TIFFComputeTile(tif, x0, y0, 0, static_cast<std::uint16_t>(p));
                        ok &= TIFFWriteEncodedTile(tif, t, tile.data(),
                                                   static_cast<tmsize_t>(tile.size())) >= 0;
                    }
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                         s.rowsPerStrip ? s.rowsPerStrip : TIFFDefaultStripSize(tif, 0));
            // A working copy, because libtiff may change the buffer it encodes, for example by
            // differencing for the predictor. The page data stays intact.
            std::vector<unsigned char> row(std::size_t{s.width} * planePixel);
            for (std::size_t p = 0; p < planes; ++p)
                for (std::uint32_t y = 0; y < s.height; ++y) {
                    for (std::uint32_t x = 0; x < s.width; ++x)
                        planeValue(p, x, y, row.data() + x * planePixel);
                    ok &= TIFFWriteScanline(tif, row.data(), y, static_cast<std::uint16_t>(p)) >= 0;
                }
        }
        ok &= TIFFWriteDirectory(tif) != 0;
    }
    TIFFClose(tif);
    EXPECT_TRUE(ok) << "libtiff failed writing " << path;
    return ok;
}

// Bytes of a little-endian classic TIFF with one IFD right after the header, values after the
// IFD and the pixel data of a single strip (or tile) last.
class HandTiff {
  public:
    HandTiff& Short(std::uint16_t tag, std::uint16_t v) { return Add(tag, 3, 1, Le(v, 2)); }
    HandTiff& Long(std::uint16_t tag, std::uint32_t v) { return Add(tag, 4, 1, Le(v, 4)); }
    HandTiff& Ascii(std::uint16_t tag, const std::string& text) {
        std::vector<unsigned char> b(text.begin(), text.end());
        // TIFF counts the terminating zero as part of the text, so three letters give a count of
        // 4.
        b.push_back(0);
        return Add(tag, 2, static_cast<std::uint32_t>(b.size()), b);
    }
    // A strip of `pixels` whose byte count claims `claimedBytes` (default: the real size).
    HandTiff& Strip(std::vector<unsigned char> pixels,
                    std::optional<std::uint32_t> claimedBytes = {}) {
        pixels_ = std::move(pixels);
        // Reads the size from `pixels_`, since the parameter has been moved from. A claim that
        // differs from the real size is kept as given, which is how truncated strips are made.
        claimed_ = claimedBytes.value_or(static_cast<std::uint32_t>(pixels_.size()));
        return *this;
    }
    // Stores the pixel data as one tile of w x h instead of a strip.
    HandTiff& Tile(std::uint32_t w, std::uint32_t h) {
        // A tiled file has no rows-per-strip tag, and `GreyHandTiff` sets one. The pixels and
        // their byte count still come from `Strip`, which may be called before or after this.
        std::erase_if(entries_, [](const Entry& e) { return e.tag == TIFFTAG_ROWSPERSTRIP; });
        tiled_ = true;
        return Long(TIFFTAG_TILEWIDTH, w).Long(TIFFTAG_TILELENGTH, h);
    }

    std::vector<unsigned char> Bytes() const {
        auto entries = entries_;
        const std::uint16_t offsetsTag = tiled_ ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS;
        // The value is filled in below, once the pixel offset is known. It fits into the entry
        // itself, so leaving it empty here does not upset the size sums.
        entries.push_back({offsetsTag, 4, 1, {}});
        entries.push_back({static_cast<std::uint16_t>(tiled_ ? TIFFTAG_TILEBYTECOUNTS
                                                             : TIFFTAG_STRIPBYTECOUNTS),
                           4, 1, Le(claimed_, 4)});
        // The format demands ascending tags; sorting here leaves callers free in their order.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        // Header of 8 bytes, entry count of 2, 12 per entry and 4 for the next directory's offset.
        // `GreyHandTiff` sets 7 tags and two are added above, so 8 + 2 + 108 + 4 = 122.
        const std::size_t ifdEnd = 8 + 2 + 12 * entries.size() + 4;
        // Values over 4 bytes move behind the directory, padded to even length: 7 bytes take 8.
        // The write loop has to pad identically, or the pixel offset would be wrong.
        std::size_t extra = 0;
        for (const auto& e : entries)
            if (e.value.size() > 4) extra += e.value.size() + (e.value.size() & 1);
        const std::uint32_t pixelOffset = static_cast<std::uint32_t>(ifdEnd + extra);

        // `II` means little-endian, 42 marks classic TIFF, and 8 is the offset of the directory,
        // directly after this header.
        std::vector<unsigned char> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
        Append(out, Le(static_cast<std::uint32_t>(entries.size()), 2));
        std::vector<unsigned char> values;
        for (auto& e : entries) {
            if (e.tag == offsetsTag) e.value = Le(pixelOffset, 4);
            Append(out, Le(e.tag, 2));
            Append(out, Le(e.type, 2));
            Append(out, Le(e.count, 4));
            // Short values sit in the entry itself, left-aligned: a Short of 16 becomes 16, 0, 0,
            // 0.
            if (e.value.size() <= 4) {
                auto v = e.value;
                v.resize(4, 0);
                Append(out, v);
            } else {
                Append(out, Le(static_cast<std::uint32_t>(ifdEnd + values.size()), 4));
                Append(values, e.value);
                if (e.value.size() & 1) values.push_back(0);
            }
        }
        Append(out, Le(0, 4));
        Append(out, values);
        Append(out, pixels_);
        return out;
    }

    void WriteTo(const std::string& path) const { WriteBytes(path, Bytes()); }

    // Static, so tests can also write altered or cut byte sequences. The temporary stream closes
    // at the end of the statement, after which the file can be read.
    static void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

  private:
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count;
        std::vector<unsigned char> value;
    };
    // Lowest byte first, whatever the machine's order: 258 in 2 bytes gives 2, 1. Bytes beyond `n`
    // are dropped, and `n` may be at most 4.
    static std::vector<unsigned char> Le(std::uint32_t v, int n) {
        std::vector<unsigned char> b;
        for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return b;
    }
    static void Append(std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
        a.insert(a.end(), b.begin(), b.end());
    }
    HandTiff& Add(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                  std::vector<unsigned char> v) {
        // A tag given again replaces the earlier value.
        std::erase_if(entries_, [&](const Entry& e) { return e.tag == tag; });
        entries_.push_back({tag, type, count, std::move(v)});
        return *this;
    }

    std::vector<Entry> entries_;
    std::vector<unsigned char> pixels_;
    std::uint32_t claimed_ = 0;
    bool tiled_ = false;
};

// The tags of an uncompressed grey w x h image of `bits` bits in one strip; add Strip().
inline HandTiff GreyHandTiff(std::uint32_t w, std::uint32_t h, std::uint16_t bits = 16) {
    // Dimensions are written unchecked, so zero or absurd sizes are possible. A tag set again on
    // the result replaces the one from here.
    HandTiff t;
    t.Long(TIFFTAG_IMAGEWIDTH, w)
        .Long(TIFFTAG_IMAGELENGTH, h)
        .Short(TIFFTAG_BITSPERSAMPLE, bits)
        .Short(TIFFTAG_COMPRESSION, COMPRESSION_NONE)
        .Short(TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK)
        .Short(TIFFTAG_SAMPLESPERPIXEL, 1)
        .Long(TIFFTAG_ROWSPERSTRIP, h);
    return t;
}

inline std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators deliver raw bytes, without skipping whitespace as formatted input
    // does. A file that cannot be opened yields an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tifftest
