// Speed of candidate detection (the threshold descent with its basin analyses) on edge maps of
// synthetic micrographs at 672 px/um, preprocessed as the detection does, and on plain ring
// images: smooth background with bright vesicle rims. One detection per iteration; the report
// gives mean, median and spread over three repetitions.
// Also the width of a rim network covering most of a 2048 x 2048 image: kept up to date through
// batches of about 1000 changed pixels, against the distance transform of the whole image.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <map>
#include <opencv2/imgproc.hpp>
#include <ostream>
#include <utility>
#include <vector>

#include "candidates/detect_candidates.h"
#include "candidates/rim_distance.h"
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

// A rim network: smooth noise above its 30th percentile, about 70 % of the image, with basins
// of all sizes as holes. As 0/1 CV_8U.
const cv::Mat& RimNetwork(int size) {
    static std::map<int, cv::Mat> cache;
    auto [it, inserted] = cache.try_emplace(size);
    if (inserted) {
        cv::RNG rng(static_cast<std::uint64_t>(size) * 977u);
        cv::Mat field(size, size, CV_32F);
        rng.fill(field, cv::RNG::UNIFORM, 0.0, 1.0);
        cv::GaussianBlur(field, field, cv::Size(0, 0), 6.0);
        std::vector<float> values(field.begin<float>(), field.end<float>());
        std::nth_element(values.begin(), values.begin() + values.size() * 3 / 10, values.end());
        cv::Mat network = field > values[values.size() * 3 / 10];
        it->second = network / 255;
    }
    return it->second;
}

// Batches of about 1000 pixels at random places of the network, each followed by its reverse
// so that the set stays the network. Kind 0 flips every pixel of a disc of radius 18; kind 1
// lets join the ~1000 outside pixels of the smallest disc that holds them, as when basins
// close.
struct RimBatch {
    std::vector<int> added, removed;
};

std::vector<RimBatch> RimBatches(const cv::Mat& network, int kind) {
    cv::RNG rng(static_cast<std::uint64_t>(kind) + 5u);
    std::vector<RimBatch> batches;
    for (int k = 0; k < 64; ++k) {
        const cv::Point centre{rng.uniform(0, network.cols), rng.uniform(0, network.rows)};
        RimBatch batch;
        for (int radius = kind == 0 ? 18 : 1; batch.added.size() + batch.removed.size() < 1000;
             ++radius) {
            batch = {};
            for (int y = std::max(0, centre.y - radius);
                 y <= std::min(network.rows - 1, centre.y + radius); ++y)
                for (int x = std::max(0, centre.x - radius);
                     x <= std::min(network.cols - 1, centre.x + radius); ++x) {
                    const cv::Point d = cv::Point(x, y) - centre;
                    if (d.dot(d) > radius * radius) continue;
                    const int i = y * network.cols + x;
                    if (!network.data[i])
                        batch.added.push_back(i);
                    else if (kind == 0)
                        batch.removed.push_back(i);
                }
            if (kind == 0) break;
        }
        batches.push_back(batch);
        batches.push_back({batch.removed, batch.added});
    }
    return batches;
}

// One batch and the width after it per iteration.
void BM_RimDistanceUpdate(benchmark::State& state) {
    const cv::Mat& network = RimNetwork(static_cast<int>(state.range(0)));
    const std::vector<RimBatch> batches = RimBatches(network, static_cast<int>(state.range(1)));
    // The third argument 1 makes every batch recompute the whole image.
    RimDistance distance(network.rows, network.cols, state.range(2) == 1 ? 0 : -1);
    std::vector<int> all;
    for (int i = 0; i < static_cast<int>(network.total()); ++i)
        if (network.data[i]) all.push_back(i);
    distance.Update(all, {});
    std::size_t next = 0, changed = 0;
    for (auto _ : state) {
        const RimBatch& batch = batches[next];
        distance.Update(batch.added, batch.removed);
        benchmark::DoNotOptimize(distance.MaxDistance());
        changed += batch.added.size() + batch.removed.size();
        next = (next + 1) % batches.size();
    }
    state.counters["changed"] =
        benchmark::Counter(static_cast<double>(changed) / static_cast<double>(state.iterations()));
    state.counters["width"] = distance.MaxDistance();
}

// The whole network joins the empty set in one batch, by the recomputation that such a batch
// takes (0) or by the waves (1).
void BM_RimDistanceWholeNetwork(benchmark::State& state) {
    const cv::Mat& network = RimNetwork(static_cast<int>(state.range(0)));
    const int rebuildBatch = state.range(1) == 0 ? -1 : std::numeric_limits<int>::max();
    RimDistance distance(network.rows, network.cols, rebuildBatch);
    std::vector<int> all;
    for (int i = 0; i < static_cast<int>(network.total()); ++i)
        if (network.data[i]) all.push_back(i);
    for (auto _ : state) {
        distance.Update(all, {});
        benchmark::DoNotOptimize(distance.MaxDistance());
        state.PauseTiming();
        distance.Update({}, all);
        state.ResumeTiming();
    }
    state.counters["changed"] = static_cast<double>(all.size());
}

// The width as the distance transform of the whole image gives it.
void BM_RimDistanceFullTransform(benchmark::State& state) {
    const cv::Mat& network = RimNetwork(static_cast<int>(state.range(0)));
    cv::Mat distance;
    double width = 0.0;
    for (auto _ : state) {
        cv::distanceTransform(network, distance, cv::DIST_L1, 3, CV_32F);
        cv::minMaxLoc(distance, nullptr, &width);
        benchmark::DoNotOptimize(width);
    }
    state.counters["width"] = width;
}

}  // namespace

// Image side and vesicle count; one run per repetition, since a run takes up to seconds.
static void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({512, 20})->Args({1024, 60})->Args({2048, 200});
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_DetectCandidatesMicrograph)->Apply(Sizes);
BENCHMARK(BM_DetectCandidatesRings)->Apply(Sizes);
// Image side, kind of batch, and whether every batch recomputes the image.
BENCHMARK(BM_RimDistanceUpdate)
    ->Args({2048, 0, 0})
    ->Args({2048, 1, 0})
    ->Args({2048, 0, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RimDistanceWholeNetwork)
    ->Args({2048, 0})
    ->Args({2048, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RimDistanceFullTransform)->Arg(2048)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
