// Detection of a large, finely sampled frame through the working resolution: a 2217 x 2217
// make-micrograph frame at 5263 px/um (0.19 nm per pixel) with twelve 50-120 nm vesicles,
// detected with an expected diameter of 80 nm (about 420 pixels, so detection runs on a copy at
// 600 px/um) and segmented at full resolution. Counters: the seconds of detection and of
// segmentation (process CPU time, all threads), the working resolution and the objects found.
//
//   taskset -c 11 bench_detection_working_resolution --benchmark_repetitions=3
//       (one core; add --benchmark_report_aggregates_only=true for the medians alone)
#include <benchmark/benchmark.h>
#include <time.h>

#include <set>
#include <sstream>

#include "detection/adaptive_detection.h"
#include "detection/parameters.h"
#include "micrograph/micrograph.h"
#include "quality_scenes.h"
#include "segmentation/segment_options.h"

namespace {

using namespace Velmora;

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

const tesk::Image3d<float>& Frame() {
    static const tesk::Image3d<float> frame = [] {
        MicrographParameters p;
        p.width = p.height = 2217;
        p.pixelsPerMicrometre = 5263.0f;
        p.count = 12;
        p.minDiameterNm = 50.0;
        p.maxDiameterNm = 120.0;
        p.seed = 3;
        return bench::AsLoadedImage(GenerateMicrograph(p).image);
    }();
    return frame;
}

void BM_FinePixelsWorkingResolution(benchmark::State& state) {
    const tesk::Image3d<float>& image = Frame();
    const float resolution = image.GetResolution().x;
    AnalysisParameters p;
    p.objectDiameterNm = 80.0f;
    double detection = 0.0, segmentation = 0.0;
    std::size_t objects = 0;
    DetectionReport report;
    for (auto _ : state) {
        tesk::Image3d<unsigned short> labels;
        std::ostringstream trace;
        const double t0 = CpuSeconds();
        DetectObjects(image, labels, p, resolution, nullptr, trace, nullptr, &report);
        const double t1 = CpuSeconds();
        SegmentObjects(image, labels, p, resolution, &report);
        const double t2 = CpuSeconds();
        detection += t1 - t0;
        segmentation += t2 - t1;
        std::set<unsigned short> found(labels.begin(), labels.end());
        found.erase(0);
        objects = found.size();
        benchmark::DoNotOptimize(labels.begin());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["detection_cpu_s"] = detection / n;
    state.counters["segmentation_cpu_s"] = segmentation / n;
    state.counters["working_px_per_um"] = report.workingResolution;
    state.counters["objects"] = static_cast<double>(objects);
}

BENCHMARK(BM_FinePixelsWorkingResolution)
    ->Unit(benchmark::kSecond)
    ->MeasureProcessCPUTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
