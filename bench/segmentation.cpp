// Speed of the seeded segmentation, the quantitative table and the label overlay that the canvas
// paints on every repaint.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/overlay.h"
#include "data/quantitative.h"
#include "segmentation/segment_exosomes.h"

namespace {

const tesk::Resolution kResolution672{672.0f, 672.0f, 1.0f, true};

// The three images share one size, and a vesicle has the same number in seeds and labels, so each
// seed disc lies inside the region it should grow into.
struct Scene {
    tesk::Image3d<float> image;
    tesk::Image3d<unsigned short> seeds;   // small discs at the vesicle centres
    tesk::Image3d<unsigned short> labels;  // the vesicles themselves, one label each
};

// Dark vesicles of radius 20 to 44 px on a grid, with a little deterministic texture, at the
// reference resolution (about 1.5 nm per pixel).
Scene MakeScene(std::size_t size) {
    Scene s{tesk::Image3d<float>(size, size, 1), tesk::Image3d<unsigned short>(size, size, 1),
            tesk::Image3d<unsigned short>(size, size, 1)};
    // The fixed start value gives the same texture on every run. The top four bits of the state
    // add 0 to 15, so the background stays at 200 to 215, far above the 40 of the vesicles.
    std::uint32_t rng = 12345;
    for (float& v : s.image) {
        rng = rng * 1664525u + 1013904223u;
        v = 200.0f + float(rng >> 28);
    }
    unsigned short label = 1;
    // Centres are 110 px apart and more than 44 px, the largest radius, from the edges, so discs
    // neither overlap (44 + 44 < 110) nor leave the image. Size 1024 gives centres 60 to 940, 9
    // per side and 81 labels; 4096 gives 37 per side and 1369, which fits unsigned short.
    for (std::size_t cy = 60; cy + 60 < size; cy += 110)
        for (std::size_t cx = 60; cx + 60 < size; cx += 110, ++label) {
            const long r = 20 + long(label % 25);
            for (long dy = -r; dy <= r; ++dy)
                for (long dx = -r; dx <= r; ++dx) {
                    if (dx * dx + dy * dy > r * r) continue;
                    // A negative offset turns into a huge unsigned value, but the sum wraps back
                    // to the right coordinate because the centre is larger than the radius.
                    const std::size_t x = cx + dx, y = cy + dy;
                    s.image.SetVoxel(x, y, 0, 40.0f);
                    s.labels.SetVoxel(x, y, 0, label);
                    if (dx * dx + dy * dy <= 25) s.seeds.SetVoxel(x, y, 0, label);
                }
        }
    s.image.SetResolution(kResolution672);
    s.seeds.SetResolution(kResolution672);
    s.labels.SetResolution(kResolution672);
    return s;
}

// Built on the first call and then shared, hence const. The benchmarks fetch it before their
// loops, so building it is not timed.
const Scene& Large() {
    static const Scene scene = MakeScene(4096);
    return scene;
}

void BM_SegmentExosomes(benchmark::State& state) {
    const Scene scene = MakeScene(std::size_t(state.range(0)));
    for (auto _ : state) {
        // The call works on labels in place, so every pass starts again from the bare seeds; this
        // copy is part of the measured time.
        auto labels = scene.seeds;
        Velmora::SegmentExosomes(scene.image, labels, 672.0f, 0.03f);
        benchmark::DoNotOptimize(labels.GetFirstVoxelAddr());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_SegmentExosomes)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_QuantitativeTable(benchmark::State& state) {
    const Scene& scene = Large();
    const std::vector<std::string> names = {"/data/cell.tif"};
    const std::vector<tesk::Image3d<unsigned short>> labels = {scene.labels};
    for (auto _ : state) benchmark::DoNotOptimize(Velmora::BuildQuantitativeTable(names, labels));
}
BENCHMARK(BM_QuantitativeTable)->Unit(benchmark::kMillisecond);

// One repaint of a full-HD window over a 4096 x 4096 image at scale 1: the visible part plus
// the two-pixel margin.
void BM_PaintLabelOverlayVisible(benchmark::State& state) {
    const Scene& scene = Large();
    // The rectangle ends at 2922 x 2582, inside the 4096 px image, so no part of it is clipped.
    const int w = 1920 + 2, h = 1080 + 2, x0 = 1000, y0 = 1500;
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    const bool contours = state.range(0) != 0;
    for (auto _ : state) {
        Velmora::PaintLabelOverlay(scene.labels, x0, y0, x0 + w, y0 + h, contours, rgb.data(),
                                   std::size_t(w) * 3);
        // Makes the compiler treat the pixels as read, so the painting cannot be dropped as unused
        // work.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * h);
    state.SetLabel(contours ? "contours" : "filled");
}
BENCHMARK(BM_PaintLabelOverlayVisible)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RenderGrey4096(benchmark::State& state) {
    const Scene& scene = Large();
    std::vector<unsigned char> rgb(scene.image.GetImageSize() * 3);
    for (auto _ : state) {
        Velmora::RenderGrey(scene.image, rgb.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RenderGrey4096)->Unit(benchmark::kMillisecond);

void BM_RenderOverlayImage4096(benchmark::State& state) {
    const Scene& scene = Large();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Velmora::RenderOverlayImage(scene.image, &scene.labels, false, state.range(0) != 0));
}
BENCHMARK(BM_RenderOverlayImage4096)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
