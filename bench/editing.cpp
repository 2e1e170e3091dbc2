// Speed of label editing on a 4096 x 4096 label image: one brush event with the incremental
// object count against the same event followed by a recount, a contour fill, a component
// repaint and the undo copy every press makes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "editing/label_editing.h"
#include "data/label_files.h"

namespace {

using Velmora::LabelTally;
using Labels = tesk::Image3d<unsigned short>;

constexpr int kSize = 4096;

// 2000 discs of radius 20 carrying 500 labels, scattered deterministically.
Labels MakeLabels() {
    Labels labels(kSize, kSize, 1);
    for (std::uint32_t i = 0; i < 2000; ++i)
        Velmora::StampBrush(labels, int((i * 2654435761u) % kSize), int((i * 40503u) % kSize),
                            static_cast<unsigned short>(1 + i % 500), 20);
    return labels;
}

struct Tally {
    std::vector<std::uint64_t> counts;
    std::uint64_t inUse = 0;
    LabelTally View() { return {counts, inUse}; }
};

void BM_BrushEventIncrementalCount(benchmark::State& state) {
    Labels labels = MakeLabels();
    Tally tally;
    LabelTally view = tally.View();
    view.Rebuild(labels);
    int i = 0;
    for (auto _ : state) {
        Velmora::StampBrush(labels, (i * 97) % kSize, (i * 31) % kSize,
                            static_cast<unsigned short>(i % 600), int(state.range(0)), &view);
        ++i;
        benchmark::DoNotOptimize(tally.inUse);
    }
}
BENCHMARK(BM_BrushEventIncrementalCount)->Arg(10)->Arg(99);

void BM_BrushEventRecount(benchmark::State& state) {
    Labels labels = MakeLabels();
    int i = 0;
    for (auto _ : state) {
        Velmora::StampBrush(labels, (i * 97) % kSize, (i * 31) % kSize,
                            static_cast<unsigned short>(i % 600), 10);
        ++i;
        benchmark::DoNotOptimize(Velmora::CountLabels(labels));
    }
}
BENCHMARK(BM_BrushEventRecount)->Unit(benchmark::kMillisecond);

// A closed outline of 400 points around a circle of the given radius.
void BM_FillContour(benchmark::State& state) {
    Labels labels = MakeLabels();
    Tally tally;
    LabelTally view = tally.View();
    view.Rebuild(labels);
    const double r = double(state.range(0));
    std::vector<std::uint64_t> points;
    for (int k = 0; k < 400; ++k) {
        const double a = k * 6.283185307179586 / 400;
        points.push_back(labels.GetIndex(std::size_t(2048 + std::lround(r * std::cos(a))),
                                         std::size_t(2048 + std::lround(r * std::sin(a))), 0));
    }
    unsigned short label = 1;
    for (auto _ : state) Velmora::FillContour(labels, points, label++, &view);
}
BENCHMARK(BM_FillContour)->Arg(150)->Arg(2000)->Unit(benchmark::kMillisecond);

// Repainting a component recounts the tally, a pass over the whole image; over the background
// (argument 1) the fill itself covers most of the image.
void BM_RepaintComponent(benchmark::State& state) {
    Labels labels = MakeLabels();
    Tally tally;
    LabelTally view = tally.View();
    view.Rebuild(labels);
    // The centre of the second disc, or a background pixel beside it.
    const int x = int(2654435761u % kSize) + (state.range(0) ? 30 : 0), y = int(40503u % kSize);
    unsigned short label = 1;
    for (auto _ : state) Velmora::RepaintComponent(labels, x, y, label++, &view);
}
BENCHMARK(BM_RepaintComponent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_UndoCopy(benchmark::State& state) {
    const Labels labels = MakeLabels();
    Labels undo;
    for (auto _ : state) {
        undo = labels;
        benchmark::DoNotOptimize(undo.GetFirstVoxelAddr());
    }
}
BENCHMARK(BM_UndoCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
