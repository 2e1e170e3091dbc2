// Detection quality on synthetic micrographs with known ground truth: for each set of generated
// images (resolution, density, noise, clusters; several seeds) it runs detection and
// segmentation with the default parameters and prints recall and precision of the objects
// matched to true vesicles, and the median relative error of the equivalent diameter of the
// matched objects. A detected object matches the vesicle its centroid lies in; each vesicle is
// matched at most once (by the object whose centroid is nearest to its centre). It prints
// figures; it judges nothing.
//
//   bench_detection_quality [--seeds=N] [--jobs=N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "detection/detect_exosomes.h"
#include "detection/parameters.h"
#include "imagelib/tesk.h"
#include "micrograph/micrograph.h"
#include "segmentation/measurements.h"
#include "segmentation/segment_exosomes.h"
#include "quality_scenes.h"

namespace {

using Velmora::GroundTruthVesicle;
using Velmora::bench::kQualityScenes;
using Velmora::SyntheticMicrograph;

// What one image contributed.
struct ImageScore {
    // Plain counts, so that images can be added up first and the ratios formed from the sums.
    std::size_t truths = 0, seeds = 0, seedsMatched = 0, objects = 0, objectsMatched = 0;
    std::vector<double> diameterErrors;  // signed relative, matched objects
    double seconds = 0.0;
};

struct Object {
    double cx, cy, diameterNm;
};

// Components of a label image with centroid and equivalent diameter.
std::vector<Object> Objects(const tesk::Image3d<unsigned short>& labels) {
    // The sums below are indexed by the component numbers of C, not by the labels passed in.
    tesk::LabeledImage3d<unsigned short, unsigned short> C;
    tesk::CreateForegroundRegionsFF(labels, C, tesk::nb2D_8);
    // One slot more than there are components, because the number is used directly as index and 0
    // is background. `sy` and `n` take their size from `sx`, so `sx` must be declared first.
    std::vector<double> sx(C.components.size() + 1), sy(sx.size()), n(sx.size());
    for (std::size_t y = 0; y < C.GetHeight(); ++y)
        for (std::size_t x = 0; x < C.GetWidth(); ++x)
            if (unsigned short c = C.GetVoxel(x, y, 0)) sx[c] += x, sy[c] += y, n[c] += 1;
    std::vector<Object> out;
    // The centroid is the mean pixel position: pixels at x = 10, 11 and 12 give 11. It stays in
    // pixels, while the diameter is in nanometres.
    for (const auto& [c, info] : C.components)
        out.push_back(
            {sx[c] / n[c], sy[c] / n[c], Velmora::MeasureObjectNm(C, c).equivalentDiameter});
    return out;
}

// Matches objects to vesicles; returns the number matched and appends relative diameter errors.
std::size_t Match(const std::vector<Object>& objects, const SyntheticMicrograph& m,
                  std::vector<double>* diameterErrors) {
    const std::size_t n = m.vesicles.size();
    // Indexed by truth label, with slot 0 unused; label t belongs to vesicles[t - 1].
    std::vector<double> bestDistance(n + 1, std::numeric_limits<double>::infinity());
    std::vector<const Object*> best(n + 1, nullptr);
    for (const Object& o : objects) {
        // A mean of pixel positions lies inside the image, and so does its rounded value, provided
        // the truth has the same size as the detected labels. For example, 99.6 reads pixel 100.
        const unsigned short t = m.labels.GetVoxel(std::lround(o.cx), std::lround(o.cy), 0);
        // An object centred on background matches nothing, yet it is still in the caller's object
        // count and so lowers precision.
        if (t == 0) continue;
        const GroundTruthVesicle& v = m.vesicles[t - 1];
        const double d = std::hypot(o.cx - v.centreX, o.cy - v.centreY);
        // With two objects in one vesicle at 2.0 and 3.5 pixels from its centre, the first is kept
        // and the second stays unmatched. On equal distances the earlier object wins.
        if (d < bestDistance[t]) bestDistance[t] = d, best[t] = &o;
    }
    std::size_t matched = 0;
    for (std::size_t t = 1; t <= n; ++t)
        if (best[t]) {
            ++matched;
            const double truth = m.vesicles[t - 1].diameterNm;
            // Signed: 52 nm found for a true 50 nm gives 0.04, and 45 nm gives -0.1.
            if (diameterErrors) diameterErrors->push_back((best[t]->diameterNm - truth) / truth);
        }
    return matched;
}

ImageScore Evaluate(std::size_t scene, std::uint32_t k) {
    const SyntheticMicrograph m = Velmora::bench::GenerateQualityScene(scene, k);
    const float resolution = Velmora::bench::kQualityScenes[scene].resolution;
    const tesk::Image3d<float> image = Velmora::bench::AsLoadedImage(m.image);

    const Velmora::AnalysisParameters a;
    tesk::Image3d<unsigned short> labels;
    std::ostringstream trace;
    const auto start = std::chrono::steady_clock::now();
    Velmora::DetectExosomes(image, labels, a.edgeContrast, a.areaFraction, a.roundnessThreshold,
                            nullptr, resolution, a.relativeExosomeSize,
                            a.maxRelativeClusterSize, trace);
    ImageScore s;
    // Segmentation works on the same label image, so the seeds must be measured before it runs.
    const std::vector<Object> seeds = Objects(labels);
    Velmora::SegmentExosomes(image, labels, resolution, a.minObjectDiameter);
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<Object> objects = Objects(labels);

    s.truths = m.vesicles.size();
    s.seeds = seeds.size();
    // A seed is not yet an outline, so it is matched by position and its diameter errors are not
    // collected.
    s.seedsMatched = Match(seeds, m, nullptr);
    s.objects = objects.size();
    s.objectsMatched = Match(objects, m, &s.diameterErrors);
    return s;
}

// Takes a copy because it sorts. An even count averages the middle two, so 1, 2, 4, 10 gives 3; an
// empty list gives NaN, which prints as such instead of passing for a perfect 0.
double Median(std::vector<double> v) {
    if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(v.begin(), v.end());
    const std::size_t k = v.size() / 2;
    return v.size() % 2 ? v[k] : 0.5 * (v[k - 1] + v[k]);
}

double Ratio(std::size_t a, std::size_t b) {
    return b ? double(a) / double(b) : std::numeric_limits<double>::quiet_NaN();
}

// Joins the error lists instead of averaging medians, so the median is over objects and an image
// with many matches weighs more.
ImageScore Sum(const std::vector<ImageScore>& scores) {
    ImageScore t;
    for (const ImageScore& s : scores) {
        t.truths += s.truths, t.seeds += s.seeds, t.seedsMatched += s.seedsMatched;
        t.objects += s.objects, t.objectsMatched += s.objectsMatched, t.seconds += s.seconds;
        t.diameterErrors.insert(t.diameterErrors.end(), s.diameterErrors.begin(),
                                s.diameterErrors.end());
    }
    return t;
}

void PrintRow(const char* name, std::size_t images, const ImageScore& t) {
    // Errors of -0.10, 0.02 and 0.06 give a median magnitude of 0.06 but a bias of 0.02, which is
    // why both are printed. The column widths must agree with the heading printed in main.
    std::vector<double> magnitudes = t.diameterErrors;
    for (double& e : magnitudes) e = std::abs(e);
    std::printf("%-22s %6zu %6zu %6zu %7.3f %7.3f %6zu %7.3f %7.3f %8.3f %8.3f %8.2f\n", name,
                images, t.truths, t.seeds, Ratio(t.seedsMatched, t.truths),
                Ratio(t.seedsMatched, t.seeds), t.objects, Ratio(t.objectsMatched, t.truths),
                Ratio(t.objectsMatched, t.objects), Median(magnitudes), Median(t.diameterErrors),
                images ? t.seconds / images : 0.0);
}

// The first match wins. Testing for '=' right after the name rejects longer options with the same
// start; that character can be read because n characters have already matched. Zero, negative or
// non-numeric values become 1.
unsigned ParseOption(int argc, char** argv, const char* name, unsigned fallback) {
    const std::size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=')
            return std::max(1, std::atoi(argv[i] + n + 1));
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned seeds = ParseOption(argc, argv, "--seeds", 3);
    const unsigned jobs =
        ParseOption(argc, argv, "--jobs", std::max(1u, std::thread::hardware_concurrency()));

    struct Task {
        std::size_t set;
        std::uint32_t k;
    };
    std::vector<Task> tasks;
    for (std::size_t s = 0; s < std::size(kQualityScenes); ++s)
        for (std::uint32_t k = 1; k <= seeds; ++k) tasks.push_back({s, k});
    // Sized before the threads start and not resized afterwards. Each thread writes just the slots
    // whose index it drew, so no lock is needed.
    std::vector<ImageScore> scores(tasks.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < std::min<std::size_t>(jobs, tasks.size()); ++j)
        workers.emplace_back([&] {
            // The atomic increment hands out each index once, and a thread that finishes early
            // simply draws the next. A thread ends when its index reaches the number of tasks.
            for (std::size_t i; (i = next++) < tasks.size();)
                scores[i] = Evaluate(tasks[i].set, tasks[i].k);
        });
    // The scores may be read only after all threads have joined.
    for (std::thread& w : workers) w.join();

    std::printf("Detection quality, default parameters, %u seed(s) per set.\n", seeds);
    std::printf(
        "seeds: after detection; objs: after segmentation; diam.err: median |d - d_true| / d_true "
        "of matched objects, bias: median of (d - d_true) / d_true; s/image: wall time of one "
        "image while %u run in parallel\n",
        jobs);
    std::printf("%-22s %6s %6s %6s %7s %7s %6s %7s %7s %8s %8s %8s\n", "set", "images", "true",
                "seeds", "recall", "precis.", "objs", "recall", "precis.", "diam.err", "bias",
                "s/image");
    for (std::size_t s = 0; s < std::size(kQualityScenes); ++s) {
        std::vector<ImageScore> of;
        // tasks[i] and scores[i] belong together, so rows come out in the order of the sets,
        // whichever thread finished first.
        for (std::size_t i = 0; i < tasks.size(); ++i)
            if (tasks[i].set == s) of.push_back(scores[i]);
        PrintRow(kQualityScenes[s].name, of.size(), Sum(of));
    }
    // Pools the objects of all images; it is not the mean of the rows above.
    PrintRow("total", scores.size(), Sum(scores));
    return 0;
}
