// Speed of detection and segmentation on the scenes that reach the slow paths: noisy and dense
// 2048 x 2048 micrographs, a small 512 x 512 one, a negative-stain-like scene at 1600 px/um,
// and the real micrographs of a folder (each <name>.tif with its own calibration). One run of a
// scene times the whole detection and segmentation; the counters give each stage in seconds
// (preprocess, candidates, filter, clusters, finalize, segmentation; wall clock, and with _cpu
// the CPU time of all threads), so the reported medians come from one set of repetitions. Synthetic
// scenes are make-micrograph's, named by their options; "2048 defaults" is the reference for the
// per-megapixel comparison.
//
//   taskset -c 3 bench_detection_scenes --benchmark_filter=512_ --benchmark_repetitions=3
//       --benchmark_report_aggregates_only=true                      (one core, medians of 3)
//   bench_detection_scenes --benchmark_filter=real/                    (all cores)
//
// The real micrographs come from $VELMORA_EMPS_DIR, else from the folder configured at build
// time (CMake cache VELMORA_EMPS_DIR); without either folder their benchmarks are not made.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "data/image_loading.h"
#include "detection/detect_exosomes.h"
#include "detection/parameters.h"
#include "micrograph/micrograph.h"
#include "segmentation/segment_exosomes.h"

#ifndef VELMORA_EMPS_DIR
#define VELMORA_EMPS_DIR ""
#endif

namespace {

using namespace Velmora;
using Clock = std::chrono::steady_clock;

const AnalysisParameters kDefaults;

constexpr const char* kStageNames[] = {"preprocess", "candidates", "filter",
                                       "clusters",   "finalize",   "segmentation"};
constexpr std::size_t kStages = std::size(kStageNames);

// Wall and process CPU time (all threads) in seconds. On a machine shared with others, the CPU
// time of a run pinned to one core is the steadier figure.
struct Instant {
    double wall, cpu;
    static Instant Now() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return {std::chrono::duration<double>(Clock::now().time_since_epoch()).count(),
                static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec)};
    }
};

// Notes the time of every step of the detection: each stage begins with one, so the differences
// are the stage times. Repeated updates at the same value (the finalization message) are not
// steps.
class StageClock : public Progress {
  public:
    int GetValue() const override { return value_; }
    void Update(int value, const std::string&) override {
        if (value != value_) starts.push_back(Instant::Now());
        value_ = value;
    }
    std::vector<Instant> starts;

  private:
    int value_ = 0;
};

struct Scene {
    tesk::Image3d<float> image;
    float resolution = 0.0f;
};

// make-micrograph's image for these options ("--size=2048 --noise=2").
Scene SyntheticScene(const std::string& options) {
    MicrographParameters p;
    std::istringstream words(options);
    for (std::string arg; words >> arg;) ApplyMicrographOption(arg, p);
    const SyntheticMicrograph m = GenerateMicrograph(p);
    Scene scene;
    scene.image.MakeRoom(m.image.GetWidth(), m.image.GetHeight(), 1);
    scene.image.CopyMetadata(m.image);
    for (std::size_t i = 0; i < m.image.GetImageSize(); ++i)
        scene.image.SetVoxel(i, static_cast<float>(m.image.GetVoxel(i)));
    scene.resolution = p.pixelsPerMicrometre;
    return scene;
}

Scene RealScene(const std::string& path) {
    Scene scene;
    LoadInputImage(path, scene.image);
    scene.resolution = scene.image.GetResolution().x;
    return scene;
}

void RunScene(benchmark::State& state, const Scene& scene) {
    std::vector<double> wall(kStages, 0.0), cpu(kStages, 0.0);
    std::size_t objects = 0;
    std::ostream quiet(nullptr);
    for (auto _ : state) {
        tesk::Image3d<unsigned short> labels;
        StageClock clock;
        DetectExosomes(scene.image, labels, kDefaults.edgeContrast, kDefaults.areaFraction,
                       kDefaults.roundnessThreshold, &clock, scene.resolution,
                       kDefaults.relativeExosomeSize, kDefaults.maxRelativeClusterSize, quiet);
        clock.starts.push_back(Instant::Now());
        SegmentExosomes(scene.image, labels, scene.resolution, kDefaults.minObjectDiameter);
        clock.starts.push_back(Instant::Now());
        if (clock.starts.size() != kStages + 1) {
            state.SkipWithError("unexpected number of detection steps");
            return;
        }
        for (std::size_t k = 0; k < kStages; ++k) {
            wall[k] += clock.starts[k + 1].wall - clock.starts[k].wall;
            cpu[k] += clock.starts[k + 1].cpu - clock.starts[k].cpu;
        }
        std::vector<bool> seen(65536, false);
        objects = 0;
        for (unsigned short v : labels)
            if (v != 0 && !seen[v]) seen[v] = true, ++objects;
    }
    const auto runs = static_cast<double>(state.iterations());
    for (std::size_t k = 0; k < kStages; ++k) {
        state.counters[kStageNames[k]] = wall[k] / runs;
        state.counters[std::string(kStageNames[k]) + "_cpu"] = cpu[k] / runs;
    }
    state.counters["objects"] = static_cast<double>(objects);
    state.counters["megapixels"] = static_cast<double>(scene.image.GetImageSize()) / 1e6;
}

// Scenes are built on first use, so that a filtered run builds only its own.
const Scene& Cached(const std::string& key, Scene (*make)(const std::string&)) {
    static std::map<std::string, Scene> cache;
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, make(key)).first;
    return it->second;
}

// One run is seconds to minutes: single iterations on the wall clock (OpenCV's and the
// diffusion's threads work too); ask for repetitions on the command line.
void Configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
}

void RegisterSynthetic(const std::string& name, const std::string& options) {
    Configure(benchmark::RegisterBenchmark(
        ("scene/" + name).c_str(),
        [options](benchmark::State& state) { RunScene(state, Cached(options, SyntheticScene)); }));
}

std::string RealImageFolder() {
    const char* env = std::getenv("VELMORA_EMPS_DIR");
    return env && *env ? env : VELMORA_EMPS_DIR;
}

// The micrographs of the folder: <name>.tif, not <name>.truth.tiff.
std::vector<std::string> RealImages(const std::string& folder) {
    std::vector<std::string> names;
    if (folder.empty()) return names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.ends_with(".tif")) names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void RegisterReal(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    Configure(benchmark::RegisterBenchmark(
        ("real/" + name.substr(0, name.size() - 4)).c_str(),
        [path](benchmark::State& state) { RunScene(state, Cached(path, RealScene)); }));
}

}  // namespace

int main(int argc, char** argv) {
    RegisterSynthetic("2048_noise2", "--size=2048 --noise=2");
    RegisterSynthetic("2048_density60", "--size=2048 --density=60");
    RegisterSynthetic("2048_defaults", "--size=2048");
    RegisterSynthetic("512_defaults", "--size=512");
    RegisterSynthetic("1600_uneven_stain", "--size=1172x1500 --resolution=1600 --style=uneven");
    const std::string folder = RealImageFolder();
    for (const std::string& name : RealImages(folder)) RegisterReal(folder, name);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
