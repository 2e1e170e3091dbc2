// Speed of label editing on a 4096 x 4096 label image: one brush event with the incremental
// object count against the same event followed by a recount, a contour fill, a component
// repaint, and the editing commands with their undo steps on an image of 1,000 objects (brush
// click, a 50-event stroke, delete object, undo, redo).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "editing/label_editing.h"
#include "editing/label_history.h"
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

// ---- The editing commands as the frame runs them, with their undo steps ----------------------

// 1,000 objects (discs of radius 12 to 27, labels 1 to 1000) on a 4096 x 4096 image.
Labels MakeThousandObjects() {
    Labels labels(kSize, kSize, 1);
    for (std::uint32_t i = 0; i < 1000; ++i)
        Velmora::StampBrush(labels, int(64 + (i * 2654435761u) % (kSize - 128)),
                            int(64 + (i * 40503u) % (kSize - 128)),
                            static_cast<unsigned short>(1 + i), int(12 + i % 16));
    return labels;
}

// The position's state while editing: labels, tally and history.
struct Position {
    Labels labels = MakeThousandObjects();
    Tally tally;
    Velmora::LabelHistory history;
    Position() { tally.View().Rebuild(labels); }
};

// A press and release at one place, radius 10: the disc, its undo step.
void BM_BrushClickWithUndoStep(benchmark::State& state) {
    Position p;
    LabelTally view = p.tally.View();
    int i = 0;
    for (auto _ : state) {
        const int x = (i * 97) % kSize, y = (i * 31) % kSize;
        Velmora::PendingEdit edit;
        edit.Begin();
        edit.Touch(p.labels, Velmora::BrushRect(x, y, 10, kSize, kSize));
        Velmora::StampBrush(p.labels, x, y, static_cast<unsigned short>(1 + i % 1000), 10, &view);
        edit.Commit(p.history, p.labels);
        ++i;
    }
}
BENCHMARK(BM_BrushClickWithUndoStep)->Unit(benchmark::kMicrosecond);

// A fast stroke: 50 motion events 45 pixels apart at radius 10, one undo step at the release.
void BM_Stroke50EventsWithUndoStep(benchmark::State& state) {
    Position p;
    LabelTally view = p.tally.View();
    int i = 0;
    for (auto _ : state) {
        Velmora::PendingEdit edit;
        edit.Begin();
        int x = 100 + (i * 389) % 1500, y = 100 + (i * 241) % 3000;
        for (int event = 0; event < 50; ++event) {
            const int nx = x + 40, ny = y + ((event % 4) < 2 ? 20 : -20);
            edit.Touch(p.labels, Velmora::StrokeRect(x, y, nx, ny, 10, kSize, kSize));
            Velmora::StampStroke(p.labels, x, y, nx, ny, static_cast<unsigned short>(1 + i % 1000),
                                 10, &view);
            x = nx, y = ny;
        }
        edit.Commit(p.history, p.labels);
        ++i;
    }
}
BENCHMARK(BM_Stroke50EventsWithUndoStep)->Unit(benchmark::kMicrosecond);

// "Delete object" on one of the objects, with its undo step; the deletion is undone untimed.
void BM_DeleteObjectWithUndoStep(benchmark::State& state) {
    Position p;
    LabelTally view = p.tally.View();
    int i = 0;
    for (auto _ : state) {
        const std::uint32_t k = std::uint32_t(i % 1000);
        const int x = int(64 + (k * 2654435761u) % (kSize - 128));
        const int y = int(64 + (k * 40503u) % (kSize - 128));
        std::vector<unsigned short> before;
        const Velmora::PixelRect rect = Velmora::EraseObject(p.labels, x, y, &view, &before);
        const bool recorded = p.history.Record(p.labels, rect, std::move(before));
        state.PauseTiming();
        if (recorded) p.history.Undo(p.labels, &view);
        state.ResumeTiming();
        ++i;
    }
}
BENCHMARK(BM_DeleteObjectWithUndoStep)->Unit(benchmark::kMicrosecond);

// Undo and redo of a deleted object (argument 0) or of a 50-event stroke (argument 1); each
// timed alone, the other direction untimed.
void PrepareStep(Position& p, bool stroke) {
    LabelTally view = p.tally.View();
    if (!stroke) {
        std::vector<unsigned short> before;
        const Velmora::PixelRect rect =
            Velmora::EraseObject(p.labels, int(64 + 2654435761u % (kSize - 128)),
                                 int(64 + 40503u % (kSize - 128)), &view, &before);
        p.history.Record(p.labels, rect, std::move(before));
        return;
    }
    Velmora::PendingEdit edit;
    edit.Begin();
    int x = 100, y = 1000;
    for (int event = 0; event < 50; ++event) {
        edit.Touch(p.labels, Velmora::StrokeRect(x, y, x + 40, y + 20, 10, kSize, kSize));
        Velmora::StampStroke(p.labels, x, y, x + 40, y + 20, 7, 10, &view);
        x += 40, y += 20;
    }
    edit.Commit(p.history, p.labels);
}

void BM_Undo(benchmark::State& state) {
    Position p;
    PrepareStep(p, state.range(0) != 0);
    LabelTally view = p.tally.View();
    for (auto _ : state) {
        p.history.Undo(p.labels, &view);
        state.PauseTiming();
        p.history.Redo(p.labels, &view);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Undo)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Redo(benchmark::State& state) {
    Position p;
    PrepareStep(p, state.range(0) != 0);
    LabelTally view = p.tally.View();
    for (auto _ : state) {
        state.PauseTiming();
        p.history.Undo(p.labels, &view);
        state.ResumeTiming();
        p.history.Redo(p.labels, &view);
    }
}
BENCHMARK(BM_Redo)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// What a detection or segmentation step costs on top of the analysis: a copy of the labels
// before, and the comparison that finds the changed rectangle (here a quarter of the image).
void BM_RecordWholeImageChange(benchmark::State& state) {
    Position p;
    for (auto _ : state) {
        const Labels before = p.labels;
        for (int y = 0; y < kSize / 2; ++y)
            for (int x = 0; x < kSize / 2; ++x) {
                unsigned short& v = p.labels.begin()[std::size_t(y) * kSize + x];
                v = static_cast<unsigned short>(v ^ 1);
            }
        p.history.RecordChange(before, p.labels);
    }
}
BENCHMARK(BM_RecordWholeImageChange)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
