#include "imagelib/diffusion.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "diffusion_plain.h"
#include "imagelib/tesk.h"
#include "support/test_support.h"

namespace {

using tesk::Image3d;

constexpr unsigned short kDark = 20000, kBright = 45000;

// Two flat halves (dark where `bright` is false) with uniform noise of +-2000 grey values.
template <class Bright>
Image3d<unsigned short> NoisyStep(std::size_t w, std::size_t h, const Bright& bright) {
    const auto noise = MakeNoise16(w, h, 2024);
    Image3d<unsigned short> img(w, h, 1);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const int n = static_cast<int>(noise.GetVoxel(x, y, 0) % 4001) - 2000;
            img.SetVoxel(x, y, 0,
                         static_cast<unsigned short>((bright(x, y) ? kBright : kDark) + n));
        }
    return img;
}

Image3d<unsigned short> VerticalStep() {
    return NoisyStep(128, 64, [](std::size_t x, std::size_t) { return x >= 64; });
}

double Mean(const Image3d<unsigned short>& img) {
    double sum = 0;
    for (unsigned short v : img) sum += v;
    return sum / static_cast<double>(img.GetImageSize());
}

// Standard deviation and mean of the columns [x0, x1).
struct Stats {
    double mean, deviation;
};
Stats ColumnStats(const Image3d<unsigned short>& img, std::size_t x0, std::size_t x1) {
    double sum = 0, sum2 = 0, n = 0;
    for (std::size_t y = 0; y < img.GetHeight(); ++y)
        for (std::size_t x = x0; x < x1; ++x) {
            const double v = img.GetVoxel(x, y, 0);
            sum += v, sum2 += v * v, n += 1;
        }
    return {sum / n, std::sqrt(sum2 / n - (sum / n) * (sum / n))};
}

TEST(GrayEED_AOS, ZeroIterationsLeaveTheImageUnchanged) {
    auto img = MakeNoise16(31, 17, 5);
    const auto before = img;
    tesk::GrayEED_AOS(img, 2.0f, 0.01f, 0.5f, 0);
    EXPECT_TRUE(ImagesEqual(img, before));
}

struct FlatCase {
    std::string name;
    unsigned short value;
    float sigma, lambda;
    friend void PrintTo(const FlatCase& c, std::ostream* os) { *os << c.name; }
};

class FlatImage : public ::testing::TestWithParam<FlatCase> {};

TEST_P(FlatImage, StaysFlat) {
    const auto& c = GetParam();
    auto img = MakeFilled<unsigned short>(40, 23, c.value);
    tesk::GrayEED_AOS(img, c.sigma, c.lambda, 0.25f, 5);
    EXPECT_TRUE(ImagesEqual(img, MakeFilled<unsigned short>(40, 23, c.value)));
}

INSTANTIATE_TEST_SUITE_P(Values, FlatImage,
                         ::testing::Values(FlatCase{"black", 0, 5.0f, 0.005f},
                                           FlatCase{"white", 65535, 5.0f, 0.005f},
                                           FlatCase{"grey_no_smoothing", 12345, 0.0f, 0.01f},
                                           FlatCase{"grey_zero_contrast", 30001, 1.5f, 0.0f}),
                         [](const auto& info) { return info.param.name; });

TEST(GrayEED_AOS, KeepsTheMeanWithinRounding) {
    for (float lambda : {0.0f, 0.005f, 0.05f, 10.0f}) {
        auto img = NoisyStep(97, 61, [](std::size_t x, std::size_t y) { return x * 2 > y * 3; });
        const double before = Mean(img);
        tesk::GrayEED_AOS(img, 2.0f, lambda, 0.5f, 10);
        EXPECT_NEAR(Mean(img), before, 0.5) << "lambda " << lambda;
    }
}

TEST(GrayEED_AOS, SmoothsNoiseAndKeepsAStepEdge) {
    auto eed = VerticalStep();
    auto linear = eed;  // a huge lambda makes g = 1 everywhere: plain linear diffusion
    const Stats noisy = ColumnStats(eed, 0, 50);
    tesk::GrayEED_AOS(eed, 2.0f, 0.01f, 0.5f, 20);
    tesk::GrayEED_AOS(linear, 2.0f, 10.0f, 0.5f, 20);

    // Noise in the flat parts drops.
    EXPECT_LT(ColumnStats(eed, 0, 50).deviation, noisy.deviation / 5);
    EXPECT_LT(ColumnStats(eed, 78, 128).deviation, noisy.deviation / 5);
    // The edge keeps its contrast right next to it; linear diffusion blurs it.
    const double eedJump = ColumnStats(eed, 64, 65).mean - ColumnStats(eed, 62, 63).mean;
    const double linearJump = ColumnStats(linear, 64, 65).mean - ColumnStats(linear, 62, 63).mean;
    EXPECT_GT(eedJump, 0.9 * (kBright - kDark));
    EXPECT_LT(linearJump, 0.5 * (kBright - kDark));
}

TEST(GrayEED_AOS, KeepsADiagonalEdge) {
    // Needs the off-diagonal terms of the tensor: without them a 45-degree edge diffuses across
    // itself at half the rate of a flat region, almost as linear diffusion does.
    const auto input = NoisyStep(96, 96, [](std::size_t x, std::size_t y) { return x > y; });
    auto jumpAcross = [](const Image3d<unsigned short>& img) {
        double dark = 0, bright = 0;
        for (std::size_t y = 20; y < 76; ++y) {
            dark += img.GetVoxel(y - 2, y, 0);  // two pixels left of the edge
            bright += img.GetVoxel(y + 2, y, 0);
        }
        return (bright - dark) / 56;
    };
    auto eed = input, linear = input;
    tesk::GrayEED_AOS(eed, 2.0f, 0.01f, 0.5f, 20);
    tesk::GrayEED_AOS(linear, 2.0f, 10.0f, 0.5f, 20);
    EXPECT_GT(jumpAcross(eed), 0.75 * (kBright - kDark));
    EXPECT_LT(jumpAcross(linear), 0.4 * (kBright - kDark));
}

TEST(GrayEED_AOS, SameResultWithAnyNumberOfThreads) {
    const auto input = NoisyStep(150, 90, [](std::size_t x, std::size_t y) { return x + y > 120; });
    auto single = input, many = input;
    {
        const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        tesk::GrayEED_AOS(single, 3.0f, 0.005f, 0.05f, 4);
    }
    {
        const tbb::global_control eight(tbb::global_control::max_allowed_parallelism, 8);
        tesk::GrayEED_AOS(many, 3.0f, 0.005f, 0.05f, 4);
    }
    EXPECT_TRUE(ImagesEqual(single, many));
}

TEST(GrayEED_AOS, TinyAndEmptyImages) {
    for (auto [w, h] : {std::pair<std::size_t, std::size_t>{1, 1}, {1, 9}, {9, 1}, {2, 2}}) {
        auto img = MakeRamp16(w, h, 3000);
        const double before = Mean(img);
        tesk::GrayEED_AOS(img, 5.0f, 0.005f, 0.05f, 3);  // kernel far wider than the image
        EXPECT_NEAR(Mean(img), before, 0.5) << w << " x " << h;
    }
    Image3d<unsigned short> empty;
    tesk::GrayEED_AOS(empty, 5.0f, 0.005f, 0.05f, 3);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(GrayEED_AOS, RejectsNegativeOrNonFiniteParameters) {
    auto img = MakeNoise16(8, 8, 1);
    EXPECT_THROW(tesk::GrayEED_AOS(img, -1.0f, 0.005f, 0.05f, 1), tesk::LibException);
    EXPECT_THROW(tesk::GrayEED_AOS(img, 1.0f, -0.1f, 0.05f, 1), tesk::LibException);
    EXPECT_THROW(tesk::GrayEED_AOS(img, 1.0f, 0.005f, std::nanf(""), 1), tesk::LibException);
}

// The optimised diffusion against the plain one, compared bit for bit on the double-precision
// plane (before the rounding to 16 bits could hide a difference in the last places).
enum class Content { noise, smooth, step, blocks };

struct PlaneCase {
    std::string name;
    std::size_t w, h;
    float sigma, lambda, tau;
    std::uint64_t iterations;
    Content content;
    std::uint32_t seed;
    friend void PrintTo(const PlaneCase& c, std::ostream* os) { *os << c.name; }
};

// Values in [0, 1]: independent noise; a faint smooth pattern with faint noise (gradients so
// small that the diffusivity is 1); a noisy diagonal step; flat blocks (no gradient at all).
std::vector<double> PlaneContent(const PlaneCase& c) {
    const auto noise = MakeNoise16(c.w, c.h, c.seed);
    std::vector<double> u(c.w * c.h);
    for (std::size_t y = 0; y < c.h; ++y)
        for (std::size_t x = 0; x < c.w; ++x) {
            const double r = noise.GetVoxel(x, y, 0) / 65535.0;
            double& v = u[x + y * c.w];
            switch (c.content) {
                case Content::noise:
                    v = r;
                    break;
                case Content::smooth:
                    v = 0.5 + 0.01 * std::sin(x / 7.0) * std::cos(y / 5.0) + 0.0005 * r;
                    break;
                case Content::step:
                    v = (x + 2 * y > c.w ? 0.7 : 0.3) + 0.05 * (r - 0.5);
                    break;
                case Content::blocks:
                    v = ((x / 9 + y / 7) % 3) / 2.0;
                    break;
            }
        }
    return u;
}

// The wide lanes exist wherever GCC builds for x86-64 and the processor has them: a build
// switch that once read an undefined macro left every width at 16 bytes, and the comparisons
// below, which fall back silently, all passed.
TEST(DiffusePlaneLanes, AreTheWidestTheProcessorOffers) {
    int avx2 = 16, widest = 16;
#if defined(__x86_64__) && !defined(__clang__)
    if (__builtin_cpu_supports("avx2")) avx2 = widest = 32;
    if (__builtin_cpu_supports("avx512f")) widest = 64;
#endif
    EXPECT_EQ(tesk::detail::LaneBytesOf(tesk::detail::VectorWidth::widest), widest);
    EXPECT_EQ(tesk::detail::LaneBytesOf(tesk::detail::VectorWidth::avx2), avx2);
    EXPECT_EQ(tesk::detail::LaneBytesOf(tesk::detail::VectorWidth::sse2), 16);
    EXPECT_EQ(tesk::detail::LaneBytesOf(tesk::detail::VectorWidth::portable64), 64);
}

// How many values differ in their bits, and the index of the first (size when none does).
struct BitDifference {
    std::size_t count, first;
};
template <class T>
BitDifference DifferingBits(const std::vector<T>& a, const std::vector<T>& b) {
    BitDifference d{0, a.size()};
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0 && d.count++ == 0) d.first = i;
    return d;
}

// Each case in the widest lanes the processor offers, in at most 32-byte lanes, in 16-byte lanes
// (a width the processor lacks falls back to the next one) and with the smoothing in the 64-byte
// lanes of AVX-512 built for any processor, so that their blocks run here too. Each on one
// thread and on all: the column solves take bands of 512 columns on one thread and narrower
// ones where there are more.
class DiffusePlane
    : public ::testing::TestWithParam<std::tuple<PlaneCase, tesk::detail::VectorWidth>> {};

TEST_P(DiffusePlane, MatchesThePlainVersionBitForBit) {
    const auto& [c, width] = GetParam();
    std::vector<double> plain = PlaneContent(c);
    const std::vector<double> input = plain;
    plain_diffusion::DiffusePlane(plain, c.w, c.h, c.sigma, c.lambda, c.tau, c.iterations);
    for (const bool oneThread : {true, false}) {
        std::vector<double> fast = input;
        {
            std::optional<tbb::global_control> one;
            if (oneThread) one.emplace(tbb::global_control::max_allowed_parallelism, 1);
            tesk::detail::DiffusePlane(fast.data(), c.w, c.h, c.sigma, c.lambda, c.tau,
                                       c.iterations, width);
        }
        const auto [differing, first] = DifferingBits(fast, plain);
        EXPECT_EQ(differing, 0u) << (oneThread ? "one thread" : "all threads") << ": first at x "
                                 << first % c.w << ", y " << first / c.w << ": "
                                 << (first < fast.size() ? fast[first] - plain[first] : 0.0);
    }
}

// The widths both comparisons run each case in.
const auto kEveryWidth =
    ::testing::Values(tesk::detail::VectorWidth::widest, tesk::detail::VectorWidth::avx2,
                      tesk::detail::VectorWidth::sse2, tesk::detail::VectorWidth::portable64);

std::string WidthSuffix(tesk::detail::VectorWidth width) {
    switch (width) {
        case tesk::detail::VectorWidth::widest:
            return "_widest";
        case tesk::detail::VectorWidth::avx2:
            return "_avx2";
        case tesk::detail::VectorWidth::portable64:
            return "_portable64";
        case tesk::detail::VectorWidth::sse2:
            break;
    }
    return "_sse2";
}

// A case's name with its width: the test names of both comparisons.
const auto kCaseName = [](const auto& info) {
    return std::get<0>(info.param).name + WidthSuffix(std::get<1>(info.param));
};

// Sizes around the groups of rows solved together (8) and the vector widths (2, 4, 8 and 16
// lanes, row blocks of 32, 64 and 256 floats), columns in two whole bands of 512 and a narrow
// rest (on one thread), lines of one pixel, and parameters from no smoothing to the detection's
// at twice its resolution.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiffusePlane,
    ::testing::Combine(::testing::Values(
        PlaneCase{"noise_37x23", 37, 23, 2.0f, 0.005f, 0.05f, 3, Content::noise, 1},
        PlaneCase{"step_130x67", 130, 67, 3.0f, 0.005f, 0.05f, 4, Content::step, 2},
        PlaneCase{"smooth_200x150", 200, 150, 5.0f, 0.005f, 0.05f, 4, Content::smooth, 3},
        PlaneCase{"blocks_no_smoothing", 64, 40, 0.0f, 0.01f, 0.25f, 3, Content::blocks, 4},
        PlaneCase{"blocks_smoothed", 72, 56, 1.5f, 0.01f, 0.05f, 3, Content::blocks, 5},
        PlaneCase{"zero_contrast", 41, 33, 2.0f, 0.0f, 0.05f, 3, Content::step, 6},
        PlaneCase{"huge_contrast", 41, 33, 2.0f, 10.0f, 0.5f, 3, Content::noise, 7},
        PlaneCase{"large_step", 45, 29, 2.0f, 0.01f, 0.5f, 5, Content::step, 8},
        PlaneCase{"one_row", 57, 1, 2.0f, 0.005f, 0.05f, 3, Content::noise, 9},
        PlaneCase{"one_column", 1, 45, 2.0f, 0.005f, 0.05f, 3, Content::noise, 10},
        PlaneCase{"narrow_3x17", 3, 17, 1.0f, 0.005f, 0.05f, 3, Content::noise, 11},
        PlaneCase{"two_by_two", 2, 2, 1.0f, 0.005f, 0.05f, 3, Content::noise, 12},
        PlaneCase{"detection_like_256", 256, 256, 10.0f, 0.005f, 0.05f, 3, Content::step, 13},
        PlaneCase{"rows_around_16_wide_71", 71, 33, 2.0f, 0.005f, 0.05f, 3, Content::step, 14},
        PlaneCase{"column_bands_1030x21", 1030, 21, 2.0f, 0.005f, 0.05f, 2, Content::step, 15}),
                       kEveryWidth),
    kCaseName);

// The smoothing on its own against the plain one. Rows are summed in blocks of four outputs a
// vector apart, which needs three vectors of taps (12, 24 or 48 with 16-, 32- or 64-byte lanes)
// and a row of a block (32, 64 or 256 floats; a longer row ends in a block that overlaps the
// last); columns four rows at a time, which needs three taps, in blocks of 8, 16 or 64 floats.
// The cases sit on both sides of those sizes, down to a single row or column and a kernel many
// times the plane's height.
struct SmoothCase {
    std::string name;
    std::size_t w, h;
    float sigma;  // taps: 2 ceil(3 sigma) + 1
    friend void PrintTo(const SmoothCase& c, std::ostream* os) { *os << c.name; }
};

class SmoothPlane
    : public ::testing::TestWithParam<std::tuple<SmoothCase, tesk::detail::VectorWidth>> {};

TEST_P(SmoothPlane, MatchesThePlainSmoothingBitForBit) {
    const auto& [c, width] = GetParam();
    const PlaneCase content{c.name, c.w, c.h, c.sigma, 0.0f, 0.0f, 0, Content::noise, 21};
    const std::vector<double> u = PlaneContent(content);
    std::vector<float> fast(c.w * c.h, -1.0f), tmp(c.w * c.h), plain(c.w * c.h);
    tesk::detail::SmoothPlane(u.data(), c.w, c.h, c.sigma, fast.data(), width);
    plain_diffusion::Smooth({c.w, c.h}, u, plain_diffusion::GaussianKernel(c.sigma), tmp, plain);
    const auto [differing, first] = DifferingBits(fast, plain);
    EXPECT_EQ(differing, 0u) << "first at x " << first % c.w << ", y " << first / c.w;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmoothPlane,
    ::testing::Combine(::testing::Values(SmoothCase{"taps3_40x9", 40, 9, 0.3f},
                                         SmoothCase{"taps11_65x33", 65, 33, 1.5f},
                                         SmoothCase{"taps13_64x17", 64, 17, 2.0f},
                                         SmoothCase{"taps25_63x21", 63, 21, 3.9f},
                                         SmoothCase{"taps25_64x22", 64, 22, 3.9f},
                                         SmoothCase{"taps25_129x5", 129, 5, 3.9f},
                                         SmoothCase{"taps49_257x19", 257, 19, 7.9f},
                                         SmoothCase{"taps61_15x70", 15, 70, 10.0f},
                                         SmoothCase{"taps293_687x37", 687, 37, 48.4f},
                                         SmoothCase{"one_row", 300, 1, 5.0f},
                                         SmoothCase{"one_column", 1, 300, 5.0f}),
                       kEveryWidth),
    kCaseName);

}  // namespace
