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
#include "candidates/rim_skeleton.h"
#include "candidates/skeleton.h"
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

// A rim that is one network over the whole image, as on noisy micrographs: the brightest 60% of
// smooth noise, walls about ten pixels wide around holes of ten to twenty. Every step sets one
// disc of radius 18 and clears another at random places (about 1000 pixels change); the steps
// are applied and then undone in reverse, so the sequence can repeat.
struct RimNetwork {
    cv::Mat rim;  // CV_32F 0/1, the rim before the first step
    std::vector<std::vector<int>> on, off;
};

const RimNetwork& NetworkRim(int size) {
    static std::map<int, RimNetwork> cache;
    auto [it, inserted] = cache.try_emplace(size);
    RimNetwork& n = it->second;
    if (!inserted) return n;
    cv::RNG rng(static_cast<std::uint64_t>(size) * 7 + 1);
    cv::Mat field(size, size, CV_32F);
    rng.fill(field, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::GaussianBlur(field, field, cv::Size(0, 0), 4.0);
    std::vector<float> values(field.begin<float>(), field.end<float>());
    std::nth_element(values.begin(), values.begin() + values.size() * 2 / 5, values.end());
    const float threshold = values[values.size() * 2 / 5];
    n.rim = cv::Mat::zeros(size, size, CV_32F);
    n.rim.setTo(1.0, field > threshold);
    cv::Mat state = n.rim.clone();
    const int changes = 32, r = 18;
    const auto disc = [&](cv::Point centre, auto visit) {
        for (int y = std::max(0, centre.y - r); y <= std::min(size - 1, centre.y + r); ++y)
            for (int x = std::max(0, centre.x - r); x <= std::min(size - 1, centre.x + r); ++x)
                if ((x - centre.x) * (x - centre.x) + (y - centre.y) * (y - centre.y) <= r * r)
                    visit(y * size + x);
    };
    for (int k = 0; k < changes; ++k) {
        const cv::Point set{rng.uniform(0, size), rng.uniform(0, size)};
        const cv::Point cleared{rng.uniform(0, size), rng.uniform(0, size)};
        const cv::Mat before = state.clone();
        disc(set, [&](int i) { state.at<float>(i) = 1.0f; });
        disc(cleared, [&](int i) { state.at<float>(i) = 0.0f; });
        // Each changed pixel once, though the discs may overlap.
        std::vector<int> on, off;
        cv::Mat listed = cv::Mat::zeros(size, size, CV_8U);
        const auto list = [&](int i) {
            if (listed.at<uchar>(i) || before.at<float>(i) == state.at<float>(i)) return;
            listed.at<uchar>(i) = 1;
            (state.at<float>(i) != 0.0f ? on : off).push_back(i);
        };
        disc(set, list);
        disc(cleared, list);
        n.on.push_back(on);
        n.off.push_back(off);
    }
    for (int k = changes - 1; k >= 0; --k) {
        n.on.push_back(n.off[k]);
        n.off.push_back(n.on[k]);
    }
    return n;
}

// The rim's skeleton and its spur trace after every step of the network's changes: the
// persistent skeleton, fed the changed pixels.
void BM_RimSkeletonStep(benchmark::State& state) {
    const RimNetwork& n = NetworkRim(static_cast<int>(state.range(0)));
    RimSkeleton skeleton(n.rim.rows, n.rim.cols);
    std::vector<int> all;
    for (int i = 0; i < static_cast<int>(n.rim.total()); ++i)
        if (n.rim.at<float>(i) != 0.0f) all.push_back(i);
    skeleton.Update(all, {});
    std::size_t step = 0, changed = 0, ends = 0, incremental = 0;
    for (auto _ : state) {
        skeleton.Update(n.on[step], n.off[step]);
        incremental += skeleton.LastWasIncremental();
        ends += skeleton.TraceSpurs(1.0f).size();
        skeleton.EndBasin();
        changed += n.on[step].size() + n.off[step].size();
        step = (step + 1) % n.on.size();
    }
    state.counters["changed"] = benchmark::Counter(static_cast<double>(changed), benchmark::Counter::kAvgIterations);
    state.counters["long_spurs"] = benchmark::Counter(static_cast<double>(ends), benchmark::Counter::kAvgIterations);
    state.counters["incremental"] = benchmark::Counter(static_cast<double>(incremental), benchmark::Counter::kAvgIterations);
}

// The same steps as the basin analysis takes them on the rim's box: the rim copied to bytes,
// thinned incrementally from those, the kept pixels copied out and traced.
void BM_RimSkeletonStepOnTheBox(benchmark::State& state) {
    const RimNetwork& n = NetworkRim(static_cast<int>(state.range(0)));
    cv::Mat rim = n.rim.clone();
    const int rows = rim.rows, cols = rim.cols;
    IncrementalThinning thinning(rows, cols);
    std::vector<unsigned char> bytes(rim.total());
    std::vector<float> skeleton(rim.total());
    // The basin analysis knows the rim's box from its fills; the network spans the image, so
    // the box (with its margin) is the image at every step.
    cv::Mat rim8;
    rim.convertTo(rim8, CV_8U);
    const cv::Rect roi =
        (cv::boundingRect(rim8) + cv::Size(2, 2) - cv::Point(1, 1)) & cv::Rect(0, 0, cols, rows);
    const auto analyse = [&] {
        bytes.resize(roi.area());
        for (int y = 0; y < roi.height; ++y) {
            const float* row = rim.ptr<float>(roi.y + y) + roi.x;
            unsigned char* out = bytes.data() + static_cast<std::size_t>(y) * roi.width;
            for (int x = 0; x < roi.width; ++x) out[x] = row[x] > 0.5f ? 1 : 0;
        }
        thinning.Thin(bytes, roi);
        skeleton.resize(roi.area());
        cv::Mat box(roi.height, roi.width, CV_32F, skeleton.data());
        for (int y = 0; y < roi.height; ++y) {
            float* row = box.ptr<float>(y);
            for (int x = 0; x < roi.width; ++x) row[x] = thinning.Kept(roi.x + x, roi.y + y);
        }
        return TraceSpurs(box, 1.0f).size();
    };
    analyse();
    std::size_t step = 0, changed = 0, ends = 0;
    for (auto _ : state) {
        for (int i : n.on[step]) rim.at<float>(i) = 1.0f;
        for (int i : n.off[step]) rim.at<float>(i) = 0.0f;
        ends += analyse();
        changed += n.on[step].size() + n.off[step].size();
        step = (step + 1) % n.on.size();
    }
    state.counters["changed"] = benchmark::Counter(static_cast<double>(changed), benchmark::Counter::kAvgIterations);
    state.counters["long_spurs"] = benchmark::Counter(static_cast<double>(ends), benchmark::Counter::kAvgIterations);
}

// A rim network: smooth noise above its 30th percentile, about 70 % of the image, with basins
// of all sizes as holes. As 0/1 CV_8U.
const cv::Mat& RimNetworkImage(int size) {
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
    const cv::Mat& network = RimNetworkImage(static_cast<int>(state.range(0)));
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
    const cv::Mat& network = RimNetworkImage(static_cast<int>(state.range(0)));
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

// The rim moving between two networks, the network's left and right halves kept apart by an
// empty column: each iteration makes the other half the rim. Kind 0 follows the rim alone, so
// both halves change; kind 1 keeps both halves and flips which one is active.
void BM_RimDistanceAlternation(benchmark::State& state) {
    const cv::Mat& network = RimNetworkImage(static_cast<int>(state.range(0)));
    const bool flips = state.range(1) == 1;
    const int half = network.cols / 2;
    std::vector<int> sides[2];
    for (int y = 0; y < network.rows; ++y)
        for (int x = 0; x < network.cols; ++x)
            if (x != half && network.at<uchar>(y, x))
                sides[x > half].push_back(y * network.cols + x);
    std::vector<unsigned char> active(network.total(), 0);
    RimDistance distance(network.rows, network.cols);
    if (flips) {
        distance.SetActive(active.data());
        distance.Update(sides[0], {});
        distance.Update(sides[1], {});
    }
    for (int i : sides[0]) active[i] = 1;
    if (flips)
        distance.ActiveChanged(sides[0], {});
    else
        distance.Update(sides[0], {});
    int on = 0;
    for (auto _ : state) {
        const std::vector<int>&entering = sides[1 - on], &leaving = sides[on];
        for (int i : entering) active[i] = 1;
        for (int i : leaving) active[i] = 0;
        if (flips)
            distance.ActiveChanged(entering, leaving);
        else
            distance.Update(entering, leaving);
        benchmark::DoNotOptimize(distance.MaxDistance());
        on = 1 - on;
    }
    state.counters["changed"] = static_cast<double>(sides[0].size() + sides[1].size());
}

// The width as the distance transform of the whole image gives it.
void BM_RimDistanceFullTransform(benchmark::State& state) {
    const cv::Mat& network = RimNetworkImage(static_cast<int>(state.range(0)));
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

// Image side; 128 steps (two rounds of the changes) per repetition.
static void RimSizes(benchmark::internal::Benchmark* b) {
    b->Arg(512)->Arg(2048);
    b->Unit(benchmark::kMicrosecond)->Iterations(128)->Repetitions(3)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_RimSkeletonStep)->Apply(RimSizes);
BENCHMARK(BM_RimSkeletonStepOnTheBox)->Apply(RimSizes);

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
// Image side, and whether the halves stay and flip.
BENCHMARK(BM_RimDistanceAlternation)
    ->Args({2048, 0})
    ->Args({2048, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RimDistanceFullTransform)->Arg(2048)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
