// TIFF input and output through libtiff.
//
// Every file gets its own libtiff handle with its own message handlers (TIFFOpenOptions), so
// messages never reach the terminal and concurrent calls on different files do not mix their
// texts. The process-wide handlers are replaced once by silent ones; they only see the few
// messages libtiff emits without a handle, which go to the calling thread's collector.
#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "imagelib/calibration.h"
#include "imagelib/tesk.h"

namespace tesk {
namespace {

static_assert(sizeof(RGB_generic<unsigned char>) == 3, "RGB voxels are read as packed bytes");

constexpr const char* descriptionKey = "ImageDescription";

// ---- Messages -------------------------------------------------------------------------------

// libtiff's error texts of one operation, joined in the order they came.
struct Messages {
    std::string path;  // dropped where libtiff repeats it, since our text names the file
    std::string errors, last;

    void Add(const char* fmt, va_list ap) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        std::string_view text = buf;
        if (!path.empty() && text.starts_with(path) && text.substr(path.size()).starts_with(": "))
            text.remove_prefix(path.size() + 2);
        // The first few explain the failure; libtiff repeats some of them.
        if (errors.size() > 2000 || text == last) return;
        if (!errors.empty()) errors += "; ";
        errors += text;
        last = text;
    }
};

thread_local Messages* threadMessages = nullptr;

int CollectError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    static_cast<Messages*>(user)->Add(fmt, ap);
    return 1;  // handled: the process-wide handlers stay silent
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

void GlobalError(thandle_t, const char*, const char* fmt, va_list ap) {
    if (threadMessages) threadMessages->Add(fmt, ap);
}

void SilenceGlobalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandlerExt(GlobalError);
        TIFFSetWarningHandlerExt(nullptr);
    });
}

std::string ErrnoText(int e) {
    char buf[256];
    return ::strerror_r(e, buf, sizeof buf);  // GNU variant: returns the text
}

// ---- An open file ---------------------------------------------------------------------------

[[noreturn]] void Throw(bool reading, const std::string& path, const std::string& what,
                        const Messages& messages) {
    std::string text = (reading ? "Cannot read '" : "Cannot write '") + path + "': " + what;
    if (!messages.errors.empty()) text += " (" + messages.errors + ")";
    throw LibException(text);
}

// Routes the process-wide handlers' messages to this thread's collector while it lives.
class MessageScope {
  public:
    explicit MessageScope(Messages* m) : previous_(threadMessages) { threadMessages = m; }
    ~MessageScope() { threadMessages = previous_; }
    MessageScope(const MessageScope&) = delete;
    MessageScope& operator=(const MessageScope&) = delete;

  private:
    Messages* previous_;
};

// The file descriptor behind a libtiff handle. libtiff reduces a failed write to "Write error
// at scanline 0"; these procedures keep the system's reason (full disk, file-size limit) so that
// the message can name it.
struct FileIo {
    int fd = -1;
    int error = 0;  // errno of the first failed call

    static FileIo& Of(thandle_t h) { return *static_cast<FileIo*>(h); }
    void Note(int e) {
        if (error == 0) error = e;
    }

    static tmsize_t Read(thandle_t h, void* buf, tmsize_t size) {
        FileIo& io = Of(h);
        char* p = static_cast<char*>(buf);
        tmsize_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(io.fd, p + done, static_cast<std::size_t>(size - done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                io.Note(errno);
                return -1;
            }
            if (n == 0) break;
            done += n;
        }
        return done;
    }
    static tmsize_t Write(thandle_t h, void* buf, tmsize_t size) {
        FileIo& io = Of(h);
        const char* p = static_cast<const char*>(buf);
        tmsize_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(io.fd, p + done, static_cast<std::size_t>(size - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                io.Note(n < 0 ? errno : EIO);
                return -1;
            }
            done += n;
        }
        return done;
    }
    static toff_t Seek(thandle_t h, toff_t off, int whence) {
        FileIo& io = Of(h);
        const off_t at = ::lseek(io.fd, static_cast<off_t>(off), whence);
        if (at < 0) {
            io.Note(errno);
            return static_cast<toff_t>(-1);
        }
        return static_cast<toff_t>(at);
    }
    static int Close(thandle_t h) {
        FileIo& io = Of(h);
        const int rc = ::close(io.fd);
        if (rc != 0) io.Note(errno);
        io.fd = -1;
        return rc;
    }
    static toff_t Size(thandle_t h) {
        struct stat st {};
        return ::fstat(Of(h).fd, &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
    }
    static int Map(thandle_t, void**, toff_t*) { return 0; }
    static void Unmap(thandle_t, void*, toff_t) {}
};

// One libtiff handle with its message collector; closes the file on destruction. A file opened
// for writing is removed again unless Commit() succeeded.
class TiffFile {
  public:
    enum class Mode { Read, Write };

    TiffFile(const std::string& path, Mode mode, bool bigTiff = false,
             SaveTarget target = SaveTarget::CreateOrReplace)
        : path_(path), reading_(mode == Mode::Read) {
        SilenceGlobalHandlers();
        messages_.path = path;
        // Non-blocking, so that opening a FIFO by mistake cannot hang; no effect on files.
        const int flags =
            reading_ ? O_RDONLY | O_NONBLOCK
                     : O_RDWR | O_TRUNC | (target == SaveTarget::CreateOrReplace ? O_CREAT : 0);
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
        if (fd < 0) Fail(ErrnoText(errno));
        struct stat st {};
        const bool statted = ::fstat(fd, &st) == 0;
        if (!statted || !S_ISREG(st.st_mode)) {
            const std::string why = !statted              ? ErrnoText(errno)
                                    : S_ISDIR(st.st_mode) ? ErrnoText(EISDIR)
                                                          : std::string("not a regular file");
            ::close(fd);
            Fail(why);
        }
        fileSize_ = static_cast<std::uint64_t>(st.st_size);

        TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(opts, CollectError, &messages_);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, IgnoreWarning, nullptr);
        // "m": no memory mapping. A file shortened by another program while mapped would kill
        // the process with SIGBUS; read() just fails, and uncompressed strips go straight
        // into the image.
        io_.fd = fd;
        tif_ = TIFFClientOpenExt(path.c_str(), reading_ ? "rm" : (bigTiff ? "w8" : "w"), &io_,
                                 FileIo::Read, FileIo::Write, FileIo::Seek, FileIo::Close,
                                 FileIo::Size, FileIo::Map, FileIo::Unmap, opts);
        TIFFOpenOptionsFree(opts);
        if (!tif_) {
            ::close(fd);  // libtiff closes the descriptor only once it owns a handle
            if (!reading_) ::unlink(path.c_str());
            Fail(reading_        ? "not a readable TIFF file"
                 : io_.error != 0 ? ErrnoText(io_.error)
                                  : "cannot create the TIFF file");
        }
    }

    ~TiffFile() {
        if (tif_) TIFFClose(tif_);
        if (!reading_ && !committed_) ::unlink(path_.c_str());
    }

    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    TIFF* Handle() const { return tif_; }
    std::uint64_t FileSize() const { return fileSize_; }

    // Throws LibException naming the file, what went wrong and libtiff's reason, if any.
    [[noreturn]] void Fail(const std::string& what) const {
        Throw(reading_, path_, what, messages_);
    }

    // A failed write: the system's reason when a call failed, else libtiff's.
    [[noreturn]] void FailWriting() const {
        if (io_.error != 0) Throw(false, path_, ErrnoText(io_.error), Messages{});
        Fail("writing failed");
    }

    // Writes the directory and closes the file.
    void Commit() {
        const bool flushed = TIFFFlush(tif_) != 0;
        TIFFClose(tif_);
        tif_ = nullptr;
        if (!flushed || io_.error != 0 || !messages_.errors.empty()) FailWriting();
        committed_ = true;
    }

  private:
    std::string path_;
    bool reading_;
    Messages messages_;
    MessageScope scope_{&messages_};
    FileIo io_;
    TIFF* tif_ = nullptr;
    std::uint64_t fileSize_ = 0;
    bool committed_ = false;
};

// ---- Layout of the first page ---------------------------------------------------------------

struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 1, bits = 1, format = SAMPLEFORMAT_UINT;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    ImageType type = ImageType::Unknown;
    bool minIsWhite = false;
};

const char* TypeName(ImageType t) {
    switch (t) {
        case ImageType::Gray8:
            return "8-bit unsigned grey";
        case ImageType::Gray16:
            return "16-bit unsigned grey";
        case ImageType::GrayFloat:
            return "32-bit float grey";
        case ImageType::RGB8:
            return "8-bit RGB";
        default:
            return "unsupported";
    }
}

// "1 sample of 64-bit floating point per pixel (photometric 1)" for the messages.
std::string DescribeSamples(const Layout& l) {
    const char* fmt = l.format == SAMPLEFORMAT_UINT     ? "unsigned integer"
                      : l.format == SAMPLEFORMAT_INT    ? "signed integer"
                      : l.format == SAMPLEFORMAT_IEEEFP ? "floating point"
                                                        : "untyped or complex";
    std::string s = std::to_string(l.samples) + (l.samples == 1 ? " sample" : " samples") + " of " +
                    std::to_string(l.bits) + "-bit " + fmt + " per pixel";
    if (l.photometric == PHOTOMETRIC_PALETTE) s += ", palette colour";
    if (l.minIsWhite) s += ", white is zero";
    return s;
}

ImageType Classify(const Layout& l) {
    const bool grey =
        l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
    if (l.samples == 1 && grey) {
        if (l.bits == 8 && l.format == SAMPLEFORMAT_UINT) return ImageType::Gray8;
        if (l.bits == 16 && l.format == SAMPLEFORMAT_UINT) return ImageType::Gray16;
        if (l.bits == 32 && l.format == SAMPLEFORMAT_IEEEFP && !l.minIsWhite)
            return ImageType::GrayFloat;
        return ImageType::Unknown;
    }
    // JPEG-compressed YCbCr is decoded to RGB by libtiff on request.
    const bool rgb = l.photometric == PHOTOMETRIC_RGB ||
                     (l.photometric == PHOTOMETRIC_YCBCR && l.compression == COMPRESSION_JPEG);
    if (l.samples == 3 && rgb && l.bits == 8 && l.format == SAMPLEFORMAT_UINT)
        return ImageType::RGB8;
    return ImageType::Unknown;
}

Layout ReadLayout(const TiffFile& f) {
    TIFF* tif = f.Handle();
    Layout l;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height))
        f.Fail("the image size is missing");
    if (l.width == 0 || l.height == 0)
        f.Fail("the image has zero " + std::string(l.width == 0 ? "width" : "height"));
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    l.minIsWhite = l.photometric == PHOTOMETRIC_MINISWHITE;
    l.type = Classify(l);
    return l;
}

// ---- Plausibility of the claimed size -------------------------------------------------------

// The most bytes one stored byte may decode to. A claim beyond it is refused before anything
// is allocated, so this bounds what a small file can make the reader allocate. The figures lie
// above what any encoder produces (PackBits 64, Deflate 1032, LZW about 1400 on uniform data,
// baseline JPEG 256 for grey); hand-made LZW streams could reach about 3000 and ZSTD or LZMA far
// more, but only on images of one grey value, which no micrograph is.
std::uint64_t MaxExpansion(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_PACKBITS:
            return 64;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
        case COMPRESSION_LZW:
            return 2048;
        default:
            return 1024;
    }
}

bool MulOverflows(std::uint64_t a, std::uint64_t b, std::uint64_t& r) {
    return __builtin_mul_overflow(a, b, &r);
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

struct Chunking {
    bool tiled = false;
    std::uint32_t chunkWidth = 0, chunkHeight = 0;  // tile size, or width x rows per strip
    std::uint32_t across = 0;                       // chunks per row of chunks
    std::uint32_t chunksPerPlane = 0, planes = 1;
    std::size_t bufferBytes = 0;       // the one chunk buffer: the most any chunk decodes to
    std::size_t pixelBytes = 0;        // bytes of one pixel in the output (all samples)
    std::size_t planeSampleBytes = 0;  // bytes of one pixel within a chunk
    std::size_t chunkRowBytes = 0;     // bytes of one row of a chunk

    // The rows of chunk k (within its plane) that lie inside the image.
    std::uint32_t Top(std::uint32_t k) const { return (k / across) * chunkHeight; }
    std::uint32_t Rows(std::uint32_t k, std::uint32_t height) const {
        return std::min(chunkHeight, height - Top(k));
    }
};

// Checks, before anything is allocated, that every strip or tile lies inside the file and that
// its stored bytes can decode to the pixels it stands for, a whole tile or the rows of a strip.
// A header that claims gigabytes from a few bytes fails here, not in the allocator. Decoding
// then needs the image itself and one buffer of the largest part of a chunk that falls inside
// the image: a tile far larger than the image costs only the rows the image has.
Chunking CheckAndPlan(const TiffFile& f, const Layout& l) {
    TIFF* tif = f.Handle();
    Chunking c;
    const std::size_t sampleBytes = l.bits / 8;
    c.pixelBytes = sampleBytes * l.samples;
    const bool separate = l.planar == PLANARCONFIG_SEPARATE && l.samples > 1;
    c.planes = separate ? l.samples : 1;
    c.planeSampleBytes = separate ? sampleBytes : c.pixelBytes;
    c.tiled = TIFFIsTiled(tif);

    std::uint64_t imageBytes = 0, rowBytes = 0;
    if (MulOverflows(l.width, c.pixelBytes, rowBytes) ||
        MulOverflows(rowBytes, l.height, imageBytes) ||
        imageBytes > std::numeric_limits<std::size_t>::max() / 2)
        f.Fail("the image size " + std::to_string(l.width) + " x " + std::to_string(l.height) +
               " is too large");

    if (c.tiled) {
        if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &c.chunkWidth) ||
            !TIFFGetField(tif, TIFFTAG_TILELENGTH, &c.chunkHeight) || c.chunkWidth == 0 ||
            c.chunkHeight == 0)
            f.Fail("the tile size is missing");
    } else {
        std::uint32_t rows = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
        c.chunkWidth = l.width;
        c.chunkHeight = rows == 0 || rows > l.height ? l.height : rows;
    }
    const std::uint64_t across = (std::uint64_t{l.width} + c.chunkWidth - 1) / c.chunkWidth;
    const std::uint64_t down = (std::uint64_t{l.height} + c.chunkHeight - 1) / c.chunkHeight;
    const std::uint64_t perPlane = across * down, count = perPlane * c.planes;
    std::uint64_t chunkRowBytes = 0, tileBytes = 0;
    if (count > std::numeric_limits<std::uint32_t>::max() ||
        MulOverflows(c.chunkWidth, c.planeSampleBytes, chunkRowBytes) ||
        MulOverflows(chunkRowBytes, c.chunkHeight, tileBytes) ||
        tileBytes > std::numeric_limits<std::size_t>::max() / 2)
        f.Fail("the strip or tile size is too large");
    c.across = static_cast<std::uint32_t>(across);
    c.chunksPerPlane = static_cast<std::uint32_t>(perPlane);
    c.chunkRowBytes = static_cast<std::size_t>(chunkRowBytes);

    const std::uint64_t stored = c.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (stored < count) f.Fail("the file lists fewer strips or tiles than the image needs");
    const std::uint64_t expansion = MaxExpansion(l.compression);
    std::uint64_t largest = 0, storedTotal = 0, claimedTotal = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        int err = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &err);
        const std::uint64_t bytes = err ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &err);
        if (err) f.Fail("the strip or tile table is damaged");
        const char* kind = c.tiled ? "tile " : "strip ";
        if (offset > f.FileSize() || bytes > f.FileSize() - offset)
            f.Fail(kind + std::to_string(i) +
                   " lies beyond the end of the file (the file is truncated)");
        // A tile is stored whole, also where it overhangs the image; a strip has its rows.
        const std::uint64_t inImage = c.Rows(i % c.chunksPerPlane, l.height) * chunkRowBytes;
        const std::uint64_t claimed = c.tiled ? tileBytes : inImage;
        std::uint64_t decodable = 0;
        if (MulOverflows(bytes, expansion, decodable))
            decodable = std::numeric_limits<std::uint64_t>::max();
        if (decodable < claimed)
            f.Fail("the file is too short for a " + std::to_string(l.width) + " x " +
                   std::to_string(l.height) + " image (" + kind + std::to_string(i) + " holds " +
                   std::to_string(bytes) + " bytes, too few for its " + std::to_string(claimed) +
                   " bytes of pixels; the file is truncated or damaged)");
        largest = std::max(largest, inImage);
        storedTotal = SaturatingAdd(storedTotal, bytes);
        claimedTotal = SaturatingAdd(claimedTotal, claimed);
    }
    // Chunks may overlap (libtiff fills a short offset table with the first chunk's place), so
    // the file as a whole must be able to hold the image too.
    std::uint64_t decodable = 0;
    if (MulOverflows(std::min(storedTotal, f.FileSize()), expansion, decodable))
        decodable = std::numeric_limits<std::uint64_t>::max();
    if (decodable < claimedTotal)
        f.Fail("the file is too short for a " + std::to_string(l.width) + " x " +
               std::to_string(l.height) + " image (" + std::to_string(f.FileSize()) +
               " bytes in all; the file is truncated or damaged)");
    // Strips of interleaved samples decode straight into the image.
    c.bufferBytes = !c.tiled && c.planes == 1 ? 0 : static_cast<std::size_t>(largest);
    return c;
}

// ---- Decoding -------------------------------------------------------------------------------

// Decodes the whole first page into `dst`, w * h pixels of c.pixelBytes each, samples
// interleaved, rows top to bottom.
void Decode(const TiffFile& f, const Layout& l, const Chunking& c, unsigned char* dst) {
    TIFF* tif = f.Handle();
    const std::size_t rowBytes = std::size_t{l.width} * c.pixelBytes;
    const bool direct = c.bufferBytes == 0;
    std::vector<unsigned char> chunk(c.bufferBytes);

    for (std::uint32_t p = 0; p < c.planes; ++p) {
        for (std::uint32_t k = 0; k < c.chunksPerPlane; ++k) {
            const std::uint32_t index = p * c.chunksPerPlane + k;
            const std::uint32_t x0 = (k % c.across) * c.chunkWidth;
            const std::uint32_t y0 = c.Top(k);
            const std::uint32_t rows = c.Rows(k, l.height);
            const std::uint32_t cols = std::min(c.chunkWidth, l.width - x0);
            // Only the rows inside the image: libtiff decodes a chunk from its start and stops
            // when the buffer is full.
            const tmsize_t want = static_cast<tmsize_t>(std::size_t{rows} * c.chunkRowBytes);
            if (direct) {
                if (TIFFReadEncodedStrip(tif, index, dst + y0 * rowBytes, want) != want)
                    f.Fail("strip " + std::to_string(index) + " cannot be decoded");
                continue;
            }
            const tmsize_t got = c.tiled ? TIFFReadEncodedTile(tif, index, chunk.data(), want)
                                         : TIFFReadEncodedStrip(tif, index, chunk.data(), want);
            if (got != want)
                f.Fail((c.tiled ? "tile " : "strip ") + std::to_string(index) +
                       " cannot be decoded");
            for (std::uint32_t r = 0; r < rows; ++r) {
                const unsigned char* src = chunk.data() + r * c.chunkRowBytes;
                unsigned char* out = dst + (y0 + r) * rowBytes + x0 * c.pixelBytes;
                if (c.planes == 1) {
                    std::memcpy(out, src, cols * c.pixelBytes);
                    continue;
                }
                out += p * c.planeSampleBytes;  // one sample of every pixel
                for (std::uint32_t x = 0; x < cols; ++x)
                    std::memcpy(out + x * c.pixelBytes, src + x * c.planeSampleBytes,
                                c.planeSampleBytes);
            }
        }
    }
}

// ---- Calibration ----------------------------------------------------------------------------

// The text of a private tag, which libtiff keeps as an anonymous field of ASCII, BYTE or
// UNDEFINED values; empty when absent.
std::string PrivateText(TIFF* tif, std::uint32_t tag) {
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    if (!field) return {};
    const TIFFDataType type = TIFFFieldDataType(field);
    if (type != TIFF_ASCII && type != TIFF_BYTE && type != TIFF_UNDEFINED && type != TIFF_SBYTE)
        return {};
    std::uint32_t count = 0;
    const char* data = nullptr;
    if (TIFFFieldPassCount(field)) {
        if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
            if (!TIFFGetField(tif, tag, &count, &data) || !data) return {};
        } else {
            std::uint16_t count16 = 0;
            if (!TIFFGetField(tif, tag, &count16, &data) || !data) return {};
            count = count16;
        }
    } else {
        if (!TIFFGetField(tif, tag, &data) || !data) return {};
        count = static_cast<std::uint32_t>(std::strlen(data));
    }
    return std::string(data, data + count);
}

CalibrationTags CollectCalibrationTags(TIFF* tif, const std::string& desc) {
    CalibrationTags t;
    t.description = desc;
    const auto positive = [&](ttag_t tag) -> std::optional<float> {
        float v = 0;
        if (TIFFGetField(tif, tag, &v) && std::isfinite(v) && v > 0) return v;
        return std::nullopt;
    };
    t.xResolution = positive(TIFFTAG_XRESOLUTION);
    if (t.xResolution) t.yResolution = positive(TIFFTAG_YRESOLUTION);
    if (std::uint16_t unit = 0; TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit))
        t.resolutionUnit = unit;
    t.feiMetadata = PrivateText(tif, feiMetadataTag);
    if (t.feiMetadata.empty()) t.feiMetadata = PrivateText(tif, feiMetadataTagOld);
    t.zeissMetadata = PrivateText(tif, zeissMetadataTag);
    return t;
}

// ---- Voxel types ----------------------------------------------------------------------------

template <class T>
struct Voxel;
template <>
struct Voxel<unsigned char> {
    static constexpr ImageType type = ImageType::Gray8;
};
template <>
struct Voxel<unsigned short> {
    static constexpr ImageType type = ImageType::Gray16;
};
template <>
struct Voxel<float> {
    static constexpr ImageType type = ImageType::GrayFloat;
};
template <>
struct Voxel<RGB_generic<unsigned char>> {
    static constexpr ImageType type = ImageType::RGB8;
};
// Binary images are stored as 8-bit 0 / 255.
template <>
struct Voxel<bool> {
    static constexpr ImageType type = ImageType::Gray8;
};

struct WriteFormat {
    std::uint16_t bits, samples, format, photometric;
};

WriteFormat FormatOf(ImageType t) {
    switch (t) {
        case ImageType::Gray8:
            return {8, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK};
        case ImageType::Gray16:
            return {16, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK};
        case ImageType::GrayFloat:
            return {32, 1, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_MINISBLACK};
        default:
            return {8, 3, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB};
    }
}

template <class U>
void Invert(U* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<U>(std::numeric_limits<U>::max() - v[i]);
}

}  // namespace

// ---- Public functions -----------------------------------------------------------------------

ImageType ReadImageType(const std::string& path) {
    TiffFile f(path, TiffFile::Mode::Read);
    return ReadLayout(f).type;
}

ImageFileInfo ReadImageInfo(const std::string& path) {
    TiffFile f(path, TiffFile::Mode::Read);
    ImageFileInfo info;
    info.type = ReadLayout(f).type;
    // libtiff stops at a loop or a damaged link; what it counted up to there is what it has.
    info.pages = std::max<std::uint32_t>(1, TIFFNumberOfDirectories(f.Handle()));
    return info;
}

Calibration ReadCalibration(const std::string& path) {
    TiffFile f(path, TiffFile::Mode::Read);
    std::string desc;
    if (char* text = nullptr; TIFFGetField(f.Handle(), TIFFTAG_IMAGEDESCRIPTION, &text) && text)
        desc = text;
    return ParseCalibration(CollectCalibrationTags(f.Handle(), desc));
}

template <class T>
void Image3d<T>::ReadImage(const std::string& path, WhiteIsZero whiteIsZero) {
    TiffFile f(path, TiffFile::Mode::Read);
    const Layout l = ReadLayout(f);
    constexpr ImageType wanted = Voxel<T>::type;
    if (l.type == ImageType::Unknown) f.Fail("unsupported pixel type: " + DescribeSamples(l));
    if (l.type != wanted)
        f.Fail(std::string("the file holds ") + TypeName(l.type) + " pixels, not " +
               TypeName(wanted) + (std::is_same_v<T, bool> ? " (binary)" : ""));
    if (l.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(f.Handle(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    const Chunking c = CheckAndPlan(f, l);

    Image3d<T> img;
    if constexpr (std::is_same_v<T, bool>) {
        std::vector<unsigned char> bytes(std::size_t{l.width} * l.height);
        Decode(f, l, c, bytes.data());
        if (l.minIsWhite && whiteIsZero == WhiteIsZero::Invert) Invert(bytes.data(), bytes.size());
        img.MakeRoom(l.width, l.height, 1);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != 0 && bytes[i] != 255)
                f.Fail("the file is not a binary image (value " + std::to_string(bytes[i]) + ")");
            img.SetVoxel(i, bytes[i] != 0);
        }
    } else {
        img.MakeRoom(l.width, l.height, 1);
        Decode(f, l, c, reinterpret_cast<unsigned char*>(img.GetFirstVoxelAddr()));
        if constexpr (std::is_integral_v<T>) {
            // Stored as "white is zero": give the values the brightness they are shown with.
            if (l.minIsWhite && whiteIsZero == WhiteIsZero::Invert)
                Invert(img.GetFirstVoxelAddr(), img.GetImageSize());
        }
    }

    std::string desc;
    if (char* text = nullptr; TIFFGetField(f.Handle(), TIFFTAG_IMAGEDESCRIPTION, &text) && text) {
        desc = text;
        img.SetDescription(descriptionKey, desc);
    }
    img.SetResolution(ParseCalibration(CollectCalibrationTags(f.Handle(), desc)).resolution);
    *this = std::move(img);
}

template <class T>
void Image3d<T>::SaveImage(const std::string& path, SaveTarget target) const {
    const WriteFormat w = FormatOf(Voxel<T>::type);
    const std::size_t pixelBytes = std::size_t{w.bits} / 8 * w.samples;
    const std::size_t rowBytes = GetWidth() * pixelBytes;
    // Classic TIFF addresses 4 GiB; larger images go into BigTIFF.
    const bool big = rowBytes * GetHeight() > (std::uint64_t{1} << 32) - (std::uint64_t{1} << 26);
    // Checked before the file is opened, so an existing file survives a refused write.
    const char* refusal = IsEmpty()         ? "the image is empty"
                          : GetDepth() != 1 ? "only images of depth 1 can be written"
                          : GetWidth() > std::numeric_limits<std::uint32_t>::max() ||
                                  GetHeight() > std::numeric_limits<std::uint32_t>::max()
                              ? "the image is too large for TIFF"
                              : nullptr;
    if (refusal) Throw(false, path, refusal, Messages{});
    TiffFile f(path, TiffFile::Mode::Write, big, target);
    TIFF* tif = f.Handle();

    // Strips of about 256 KiB: few enough to keep the tables small, small enough for readers.
    const std::uint32_t rowsPerStrip = static_cast<std::uint32_t>(std::clamp<std::size_t>(
        (std::size_t{1} << 18) / std::max<std::size_t>(rowBytes, 1), 1, GetHeight()));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(GetWidth()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(GetHeight()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, w.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, w.samples);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, w.format);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, w.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);

    std::string desc;
    if (const auto it = GetDescription().find(descriptionKey); it != GetDescription().end())
        desc = it->second;
    if (!desc.empty()) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, desc.c_str());
    const Resolution r = GetResolution();
    if (r.defined && std::isfinite(r.x) && std::isfinite(r.y) && r.x > 0 && r.y > 0) {
        // An ImageJ description states the unit of the resolution tags; keep the two in
        // agreement by writing the tags in that unit, as ImageJ does.
        if (const auto um = ImageJUnitMicrometres(desc)) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, double{TagForResolution(r.x, *um)});
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, double{TagForResolution(r.y, *um)});
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
        } else {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, double{TagForResolution(r.x, 1e4)});
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, double{TagForResolution(r.y, 1e4)});
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
        }
    }

    std::vector<unsigned char> scratch;
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    for (std::uint32_t s = 0; s < strips; ++s) {
        const std::size_t y0 = std::size_t{s} * rowsPerStrip;
        const std::size_t rows = std::min<std::size_t>(rowsPerStrip, GetHeight() - y0);
        const std::size_t n = rows * GetWidth();
        void* data = nullptr;
        if constexpr (std::is_same_v<T, bool>) {
            scratch.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                scratch[i] = GetVoxel(y0 * GetWidth() + i) ? 255 : 0;
            data = scratch.data();
        } else {
            // Uncompressed in native byte order: libtiff only reads the buffer.
            data = const_cast<T*>(GetFirstVoxelAddr() + y0 * GetWidth());
        }
        if (TIFFWriteEncodedStrip(tif, s, data, static_cast<tmsize_t>(n * pixelBytes)) < 0)
            f.FailWriting();
    }
    f.Commit();
}

#define TESK_TIFF_IO(T)                                      \
    template void Image3d<T>::ReadImage(const std::string&, WhiteIsZero); \
    template void Image3d<T>::SaveImage(const std::string&, SaveTarget) const;
TESK_TIFF_IO(unsigned char)
TESK_TIFF_IO(unsigned short)
TESK_TIFF_IO(float)
TESK_TIFF_IO(bool)
TESK_TIFF_IO(RGB_generic<unsigned char>)
#undef TESK_TIFF_IO

}  // namespace tesk
