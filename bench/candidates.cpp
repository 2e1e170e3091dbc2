// Speed of candidate detection (the threshold descent with its basin analyses) on edge maps of
// synthetic micrographs at 672 px/um, preprocessed as the detection does, and on plain ring
// images: smooth background with bright vesicle rims. One detection per iteration; the report
// gives mean, median and spread over three repetitions.
#include <benchmark/benchmark.h>

#include <map>
#include <opencv2/imgproc.hpp>
#include <ostream>
#include <utility>

#include "candidates/detect_candidates.h"
#include "detection/preprocess.h"
#include "micrograph/micrograph.h"

namespace {

using namespace Velmora;

// The preprocessed edge map of a synthetic micrograph with `vesicles` vesicles.
const cv::Mat& MicrographEdgeMap(int size, int vesicles) {
    static std::map<std::pair<int, int>, cv::Mat> cache;
    auto [it, inserted] = cache.try_emplace({size, vesicles});
    if (inserted) {
        MicrographParameters p;
        p.width = p.height = static_cast<std::size_t>(size);
        p.count = vesicles;
        p.seed = static_cast<std::uint32_t>(size + vesicles);
        const SyntheticMicrograph m = GenerateMicrograph(p);
        tesk::Image3d<float> image(m.image.GetWidth(), m.image.GetHeight(), 1);
        for (std::size_t i = 0; i < image.GetImageSize(); ++i)
            image.SetVoxel(i, static_cast<float>(m.image.GetVoxel(i)));
        it->second = PreprocessImage(image, 1.0f, 0.005f);
    }
    return it->second;
}

// A smooth, slightly uneven background with `vesicles` bright rings of radius 15 to 60 pixels,
// blurred and normalised to [0, 1]: the shape of an edge map without the cost of making one.
const cv::Mat& RingImage(int size, int vesicles) {
    static std::map<std::pair<int, int>, cv::Mat> cache;
    auto [it, inserted] = cache.try_emplace({size, vesicles});
    if (inserted) {
        cv::RNG rng(static_cast<std::uint64_t>(size * 131 + vesicles));
        cv::Mat P(size, size, CV_32F);
        rng.fill(P, cv::RNG::UNIFORM, 0.0, 0.15);
        cv::GaussianBlur(P, P, cv::Size(0, 0), 6.0);
        for (int k = 0; k < vesicles; ++k) {
            const cv::Point centre{rng.uniform(0, size), rng.uniform(0, size)};
            const int radius = rng.uniform(15, 61);
            const double brightness = rng.uniform(0.5, 1.0);
            const int thickness = rng.uniform(2, 6);
            cv::circle(P, centre, radius, cv::Scalar(brightness), thickness);
        }
        cv::GaussianBlur(P, P, cv::Size(0, 0), 1.5);
        cv::normalize(P, P, 0.0, 1.0, cv::NORM_MINMAX);
        it->second = P;
    }
    return it->second;
}

void Detect(benchmark::State& state, const cv::Mat& P) {
    std::ostream quiet(nullptr);
    for (auto _ : state) {
        cv::Mat marks = cv::Mat::zeros(P.size(), CV_32F);
        benchmark::DoNotOptimize(DetectCandidates(P, marks, 1.0f, 1.0f, quiet));
    }
    state.counters["pixels"] = static_cast<double>(P.total());
}

void BM_DetectCandidatesMicrograph(benchmark::State& state) {
    Detect(state,
           MicrographEdgeMap(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
}

void BM_DetectCandidatesRings(benchmark::State& state) {
    Detect(state, RingImage(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
}

}  // namespace

// Image side and vesicle count; one run per repetition, since a run takes up to seconds.
static void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({512, 20})->Args({1024, 60})->Args({2048, 200});
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_DetectCandidatesMicrograph)->Apply(Sizes);
BENCHMARK(BM_DetectCandidatesRings)->Apply(Sizes);

BENCHMARK_MAIN();
