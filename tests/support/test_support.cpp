/*
 * Builds the scratch folder and the synthetic images used by the tests. The folder exists from
 * construction to destruction of its TempDir, while the images are computed from their arguments
 * alone, so equal arguments give equal pixels.
 */
#include "support/test_support.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

TempDir::TempDir() {
    // Process id plus a counter keeps parallel test processes (ctest -j) apart; mkdtemp makes
    // the final name unique even against leftovers of a crashed run.
    static std::atomic<unsigned> counter{0};
    std::string pattern = "/tmp/velmora_test_" + std::to_string(::getpid()) + "_" +
                          std::to_string(counter++) + "_XXXXXX";
    // mkdtemp replaces the six X characters in the string's own buffer, so the path may be stored
    // only after it succeeds. If it fails, the constructor throws and no destructor runs.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "cannot create " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code, a failed removal is not reported by an exception, which would end the
    // process if it left a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const { return (path_ / name).string(); }

namespace {
bool InDisc(std::size_t x, std::size_t y, double cx, double cy, double r) {
    // Converting before subtracting avoids unsigned wrap-around to the left of or above the
    // centre. A radius of 0 on a whole-numbered centre still yields one pixel.
    const double dx = static_cast<double>(x) - cx, dy = static_cast<double>(y) - cy;
    return dx * dx + dy * dy <= r * r;
}
}  // namespace

tesk::Image3d<unsigned short> MakeDisc(std::size_t w, std::size_t h, double cx, double cy, double r,
                                       unsigned short value, unsigned short background) {
    tesk::Image3d<unsigned short> img(w, h, 1);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            img.SetVoxel(x, y, 0, InDisc(x, y, cx, cy, r) ? value : background);
    return img;
}

tesk::Image3d<bool> MakeDiscMask(std::size_t w, std::size_t h, double cx, double cy, double r) {
    tesk::Image3d<bool> img(w, h, 1);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) img.SetVoxel(x, y, 0, InDisc(x, y, cx, cy, r));
    return img;
}

tesk::Image3d<unsigned short> MakeRamp16(std::size_t w, std::size_t h, unsigned step) {
    tesk::Image3d<unsigned short> img(w, h, 1);
    for (std::size_t i = 0; i < img.GetImageSize(); ++i)
        img.SetVoxel(i, static_cast<unsigned short>((i * step) & 0xFFFFu));
    return img;
}

tesk::Image3d<unsigned short> MakeNoise16(std::size_t w, std::size_t h, std::uint32_t seed) {
    // xorshift32: fixed sequence on every platform, unlike the std distributions.
    std::uint32_t s = seed ? seed : 0x9E3779B9u;
    tesk::Image3d<unsigned short> img(w, h, 1);
    // A zero state would stay zero through all three steps, which is why a zero seed was replaced
    // above.
    for (unsigned short& v : img) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        v = static_cast<unsigned short>(s >> 16);
    }
    return img;
}
