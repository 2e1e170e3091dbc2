// Detection and segmentation quality on sets of images with instance truth: the real EM images
// of emps-dev (each <id>.tif with <id>.truth.tiff), the samples (<name>.tif with
// <name>.truth.tiff) and generated micrographs. Objects are matched to truth instances one to
// one where their intersection over union is at least 0.5; per set it prints recall, precision,
// F1 and the median relative error of the equivalent diameter of the matched objects, for the
// default parameters and for each option configuration. It prints figures; it judges nothing.
//
//   bench_detection_quality_sets [--emps=DIR] [--samples=DIR] [--seeds=N] [--jobs=N]
//                                [--configs=NAME,NAME,...] [--sets=NAME,...] [--per-image]
//                                [--verbose]
//
// --emps defaults to $VELMORA_EMPS_DIR, else /work/shared/data/emps-dev; --samples to the
// source tree's samples/ (set by the build). Configurations: "defaults", "diameter3" (expected
// diameter from the median equivalent diameter of three truth objects of each image),
// "truthdiameter" (the median of all), "auto" (estimated from the image), and combinations
// with "+": "+darker", "+brighter", "+contrastX", "+border", "+wrN" (working resolution N
// px/um), e.g. "diameter3+darker+contrast2". --verbose reports every image on standard error.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/image_loading.h"
#include "detection/adaptive_detection.h"
#include "detection/parameters.h"
#include "imagelib/tesk.h"
#include "micrograph/micrograph.h"
#include "quality_scenes.h"
#include "segmentation/segment_options.h"

namespace {

namespace fs = std::filesystem;

// Loaded once, then read by all configurations and worker threads. `set` decides which rows of the
// table the scene counts in.
struct Scene {
    std::string set, name;
    tesk::Image3d<float> image;
    tesk::Image3d<unsigned short> truth;
};

// Pixel areas and equivalent diameters (pixels) of the labels of an image; index = label.
struct LabelStats {
    // An area of 0 marks a label that does not occur, so gaps in the numbering are allowed. Slot 0
    // stays 0 because background is skipped.
    std::vector<std::size_t> area;
    std::vector<char> onFrame;
};

LabelStats Stats(const tesk::Image3d<unsigned short>& labels) {
    LabelStats s;
    const std::size_t w = labels.GetWidth(), h = labels.GetHeight();
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const unsigned short l = labels.GetVoxel(x, y, 0);
            if (!l) continue;
            // Both vectors grow together to the highest label seen, so an index valid for one is
            // valid for the other. An image without labels leaves both empty.
            if (l >= s.area.size()) s.area.resize(l + 1, 0), s.onFrame.resize(l + 1, 0);
            ++s.area[l];
            // Touching the outer two pixel rows or columns counts as cut: for a width of 100 these
            // are x = 0, 1, 98 and 99. Writing x + 2 >= w avoids w - 2, which would wrap around
            // for tiny images.
            if (x <= 1 || y <= 1 || x + 2 >= w || y + 2 >= h) s.onFrame[l] = 1;
        }
    return s;
}

// Diameter of the circle with the same area: 314 pixels give about 20.
double DiameterPx(std::size_t area) { return std::sqrt(4.0 * double(area) / M_PI); }

// The resolution is in pixels per micrometre, so 672 gives about 1.49 nm per pixel. It must not be
// zero.
double NmPerPixel(const tesk::Image3d<float>& image) {
    return 1000.0 / double(image.GetResolution().x);
}

// The expected diameter a user would give from three marked vesicles: the median equivalent
// diameter of three whole truth objects spread over the label order (objects cut by the frame
// are not picked unless there is nothing else).
float DiameterFromThreeTruthObjects(const Scene& s) {
    const LabelStats t = Stats(s.truth);
    std::vector<std::size_t> whole, all;
    for (std::size_t l = 1; l < t.area.size(); ++l)
        if (t.area[l]) {
            all.push_back(l);
            if (!t.onFrame[l]) whole.push_back(l);
        }
    // With fewer than three whole objects, those cut by the frame join the pool, and if there is
    // no object at all the result is 0.
    const std::vector<std::size_t>& pool = whole.size() >= 3 ? whole : all;
    if (pool.empty()) return 0.0f;
    std::vector<double> d;
    for (int i = 0; i < 3; ++i) {
        // Picks the middle of each third of the pool: 12 objects give indices 2, 6 and 10, and 3
        // objects give 0, 1 and 2. Smaller pools repeat an index, so a single object is taken
        // three times.
        const std::size_t k = std::min(pool.size() - 1, (2 * i + 1) * pool.size() / 6);
        d.push_back(DiameterPx(t.area[pool[k]]));
    }
    std::sort(d.begin(), d.end());
    // The middle of the three sorted values, converted from pixels to nanometres.
    return static_cast<float>(d[d.size() / 2] * NmPerPixel(s.image));
}

// Holds one image or, after Add, a whole set; `images` tells how many went in and is the divisor
// for the mean time.
struct Score {
    std::size_t truths = 0, objects = 0, matched = 0, images = 0;
    std::vector<double> diameterErrors;  // |d - d_true| / d_true of matched objects
    std::vector<double> estimateErrors;  // estimated / true median diameter, auto only
    double seconds = 0.0;
};

// One-to-one matching at IoU >= 0.5: above 0.5 a partner is unique on both sides; at exactly
// 0.5 ties are taken greedily by IoU.
void Match(const tesk::Image3d<unsigned short>& found, const tesk::Image3d<unsigned short>& truth,
           double nmPerPixel, Score& score) {
    const LabelStats f = Stats(found), t = Stats(truth);
    std::map<std::pair<unsigned short, unsigned short>, std::size_t> overlap;
    // Both images are read at the same index, so they must have the same size. Pairs that share no
    // pixel never enter the map.
    for (std::size_t i = 0; i < found.GetImageSize(); ++i) {
        const unsigned short a = found.GetVoxel(i), b = truth.GetVoxel(i);
        if (a && b) ++overlap[{a, b}];
    }
    struct Pair {
        double iou;
        unsigned short a, b;
    };
    std::vector<Pair> pairs;
    for (const auto& [ab, n] : overlap) {
        // The union is both areas less the shared part, which would otherwise count twice: areas
        // 100 and 90 sharing 80 pixels give 80 / 110 = 0.73.
        const double iou = double(n) / double(f.area[ab.first] + t.area[ab.second] - n);
        if (iou >= 0.5) pairs.push_back({iou, ab.first, ab.second});
    }
    // Best overlap first, then by label, so that ties resolve the same way on each run. An object
    // of 100 pixels covering two truth objects of 50 exactly has IoU 0.5 with both, and the lower
    // truth label gets it.
    std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
        return x.iou != y.iou ? x.iou > y.iou : std::tie(x.a, x.b) < std::tie(y.a, y.b);
    });
    std::vector<char> usedA(f.area.size() + 1, 0), usedB(t.area.size() + 1, 0);
    for (const Pair& p : pairs) {
        if (usedA[p.a] || usedB[p.b]) continue;
        usedA[p.a] = usedB[p.b] = 1;
        ++score.matched;
        const double df = DiameterPx(f.area[p.a]), dt = DiameterPx(t.area[p.b]);
        // A relative error has no unit, so diameters in pixels are enough here.
        score.diameterErrors.push_back(std::abs(df - dt) / dt);
    }
    // Counts labels that occur, not connected pieces: a label in two separate parts is one object.
    for (std::size_t n : f.area) score.objects += n ? 1 : 0;
    for (std::size_t n : t.area) score.truths += n ? 1 : 0;
    (void)nmPerPixel;
}

// Unlike the choice of three, this takes in objects cut by the frame. It returns 0 if the truth
// has no object.
double MedianTruthDiameterNm(const Scene& s) {
    const LabelStats t = Stats(s.truth);
    std::vector<double> d;
    for (std::size_t n : t.area)
        if (n) d.push_back(DiameterPx(n));
    if (d.empty()) return 0.0;
    std::sort(d.begin(), d.end());
    const std::size_t k = d.size() / 2;
    return (d.size() % 2 ? d[k] : 0.5 * (d[k - 1] + d[k])) * NmPerPixel(s.image);
}

// A configuration name turned into parameters for one scene.
Velmora::AnalysisParameters Configure(const std::string& config, const Scene& s) {
    Velmora::AnalysisParameters p;
    std::stringstream parts(config);
    std::string part;
    // Parts are applied from left to right and a later one overwrites an earlier one that sets the
    // same field. "diameter3+contrast2" sets the expected diameter from the truth, then the
    // minimum contrast to 2, and leaves the rest at the defaults.
    while (std::getline(parts, part, '+')) {
        // Empty parts are accepted, so "+darker" means the same as "darker".
        if (part == "defaults" || part.empty()) {
        } else if (part == "diameter3") {
            p.objectDiameterNm = DiameterFromThreeTruthObjects(s);
        } else if (part == "truthdiameter") {
            p.objectDiameterNm = static_cast<float>(MedianTruthDiameterNm(s));
        } else if (part == "auto") {
            p.estimateObjectDiameter = true;
        } else if (part == "darker") {
            p.objects = Velmora::ObjectPolarity::Darker;
        } else if (part == "brighter") {
            p.objects = Velmora::ObjectPolarity::Brighter;
        } else if (part.starts_with("contrast")) {
            // Reads the number after the 8 letters of "contrast". Without digits strtof yields 0.
            p.minContrast = std::strtof(part.c_str() + 8, nullptr);
        } else if (part == "border") {
            p.keepBorderObjects = true;
        } else if (part.starts_with("wr")) {
            // Skips the 2 letters of "wr", so "wr336" sets 336 px/um.
            p.workingResolution = std::strtof(part.c_str() + 2, nullptr);
        } else {
            std::fprintf(stderr, "unknown configuration part '%s'\n", part.c_str());
            std::exit(2);
        }
    }
    return p;
}

Score Evaluate(const Scene& s, const std::string& config) {
    // Done for each scene, because some configurations take the diameter from the scene's own
    // truth, and before the clock starts, so that reading the truth is not timed.
    const Velmora::AnalysisParameters p = Configure(config, s);
    tesk::Image3d<unsigned short> labels;
    std::ostringstream trace;
    Velmora::DetectionReport report;
    const auto start = std::chrono::steady_clock::now();
    const float resolution = s.image.GetResolution().x;
    // The labels and the report go from detection into segmentation, so the order of the two calls
    // matters.
    Velmora::DetectObjects(s.image, labels, p, resolution, nullptr, trace, nullptr, &report);
    Velmora::SegmentObjects(s.image, labels, p, resolution, &report);
    Score score;
    score.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    score.images = 1;
    Match(labels, s.truth, NmPerPixel(s.image), score);
    // An estimate of 55 nm against a true median of 50 nm is recorded as 1.1; 1 is exact. Other
    // configurations record nothing and show "-" in the table.
    if (p.estimateObjectDiameter)
        score.estimateErrors.push_back(report.objectDiameterNm / MedianTruthDiameterNm(s));
    return score;
}

// Counts and times are summed and error lists joined, so the ratios and medians of a set are taken
// over its objects and not over per-image figures.
void Add(Score& total, const Score& s) {
    total.truths += s.truths, total.objects += s.objects, total.matched += s.matched;
    total.images += s.images, total.seconds += s.seconds;
    total.diameterErrors.insert(total.diameterErrors.end(), s.diameterErrors.begin(),
                                s.diameterErrors.end());
    total.estimateErrors.insert(total.estimateErrors.end(), s.estimateErrors.begin(),
                                s.estimateErrors.end());
}

double Median(std::vector<double> v) {
    // An empty list gives NaN, so a row without matches is not mistaken for one without error.
    if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(v.begin(), v.end());
    const std::size_t k = v.size() / 2;
    return v.size() % 2 ? v[k] : 0.5 * (v[k - 1] + v[k]);
}

// NaN where there is nothing to divide by: recall without truth objects, precision without found
// ones.
double Ratio(std::size_t a, std::size_t b) {
    return b ? double(a) / double(b) : std::numeric_limits<double>::quiet_NaN();
}

void PrintRow(const std::string& set, const std::string& config, const Score& t) {
    const double r = Ratio(t.matched, t.truths), p = Ratio(t.matched, t.objects);
    // Harmonic mean: recall 0.8 and precision 0.6 give 0.96 / 1.4 = 0.686. The comparison is also
    // false for NaN, so F1 prints as 0 when either figure is undefined.
    const double f1 = (r + p) > 0 ? 2 * r * p / (r + p) : 0.0;
    std::string estimate = "-";
    if (!t.estimateErrors.empty()) {
        char b[32];
        std::snprintf(b, sizeof b, "%.2f", Median(t.estimateErrors));
        estimate = b;
    }
    std::printf("| %-14s | %-28s | %4zu | %5zu | %5zu | %6.3f | %6.3f | %6.3f | %8.3f | %8s | %7.2f |\n",
                set.c_str(), config.c_str(), t.images, t.truths, t.objects, r, p, f1,
                Median(t.diameterErrors), estimate.c_str(),
                t.images ? t.seconds / t.images : 0.0);
    // Shows each row at once even when the output goes to a pipe or file.
    std::fflush(stdout);
}

// The first occurrence wins. An option given with nothing after '=' returns an empty string, not
// the fallback.
std::string Option(int argc, char** argv, const char* name, const std::string& fallback) {
    const std::size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
    return fallback;
}

// Needs the exact word: "--verbose=1" does not switch it on.
bool Flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

// Keeps the order, which becomes the order of the table rows, and drops empty items: "a,,b" gives
// a and b.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

// Every "<stem>.tif" of `dir` that has a "<stem>.truth.tiff" beside it, in name order.
void LoadFolder(const std::string& set, const std::string& dir, std::vector<Scene>& scenes) {
    std::vector<fs::path> images;
    std::error_code ec;
    // With the error code, a folder that cannot be opened yields no entries instead of an
    // exception; the message below is printed and the other sets still run. The truth files end in
    // ".tiff" and so are not taken for images.
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".tif") images.push_back(e.path());
    if (ec) std::fprintf(stderr, "cannot read '%s': %s\n", dir.c_str(), ec.message().c_str());
    // Directory order is unspecified; sorting keeps the scene order the same between runs.
    std::sort(images.begin(), images.end());
    for (const fs::path& path : images) {
        const fs::path truth = path.parent_path() / (path.stem().string() + ".truth.tiff");
        // An image without truth cannot be scored and is left out without a message.
        if (!fs::exists(truth)) continue;
        Scene s;
        s.set = set;
        s.name = path.stem().string();
        Velmora::LoadInputImage(path.string(), s.image);
        s.truth.ReadImage(truth.string());
        // Moved, so the pixel data need not be copied into the list.
        scenes.push_back(std::move(s));
    }
}

// Five of the synthetic quality benchmark's scenes (the same images), one image per seed.
void Generate(unsigned seeds, std::vector<Scene>& scenes) {
    const char* const kinds[] = {"336 px/um", "672 px/um", "1008 px/um", "672 high noise",
                                 "672 dense clusters"};
    for (const char* kind : kinds)
        for (std::uint32_t k = 1; k <= seeds; ++k) {
            // Scenes are looked up by name, so these strings must match the names in the quality
            // scene table.
            const std::size_t index = Velmora::bench::QualitySceneIndex(kind);
            const Velmora::SyntheticMicrograph m = Velmora::bench::GenerateQualityScene(index, k);
            Scene s;
            s.set = "generated";
            s.name = std::string(kind) + " #" + std::to_string(k);
            s.image = Velmora::bench::AsLoadedImage(m.image);
            // The generator's label image serves as the truth, so these scenes are scored just
            // like the loaded ones.
            s.truth = m.labels;
            scenes.push_back(std::move(s));
        }
}

}  // namespace

int main(int argc, char** argv) {
    const char* env = std::getenv("VELMORA_EMPS_DIR");
    // The command line comes before the environment, and a variable that is set but empty counts
    // as not set.
    const std::string emps =
        Option(argc, argv, "--emps", env && *env ? env : "/work/shared/data/emps-dev");
    const std::string samples = Option(argc, argv, "--samples", VELMORA_SAMPLES_DIR);
    // Zero is allowed here and means no generated images, while the number of jobs below is raised
    // to at least 1.
    const unsigned seeds = unsigned(std::max(0, std::atoi(Option(argc, argv, "--seeds", "1").c_str())));
    const unsigned jobs = unsigned(std::max(
        1, std::atoi(Option(argc, argv, "--jobs",
                            std::to_string(std::max(1u, std::thread::hardware_concurrency())))
                         .c_str())));
    const std::vector<std::string> configs =
        Split(Option(argc, argv, "--configs", "defaults,diameter3,auto"));
    const std::vector<std::string> sets =
        Split(Option(argc, argv, "--sets", "emps-dev,samples,generated"));
    const bool perImage = Flag(argc, argv, "--per-image");
    const bool verbose = Flag(argc, argv, "--verbose");

    // All images are held in memory together. The list is complete before the threads start and
    // does not change afterwards, so they can read it without a lock.
    std::vector<Scene> scenes;
    for (const std::string& set : sets) {
        // A set name that fits none of these tests loads nothing and later gets no row.
        if (set == "emps-dev") LoadFolder(set, emps, scenes);
        if (set == "samples") LoadFolder(set, samples, scenes);
        if (set == "generated") Generate(seeds, scenes);
    }

    struct Task {
        std::size_t scene, config;
    };
    std::vector<Task> tasks;
    // One task for each pair of scene and configuration: 10 scenes under 3 configurations make 30.
    for (std::size_t c = 0; c < configs.size(); ++c)
        for (std::size_t i = 0; i < scenes.size(); ++i) tasks.push_back({i, c});
    // One slot per task, fixed in size while the threads run; each slot is written by the one
    // thread that drew its index.
    std::vector<Score> scores(tasks.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < std::min<std::size_t>(jobs, tasks.size()); ++j)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < tasks.size();)
            {
                scores[i] = Evaluate(scenes[tasks[i].scene], configs[tasks[i].config]);
                // These lines appear in the order in which images finish. Each is written by a
                // single call, which keeps lines from different threads apart.
                if (verbose)
                    std::fprintf(stderr, "%s %s: %zu/%zu matched of %zu found, %.1f s\n",
                                 scenes[tasks[i].scene].name.c_str(),
                                 configs[tasks[i].config].c_str(), scores[i].matched,
                                 scores[i].truths, scores[i].objects, scores[i].seconds);
            }
        });
    // From here on the main thread alone reads the scores.
    for (std::thread& w : workers) w.join();

    std::printf(
        "Matched: IoU >= 0.5, one to one. diam.err: median |d - d_true| / d_true of matched "
        "objects (pixel-count areas). estimate: median of estimated / true median diameter "
        "(auto). s/image: wall time of detection + segmentation while %u run in parallel.\n\n",
        jobs);
    std::printf("| %-14s | %-28s | %4s | %5s | %5s | %6s | %6s | %6s | %8s | %8s | %7s |\n", "set",
                "configuration", "imgs", "true", "found", "recall", "precis", "F1", "diam.err",
                "estimate", "s/image");
    // Each run of dashes is the column width plus the two spaces around it, 14 + 2 = 16 for the
    // first. A change of width must be made here, in the heading and in PrintRow.
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(16, '-').c_str(),
                std::string(30, '-').c_str(), std::string(6, '-').c_str(),
                std::string(7, '-').c_str(), std::string(7, '-').c_str(),
                std::string(8, '-').c_str(), std::string(8, '-').c_str(),
                std::string(8, '-').c_str(), std::string(10, '-').c_str(),
                std::string(10, '-').c_str(), std::string(9, '-').c_str());
    for (const std::string& set : sets)
        for (std::size_t c = 0; c < configs.size(); ++c) {
            Score total;
            // Goes through all tasks again to gather one set and configuration, so the table does
            // not depend on the order in which threads finished.
            for (std::size_t i = 0; i < tasks.size(); ++i)
                if (tasks[i].config == c && scenes[tasks[i].scene].set == set) {
                    Add(total, scores[i]);
                    // The rows of single images come before the total of their set and carry the
                    // image name in the first column.
                    if (perImage) PrintRow(scenes[tasks[i].scene].name, configs[c], scores[i]);
                }
            // A set for which nothing was loaded gets no row.
            if (total.images) PrintRow(set, configs[c], total);
        }
    return 0;
}
