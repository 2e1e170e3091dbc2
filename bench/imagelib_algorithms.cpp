// The image library's heavy operations at the sizes the program meets: edge-enhancing diffusion
// as the preprocessing runs it, the seeded watershed and the background erosion of the
// segmentation, and the labelling of a label image.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "imagelib/tesk.h"

namespace {

using tesk::Image3d;

constexpr int kSpacing = 128;  // distance between the synthetic vesicles, in pixels
constexpr double kRadius = 40;

// Distance from (x, y) to the nearest vesicle centre of a square grid.
double GridDistance(std::size_t x, std::size_t y) {
    const double dx = std::fmod(static_cast<double>(x), kSpacing) - kSpacing / 2.0;
    const double dy = std::fmod(static_cast<double>(y), kSpacing) - kSpacing / 2.0;
    return std::hypot(dx, dy);
}

// Bright vesicles with a dark rim on a mid-grey background, plus camera-like noise.
Image3d<unsigned short> Micrograph(std::size_t n) {
    Image3d<unsigned short> img(n, n, 1);
    std::uint32_t s = 987654321u;
    for (std::size_t y = 0; y < n; ++y)
        for (std::size_t x = 0; x < n; ++x) {
            s = s * 1664525u + 1013904223u;
            const double d = GridDistance(x, y);
            const double base = d < kRadius - 3 ? 40000 : d < kRadius + 3 ? 15000 : 30000;
            img.SetVoxel(x, y, 0, static_cast<unsigned short>(base + (s >> 21)));
        }
    return img;
}

// One small seed per vesicle, numbered 1, 2, ...; `border` marks the image frame too.
Image3d<unsigned short> Seeds(std::size_t n, bool border) {
    Image3d<unsigned short> seeds(n, n, 1);
    unsigned short next = 1;
    for (std::size_t cy = kSpacing / 2; cy < n; cy += kSpacing)
        for (std::size_t cx = kSpacing / 2; cx < n; cx += kSpacing, ++next)
            for (std::size_t y = cy - 5; y <= cy + 5; ++y)
                for (std::size_t x = cx - 5; x <= cx + 5; ++x) seeds.SetVoxel(x, y, 0, next);
    if (border)
        for (std::size_t i = 0; i < seeds.GetImageSize(); ++i)
            if (seeds.OnBorder(i)) seeds.SetVoxel(i, 20000);
    return seeds;
}

// The diffusion of an n x n micrograph (state.range(0)) with the given sigma, 20 iterations.
void TimeDiffusion(benchmark::State& state, float sigma) {
    const auto input = Micrograph(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto img = input;
        state.ResumeTiming();
        tesk::GrayEED_AOS(img, sigma, 0.005f, 0.05f, 20);
        benchmark::DoNotOptimize(img.GetFirstVoxelAddr());
    }
}

// The preprocessing's call at the reference resolution.
void BM_GrayEED_AOS(benchmark::State& state) { TimeDiffusion(state, 5.0f); }

// The same call with the wider smoothing of finer pixel sizes (sigma state.range(1)): sigma 12
// at 1600 px/um (73 taps), 48 at the finest of the real images (293 taps), where the smoothing
// is most of the preprocessing.
void BM_GrayEED_AOS_Sigma(benchmark::State& state) {
    TimeDiffusion(state, static_cast<float>(state.range(1)));
}

void BM_WatershedBeucher(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    // state.range(1) != 0 adds a little noise, so that nearly all levels differ, as on the
    // gradient of a real micrograph; without it the symmetric grid gives many equal levels.
    std::uint32_t s = 12345u;
    const double noise = state.range(1) != 0 ? 1e-3 / 4294967296.0 : 0.0;
    Image3d<float> relief(n, n, 1);
    for (std::size_t y = 0; y < n; ++y)
        for (std::size_t x = 0; x < n; ++x) {  // high on the vesicles' rims
            s = s * 1664525u + 1013904223u;
            const double rim = 1.0 / (1.0 + std::abs(GridDistance(x, y) - kRadius));
            relief.SetVoxel(x, y, 0, static_cast<float>(rim + noise * s));
        }
    const auto markers = Seeds(n, true);
    Image3d<unsigned short> out;
    for (auto _ : state) {
        tesk::WatershedBeucher(relief, markers, out, tesk::nb2D_8);
        benchmark::DoNotOptimize(out.GetFirstVoxelAddr());
    }
}

void BM_ErosionO_Radius100(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Image3d<bool> background;
    tesk::Threshold(Seeds(n, false), background, 0, 0);
    Image3d<bool> out;
    for (auto _ : state) {
        tesk::ErosionO(background, out, 100);
        benchmark::DoNotOptimize(out.GetFirstVoxelAddr());
    }
}

void BM_CreateForegroundRegionsFF(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    // Vesicle discs labelled in three classes, so that equal-valued neighbours also occur.
    Image3d<unsigned short> labels(n, n, 1);
    for (std::size_t y = 0; y < n; ++y)
        for (std::size_t x = 0; x < n; ++x)
            if (GridDistance(x, y) < kRadius)
                labels.SetVoxel(x, y, 0, 1 + (x / kSpacing + y / kSpacing) % 3);
    tesk::LabeledImage3d<unsigned short, unsigned short> out;
    for (auto _ : state) {
        tesk::CreateForegroundRegionsFF(labels, out, tesk::nb2D_8);
        benchmark::DoNotOptimize(out.GetFirstVoxelAddr());
    }
}

// Vesicle discs, each with its own label, on a zero background: the label image that the
// canvas' component repaint works on.
Image3d<unsigned short> DiscLabels(std::size_t n) {
    Image3d<unsigned short> labels(n, n, 1);
    for (std::size_t y = 0; y < n; ++y)
        for (std::size_t x = 0; x < n; ++x)
            if (GridDistance(x, y) < kRadius)
                labels.SetVoxel(x, y, 0, 1 + x / kSpacing + (y / kSpacing) * (n / kSpacing));
    return labels;
}

// Repaints the component under (x, y) back and forth between its own label and a free one, so
// that every iteration fills the same region without a copy of the image.
void RepaintBackAndForth(benchmark::State& state, std::size_t x, std::size_t y) {
    auto labels = DiscLabels(static_cast<std::size_t>(state.range(0)));
    const unsigned short own = labels.GetVoxel(x, y, 0), other = 65000;
    bool painted = false;
    for (auto _ : state) {
        tesk::FloodFill(labels, painted ? own : other, x, y, 0, tesk::nb2D_8);
        painted = !painted;
        benchmark::DoNotOptimize(labels.GetFirstVoxelAddr());
    }
}

// The background around all the discs: most of the image.
void BM_FloodFill_Background(benchmark::State& state) { RepaintBackAndForth(state, 0, 0); }

// One disc of about 5000 pixels.
void BM_FloodFill_SmallObject(benchmark::State& state) {
    RepaintBackAndForth(state, kSpacing / 2, kSpacing / 2);
}

// A closed polygonal outline of the given radius at the centre of a 4096 x 4096 mask, as the
// contour fill draws it.
void BM_Fillhole(benchmark::State& state) {
    constexpr std::size_t n = 4096;
    const double radius = static_cast<double>(state.range(0));
    Image3d<unsigned short> mask(n, n, 1);
    constexpr int corners = 360;
    auto corner = [&](int k) {
        const double a = 2 * M_PI * k / corners;
        return tesk::Vector3d<long>{std::lround(n / 2.0 + radius * std::cos(a)),
                                    std::lround(n / 2.0 + radius * std::sin(a)), 0};
    };
    for (int k = 0; k < corners; ++k) tesk::DrawLineBres(mask, corner(k), corner(k + 1), 65535);
    Image3d<unsigned short> filled;
    for (auto _ : state) {
        tesk::Fillhole(mask, filled);
        benchmark::DoNotOptimize(filled.GetFirstVoxelAddr());
    }
}

}  // namespace

BENCHMARK(BM_GrayEED_AOS)
    ->Arg(512)->Arg(1024)->Arg(1500)->Arg(2048)->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_GrayEED_AOS_Sigma)
    ->Args({1024, 12})
    ->Args({687, 48})
    ->ArgNames({"n", "sigma"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WatershedBeucher)
    ->ArgsProduct({{1024, 2048, 4096}, {0, 1}})
    ->ArgNames({"n", "noisy"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ErosionO_Radius100)
    ->Arg(1024)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CreateForegroundRegionsFF)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodFill_Background)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodFill_SmallObject)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fillhole)->Arg(2000)->Arg(40)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
