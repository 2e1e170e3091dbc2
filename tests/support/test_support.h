// Shared helpers for the unit tests (global namespace, so tests call them unqualified): image
// comparison with a readable failure, a scratch folder that cleans up after itself, and small
// synthetic images.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

#include "imagelib/image3d.h"

namespace tesk {
// Lets GoogleTest print RGB voxels in failure messages.
template <class T>
void PrintTo(const RGB_generic<T>& c, std::ostream* os) {
    *os << "(" << +c.r << ", " << +c.g << ", " << +c.b << ")";
}
}  // namespace tesk

namespace testsupport_detail {
template <class T>
void PrintVoxel(std::ostream& os, const T& v) {
    if constexpr (std::is_same_v<T, tesk::RGB_generic<unsigned char>>)
        tesk::PrintTo(v, &os);
    else if constexpr (std::is_integral_v<T>)
        os << +v;
    else
        os << v;
}
}  // namespace testsupport_detail

// Success when both images have the same size and the same voxels (exact comparison, also for
// float). A failure names the size mismatch or the first differing voxel as (x, y, z) with both
// values and the number of differing voxels.
template <class T>
::testing::AssertionResult ImagesEqual(const tesk::Image3d<T>& a, const tesk::Image3d<T>& b) {
    if (a.GetSize() != b.GetSize()) {
        return ::testing::AssertionFailure()
               << "size differs: " << a.GetWidth() << " x " << a.GetHeight() << " x "
               << a.GetDepth() << " versus " << b.GetWidth() << " x " << b.GetHeight() << " x "
               << b.GetDepth();
    }
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < a.GetImageSize(); ++i) {
        if (!(a.GetVoxel(i) == b.GetVoxel(i))) {
            if (differing++ == 0) first = i;
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    const auto p = a.GetPos(first);
    std::ostringstream os;
    os << differing << " voxel(s) differ; first at (" << p.x << ", " << p.y << ", " << p.z << "): ";
    testsupport_detail::PrintVoxel(os, a.GetVoxel(first));
    os << " versus ";
    testsupport_detail::PrintVoxel(os, b.GetVoxel(first));
    return ::testing::AssertionFailure() << os.str();
}

// A fresh, uniquely named folder under /tmp, removed with its contents on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Full path of `name` inside the folder, as a UTF-8 string.
    std::string File(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

// GoogleTest fixture owning a TempDir: tests call File("name.tif").
class TempDirTest : public ::testing::Test {
  protected:
    std::string File(const std::string& name) const { return dir_.File(name); }
    const std::filesystem::path& DirPath() const { return dir_.Path(); }

  private:
    TempDir dir_;
};

// w x h x 1 image, every voxel `background`, except the digital disc
// (x - cx)^2 + (y - cy)^2 <= r^2, which holds `value`.
tesk::Image3d<unsigned short> MakeDisc(std::size_t w, std::size_t h, double cx, double cy, double r,
                                       unsigned short value = 1, unsigned short background = 0);

// The same disc as a binary image (true inside).
tesk::Image3d<bool> MakeDiscMask(std::size_t w, std::size_t h, double cx, double cy, double r);

// w x h x 1 image whose voxel (x, y) is (x + y * w) * step modulo 65536: every voxel differs
// from its neighbours, so transposed or shifted rows show up.
tesk::Image3d<unsigned short> MakeRamp16(std::size_t w, std::size_t h, unsigned step = 1);

// Filled w x h x 1 image of one value.
template <class T>
tesk::Image3d<T> MakeFilled(std::size_t w, std::size_t h, T value) {
    tesk::Image3d<T> img(w, h, 1);
    for (T& v : img) v = value;
    return img;
}

// Deterministic pseudo-random 16-bit image (fixed seed, same on every platform).
tesk::Image3d<unsigned short> MakeNoise16(std::size_t w, std::size_t h, std::uint32_t seed);
