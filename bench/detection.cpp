// Speed of the exosome detection on synthetic micrographs at 672 px/um: the whole routine and
// each of its five stages on its own (fed with the intermediate results of a full run), with
// the peak resident memory of the process so far. Run one size per process for a clean peak:
//   bench_detection --benchmark_filter='/2048/'
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <map>
#include <ostream>

#include "../tests/detection/synthetic_vesicles.h"
#include "candidates/detect_candidates.h"
#include "detection/cluster_separation.h"
#include "detection/detect_exosomes.h"
#include "detection/filter_candidates.h"
#include "detection/finalize.h"
#include "detection/parameters.h"
#include "detection/preprocess.h"

namespace {

using namespace Velmora;

// The preparation run and the timed stages share these defaults, so each stage is timed with the
// thresholds that produced its stored input.
const AnalysisParameters kDefaults;
constexpr float kResolution = 672.0f;

struct Prepared {
    synthetic::VesicleScene scene;
    DetectionStages stages;
    float s = 1.0f;
};

// One scene per size, built once, with the stage inputs of a full detection.
const Prepared& PreparedScene(int size, int vesicles) {
    static std::map<std::pair<int, int>, Prepared> cache;
    // try_emplace builds an empty entry when the key is new and otherwise finds the old one.
    // Entries of a std::map keep their address, so references handed out earlier stay valid while
    // other sizes are added.
    auto [it, inserted] = cache.try_emplace({size, vesicles});
    if (inserted) {
        synthetic::VesicleSceneParameters p;
        p.width = p.height = static_cast<std::size_t>(size);
        p.count = vesicles;
        p.seed = static_cast<std::uint32_t>(size + vesicles);
        it->second.scene = synthetic::MakeVesicleScene(p);
        it->second.s = SizeScale(kResolution, kDefaults.relativeExosomeSize);
        std::ostream quiet(nullptr);
        tesk::Image3d<unsigned short> labels;
        // The benchmarks reach this before their timing loop, so this run is not in their times,
        // though its memory is in the peak they report. The labels are dropped; the last argument
        // collects the stage results.
        DetectExosomes(it->second.scene.image, labels, kDefaults.edgeContrast,
                       kDefaults.areaFraction, kDefaults.roundnessThreshold, nullptr, kResolution,
                       kDefaults.relativeExosomeSize, kDefaults.maxRelativeClusterSize, quiet,
                       &it->second.stages);
    }
    return it->second;
}

void ReportMemory(benchmark::State& state, const Prepared& prepared) {
    // On Linux ru_maxrss is in KiB, hence the division by 1024. It is a high-water mark of the
    // process and does not fall, so a stage run after a hungrier one reports that one's peak.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["vesicles"] = static_cast<double>(prepared.scene.vesicles.size());
}

void BM_DetectExosomes(benchmark::State& state) {
    const Prepared& p =
        PreparedScene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::ostream quiet(nullptr);
    std::size_t seeds = 0;
    for (auto _ : state) {
        tesk::Image3d<unsigned short> labels;
        SilentProgress progress;
        DetectExosomes(p.scene.image, labels, kDefaults.edgeContrast, kDefaults.areaFraction,
                       kDefaults.roundnessThreshold, &progress, kResolution,
                       kDefaults.relativeExosomeSize, kDefaults.maxRelativeClusterSize, quiet);
        // This scan is part of the timed loop. The highest label stands for the number of seeds,
        // which holds as long as labels run from 1 without gaps.
        unsigned short top = 0;
        for (unsigned short v : labels) top = std::max(top, v);
        seeds = top;
    }
    state.counters["seeds"] = static_cast<double>(seeds);
    ReportMemory(state, p);
}

void BM_Preprocess(benchmark::State& state) {
    const Prepared& p =
        PreparedScene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(PreprocessImage(p.scene.image, p.s, kDefaults.edgeContrast));
    ReportMemory(state, p);
}

void BM_DetectCandidates(benchmark::State& state) {
    const Prepared& p =
        PreparedScene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::ostream quiet(nullptr);
    for (auto _ : state) {
        // Each iteration starts from zeroed marks, so none sees those of the one before;
        // allocating and clearing them is timed too.
        cv::Mat marks = cv::Mat::zeros(p.stages.preprocessed.size(), CV_32F);
        benchmark::DoNotOptimize(DetectCandidates(p.stages.preprocessed, marks, p.s,
                                                  kDefaults.maxRelativeClusterSize, quiet));
    }
    ReportMemory(state, p);
}

void BM_FilterCandidates(benchmark::State& state) {
    const Prepared& p =
        PreparedScene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        cv::Mat F = cv::Mat::zeros(p.stages.candidates.size(), CV_8U);
        FilterCandidates(p.stages.candidates, F, p.s, kDefaults.areaFraction);
        benchmark::DoNotOptimize(F.data);
    }
    ReportMemory(state, p);
}

void BM_SeparateClusters(benchmark::State& state) {
    const Prepared& p =
        PreparedScene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // The stored input serves all repetitions, and a const cv::Mat does not protect its pixels: a
    // stage that wrote into its input would change what later runs measure.
    for (auto _ : state) benchmark::DoNotOptimize(SeparateClusters(p.stages.filtered, p.s));
    ReportMemory(state, p);
}

void BM_FinalizeSeeds(benchmark::State& state) {
    const Prepared& p =
        PreparedScene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        tesk::Image3d<unsigned short> labels;
        FinalizeSeeds(p.scene.image, p.stages.seedMask, labels, p.s, kDefaults.roundnessThreshold,
                      nullptr);
        benchmark::DoNotOptimize(labels.GetFirstVoxelAddr());
    }
    ReportMemory(state, p);
}

// Image side and number of vesicles.
void Sizes(benchmark::internal::Benchmark* b) {
    // Each pair arrives as range(0) and range(1) and is part of the benchmark's name, as in
    // /2048/200, which is what a filter selects by. Iterations(1) keeps the library from choosing
    // its own count.
    b->Args({512, 20})->Args({1024, 80})->Args({2048, 200});
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
    b->ReportAggregatesOnly(true);
}

// Benchmarks run in the order registered unless told otherwise, so the memory figures of the
// single stages include the full detection before them.
BENCHMARK(BM_DetectExosomes)->Apply(Sizes);
BENCHMARK(BM_Preprocess)->Apply(Sizes);
BENCHMARK(BM_DetectCandidates)->Apply(Sizes);
BENCHMARK(BM_FilterCandidates)->Apply(Sizes);
BENCHMARK(BM_SeparateClusters)->Apply(Sizes);
BENCHMARK(BM_FinalizeSeeds)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
