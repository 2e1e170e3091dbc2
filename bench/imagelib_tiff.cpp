// TIFF writing and reading of 16-bit images (files in /tmp, so mostly the page cache): the
// cost of loading an input image and of saving a label image.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imagelib/tesk.h"

namespace {

// Builds an n x n test image from a linear congruential generator with a fixed seed, so every call
// with the same n gives the same pixels. The unsigned 32-bit arithmetic wraps on overflow, which
// the generator relies on.
tesk::Image3d<unsigned short> Noise(std::size_t n) {
    tesk::Image3d<unsigned short> img(n, n, 1);
    std::uint32_t s = 12345;
    for (unsigned short& v : img) {
        s = s * 1664525u + 1013904223u;
        // The shift keeps the upper bits, giving values from 0 to 4095; the low bits of such a
        // generator repeat with short periods.
        v = static_cast<unsigned short>(s >> 20);  // 12 significant bits, like a camera
    }
    img.SetResolution({672.0f, 672.0f, 1.0f, true});
    return img;
}

// The process id keeps concurrent runs apart, and name with n keeps the benchmarks of one run from
// sharing a file, as in "save1024" and "read1024".
std::string BenchFile(const char* name, std::size_t n) {
    return (std::filesystem::temp_directory_path() /
            ("velmora_bench_" + std::to_string(::getpid()) + "_" + name + std::to_string(n) +
             ".tif"))
        .string();
}

void BM_SaveImage16(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto img = Noise(n);
    const std::string path = BenchFile("save", n);
    for (auto _ : state) img.SaveImage(path);
    std::filesystem::remove(path);
    // Counts pixel bytes, not file size: n = 4096 gives 33,554,432 bytes per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n * n * 2));
}

void BM_ReadImage16(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::string path = BenchFile("read", n);
    // Written before the loop, so only the reading is timed.
    Noise(n).SaveImage(path);
    tesk::Image3d<unsigned short> img;
    for (auto _ : state) {
        img.ReadImage(path);
        benchmark::DoNotOptimize(img.GetFirstVoxelAddr());
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n * n * 2));
}

// Microscope software often writes LZW with the horizontal predictor; written here by libtiff.
void BM_ReadImage16Lzw(benchmark::State& state) {
    // 32 bits wide because TIFFSetField is variadic and libtiff takes the width and length as
    // 32-bit values; nothing converts a wider type.
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::string path = BenchFile("lzw", n);
    const auto src = Noise(n);
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) {
        state.SkipWithError("cannot write the LZW file");
        return;
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, n);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, n);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Must follow the compression tag, since the predictor tag exists only once the LZW codec is
    // set.
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<unsigned short> row(n);
    for (std::uint32_t y = 0; y < n; ++y) {
        // libtiff may apply the predictor in the caller's buffer, so each row is copied and src
        // stays unchanged.
        std::copy_n(src.GetFirstVoxelAddr() + std::size_t{y} * n, n, row.begin());
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    // Closing writes out the last strip and the directory, without which the file could not be
    // read below.
    TIFFClose(tif);
    tesk::Image3d<unsigned short> img;
    for (auto _ : state) {
        img.ReadImage(path);
        benchmark::DoNotOptimize(img.GetFirstVoxelAddr());
    }
    std::filesystem::remove(path);
    // The cast comes first, so the whole product is computed in 64 bits although n has only 32.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * n * n * 2);
}

BENCHMARK(BM_SaveImage16)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadImage16)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadImage16Lzw)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
