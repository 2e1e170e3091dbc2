// Process-level tests of velmora-batch: they run the built binary on synthetic micrographs and
// compare its files with what the program's own functions make of the same images.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "batch_test_support.h"
#include "data/image_loading.h"
#include "data/label_files.h"
#include "data/overlay.h"
#include "data/quantitative.h"
#include "detection/adaptive_detection.h"
#include "detection/detect_exosomes.h"
#include "detection/parameters.h"
#include "imagelib/tesk.h"
#include "micrograph/micrograph.h"
#include "segmentation/segment_exosomes.h"
#include "segmentation/segment_options.h"
#include "support/test_support.h"

namespace Velmora {
namespace {

namespace fs = std::filesystem;
using batchtest::BatchRun;
using batchtest::ReadFileBytes;

// What the program does to one position: load, detect, segment (with the given parameters).
struct Analysis {
    // The input as LoadInputImage returns it. It stays beside the results because the overlay test
    // renders from it and the stage test compares its size.
    tesk::Image3d<float> image;
    // `seeds` is the label image as detection leaves it and `labels` the same image after
    // segmentation. The two hold the same labels when detection finds no object, because
    // segmentation is then skipped.
    tesk::Image3d<unsigned short> seeds, labels;
    // The text that detection writes to its trace stream. Without `--quiet` the tool prints the
    // same text on standard output, so tests compare it with `BatchRun::out`.
    std::string trace;
    // The intermediate images of detection, compared one by one with the files of `--dump-stages`.
    DetectionStages stages;
};

// Builds the expected result in process, so that a test compares the tool with the library and not
// with stored files. Detection gets its settings one by one here, so a field of `p` that is not
// passed below has no effect. Use AnalyseWithOptions for the object diameter, polarity, contrast,
// working resolution and border settings.
Analysis Analyse(const std::string& path, const AnalysisParameters& p = {}) {
    Analysis a;
    a.image = LoadInputImage(path);
    a.labels = MakeEmptyLabels(a.image);
    SilentProgress progress;
    std::ostringstream trace;
    // The horizontal resolution serves both detection and segmentation, so the two work at the
    // same scale.
    const float res = a.image.GetResolution().x;
    DetectExosomes(a.image, a.labels, p.edgeContrast, p.areaFraction, p.roundnessThreshold,
                   &progress, res, p.relativeExosomeSize, p.maxRelativeClusterSize, trace,
                   &a.stages);
    a.trace = trace.str();
    // Segmentation rewrites the labels in place, so the seeds must be copied before it runs. The
    // seed tests would otherwise compare grown objects.
    a.seeds = a.labels;
    // Segmentation starts from seeds, so an image without any keeps its empty labels.
    if (CountLabels(a.labels) > 0) SegmentExosomes(a.image, a.labels, res, p.minObjectDiameter);
    return a;
}

// The same through the detection options' entries.
Analysis AnalyseWithOptions(const std::string& path, const AnalysisParameters& p) {
    Analysis a;
    a.image = LoadInputImage(path);
    a.labels = MakeEmptyLabels(a.image);
    std::ostringstream trace;
    const float res = a.image.GetResolution().x;
    DetectionReport report;
    // Detection fills `report` and segmentation reads it below, so the calls must keep this order
    // and share the one report. The whole parameter set goes to both, unlike in Analyse.
    DetectObjects(a.image, a.labels, p, res, nullptr, trace, &a.stages, &report);
    a.trace = trace.str();
    a.seeds = a.labels;
    // As in Analyse, an image without seeds is not segmented.
    if (CountLabels(a.labels) > 0) SegmentObjects(a.image, a.labels, p, res, &report);
    return a;
}

// Small micrographs (the tests also run in an unoptimised sanitizer build), shared by the suite.
class BatchToolTest : public TempDirTest {
  protected:
    // GoogleTest calls this once per suite, and each class derived from this one forms a suite of
    // its own. The directory and the images are therefore made anew for each of them, and
    // TearDownTestSuite has to clear `dir_` in between.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        // Writes one micrograph into the shared directory and returns its full path. The seed is
        // fixed for each image, so the tests that need detectable vesicles or a changed result see
        // the same picture in each run.
        const auto make = [](const char* name, std::size_t w, std::size_t h, float res, int count,
                             std::uint32_t seed) {
            MicrographParameters p;
            p.width = w, p.height = h, p.pixelsPerMicrometre = res, p.count = count, p.seed = seed;
            SaveMicrograph(GenerateMicrograph(p), p, dir_->File(name));
            return dir_->File(name);
        };
        // 256 pixels across: the segmentation floods background from beyond 100 pixels (at
        // 672 px/um) of every seed, so much smaller images have no background marker inside.
        images_ = {make("first.tif", 256, 256, 672.0f, 5, 5),
                   make("second.tif", 256, 256, 640.0f, 6, 44),
                   make("third.tif", 256, 256, 700.0f, 5, 21),
                   make("fourth.tif", 256, 256, 600.0f, 5, 13)};
    }
    static void TearDownTestSuite() {
        // The directory object lives on the heap because its lifetime is that of the suite and not
        // that of the program. `images_` keeps its old paths until the next set-up assigns new
        // ones, so they must not be used after this point.
        delete dir_;
        dir_ = nullptr;
    }

    // Runs the tool with its captured output in the subfolder `run` of the test's own directory.
    // RunBatchTool deletes the two capture files but leaves the folder, which is the single entry
    // that the usage test expects to find afterwards.
    BatchRun Run(const std::vector<std::string>& args) {
        return batchtest::RunBatchTool(args, DirPath() / "run");
    }
    // Valid for `i` from 0 to 3, without a bounds check. The file is shared by the suite, so a
    // test that needs a changed image or a file beside it should work on a copy or clean up.
    static const std::string& Image(std::size_t i) { return images_[i]; }

  private:
    static TempDir* dir_;
    static std::vector<std::string> images_;
};

TempDir* BatchToolTest::dir_ = nullptr;
std::vector<std::string> BatchToolTest::images_;

// ---- usage ----

struct UsageCase {
    // Becomes the last part of the test's name, where GoogleTest accepts letters, digits and
    // underscores, and it must be unique within the list.
    const char* name;
    // An argument that starts with '@' stands for a path in the test's directory, which is not
    // known yet when the list of cases is built.
    std::vector<std::string> args;
    const char* complaint;  // part of the message on standard error
};

class BatchUsageTest : public BatchToolTest, public ::testing::WithParamInterface<UsageCase> {};

// None of the named inputs is created, so the tool has to refuse on the strength of the arguments
// alone, before it opens an image. Status 2 marks such a refusal, while a run in which a file
// fails ends with 1.
TEST_P(BatchUsageTest, RefusesWithExitStatusTwo) {
    // GetParam() returns a constant reference to the shared case, so the placeholders are replaced
    // in a copy.
    std::vector<std::string> args = GetParam().args;
    // For example "@x/a.tif" becomes the path of `x/a.tif` below the test's directory. An option
    // such as "--detect" does not start with '@' and passes unchanged.
    for (std::string& a : args)
        if (a.starts_with("@")) a = File(a.substr(1));
    const BatchRun r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(GetParam().complaint), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos);
    // Usage errors belong on standard error, which leaves standard output empty for a script that
    // reads the trace from it.
    EXPECT_EQ(r.out, "");
    // Nothing was written next to the would-be inputs.
    EXPECT_EQ(std::distance(fs::directory_iterator(DirPath()), fs::directory_iterator()), 1);
}

// The values lie just outside a rule: 2 is above the upper bound 1.90, 0.6 is above 0.500, and
// 0.155 has three decimals where two are allowed. The last two cases concern file names. `x/a.tif`
// and `y/a.tif` would both give `seg_a.tif` in one folder, and the overlay of `a.tif` would be
// `export_a.tif`, which is itself an input.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchUsageTest,
    ::testing::Values(
        UsageCase{"no_arguments", {}, "nothing to do"},
        UsageCase{"unknown_option", {"--detect", "--frobnicate", "@a.tif"}, "unknown option"},
        UsageCase{"no_images", {"--detect", "--save-seg"}, "no input images"},
        UsageCase{"no_action", {"--load-seg", "@a.tif"}, "nothing to do"},
        UsageCase{"segment_without_seeds", {"--segment", "@a.tif"}, "--segment needs seeds"},
        UsageCase{"detect_and_load", {"--detect", "--load-seg", "@a.tif"}, "--load-seg"},
        UsageCase{"contours_without_export", {"--detect", "--contours", "@a.tif"}, "--export"},
        UsageCase{"flag_with_value", {"--detect=yes", "@a.tif"}, "takes no value"},
        UsageCase{"results_without_file", {"--detect", "--results", "@a.tif"}, "--results"},
        UsageCase{"above_range",
                  {"--detect", "--max-relative-cluster-size=2", "@a.tif"},
                  "must lie in 0.10 to 1.90"},
        UsageCase{"below_range", {"--detect", "--edge-contrast=-0.1", "@a.tif"}, "must lie in"},
        UsageCase{"diameter_above_range",
                  {"--segment", "--load-seg", "--min-object-diameter=0.6", "@a.tif"},
                  "must lie in 0.000 to 0.500"},
        UsageCase{"too_many_decimals",
                  {"--detect", "--area-fraction=0.155", "@a.tif"},
                  "at most 2 decimals"},
        UsageCase{
            "not_a_number", {"--detect", "--roundness-threshold=high", "@a.tif"}, "decimal number"},
        UsageCase{"exponent", {"--detect", "--edge-contrast=1e-3", "@a.tif"}, "decimal number"},
        UsageCase{"unknown_polarity", {"--detect", "--objects=dark", "@a.tif"}, "darker, brighter"},
        UsageCase{"diameter_not_a_number",
                  {"--detect", "--object-diameter=big", "@a.tif"},
                  "decimal number"},
        UsageCase{"negative_contrast", {"--detect", "--min-contrast=-1", "@a.tif"}, "must lie in"},
        UsageCase{"border_flag_with_value",
                  {"--detect", "--keep-border-objects=1", "@a.tif"},
                  "takes no value"},
        UsageCase{"zero_jobs", {"--detect", "--jobs=0", "@a.tif"}, "--jobs"},
        UsageCase{"same_output_twice",
                  {"--detect", "--save-seg=@out", "@x/a.tif", "@y/a.tif"},
                  "would both be written"},
        UsageCase{"output_replaces_input",
                  {"--load-seg", "--export", "@a.tif", "@export_a.tif"},
                  "would replace"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both options work without an image or an action and end with status 0, although an empty command
// line is a usage error.
TEST_F(BatchToolTest, HelpAndVersion) {
    BatchRun r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Usage: velmora-batch [OPTIONS] IMAGE.tif...\n")) << r.out;
    for (const char* option :
         {"--detect", "--segment", "--load-seg[=DIR]", "--save-seg[=DIR]", "--results=FILE",
          "--export[=DIR]", "--contours", "--dump-stages=DIR", "--edge-contrast=X",
          "--area-fraction=X", "--roundness-threshold=X", "--min-object-diameter=X",
          "--max-relative-cluster-size=X", "--relative-exosome-size=X", "--jobs=N", "--quiet",
          "--version"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    // Only the start of the line is checked, so a new version number does not break the test.
    r = Run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("velmora-batch ")) << r.out;
}

// The bounds of the dialog's ranges are accepted, whatever the decimals they are written with.
TEST_F(BatchToolTest, RangeBoundsAreAccepted) {
    // No "seg_" file lies beside the first image, so `--load-seg` finds no objects. The run still
    // succeeds and the table consists of its header line, which keeps the test quick and
    // independent of what the extreme values would do to an analysis.
    const std::string results = File("table.txt");
    const BatchRun r = Run({"--load-seg", "--results=" + results, "--edge-contrast=1",
                            "--area-fraction=0", "--roundness-threshold=1.00",
                            "--min-object-diameter=0.5", "--max-relative-cluster-size=1.9",
                            "--relative-exosome-size=0.1", "--quiet", Image(0)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(results), std::string(quantitativeHeader) + "\n");
}

// ---- results equal the program's ----

TEST_F(BatchToolTest, DetectSegmentSaveAndResultsEqualTheProgramsFunctions) {
    // The table is placed inside the output folder, which the test does not create. The run has to
    // make the folder itself before it writes there.
    const std::string out = File("out"), table = File("out/table.txt");
    const BatchRun r = Run({"--detect", "--segment", "--save-seg=" + out, "--export=" + out,
                            "--results=" + table, "--jobs=2", Image(0), Image(1)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
    // Not a terminal: one progress line per image.
    EXPECT_NE(r.err.find("velmora-batch: [1/2] "), std::string::npos) << r.err;
    // The two counters are searched for separately, so the test does not depend on which image
    // finishes first with two jobs.
    EXPECT_NE(r.err.find("velmora-batch: [2/2] "), std::string::npos) << r.err;

    std::vector<std::string> paths;
    std::vector<tesk::Image3d<unsigned short>> labels;
    std::string trace;
    // Each image is analysed again in process, in input order. The traces are joined in that order
    // too, because standard output has to follow the inputs even though two jobs ran.
    for (std::size_t i : {0u, 1u}) {
        const Analysis a = Analyse(Image(i));
        // Without objects the comparisons below would pass on empty label images and prove little.
        ASSERT_GT(CountLabels(a.labels), 0u) << "the micrograph should have detectable vesicles";
        trace += a.trace;
        const std::string name = fs::path(Image(i)).filename().string();

        tesk::Image3d<unsigned short> saved;
        saved.ReadImage(out + "/seg_" + name);
        EXPECT_TRUE(ImagesEqual(saved, a.labels)) << name;
        // The pixels were compared above; the byte comparison also covers what else the file
        // holds, such as its metadata. The reference file is overwritten for each image.
        SaveLabelFile(File("seg_reference.tif"), a.labels);
        EXPECT_EQ(ReadFileBytes(out + "/seg_" + name), ReadFileBytes(File("seg_reference.tif")));

        // The overlay is rendered from the segmented labels and not from the seeds, as `--export`
        // has to do when `--segment` is given.
        tesk::SaveImage(File("export_reference.tif"),
                        RenderOverlayImage(a.image, &a.labels, false, false));
        EXPECT_EQ(ReadFileBytes(out + "/export_" + name),
                  ReadFileBytes(File("export_reference.tif")));
        paths.push_back(Image(i));
        labels.push_back(a.labels);
    }
    // One table covers both images, so the paths and the labels must have been collected in the
    // same order as the inputs on the command line.
    EXPECT_EQ(ReadFileBytes(table), BuildQuantitativeTable(paths, labels));
    EXPECT_EQ(r.out, trace);
}

TEST_F(BatchToolTest, ParametersReachDetectionAndSegmentation) {
    // These four values must match the options in the command below. Fields not set here keep
    // their defaults, as do the options left out there.
    AnalysisParameters p;
    p.roundnessThreshold = 0.0f;
    p.minObjectDiameter = 0.06f;
    p.relativeExosomeSize = 1.2f;
    p.edgeContrast = 0.01f;
    const std::string table = File("table.txt");
    const BatchRun r = Run({"--detect", "--segment", "--results=" + table, "--quiet",
                            "--roundness-threshold=0", "--min-object-diameter=0.06",
                            "--relative-exosome-size=1.2", "--edge-contrast=0.01", Image(0)});
    ASSERT_EQ(r.status, 0) << r.err;
    // `--quiet` silences the trace on standard output; the table is still written.
    EXPECT_EQ(r.out, "");
    const Analysis changed = Analyse(Image(0), p), defaults = Analyse(Image(0));
    const std::vector<std::string> paths{Image(0)};
    const std::string expected = BuildQuantitativeTable(paths, std::vector{changed.labels});
    EXPECT_EQ(ReadFileBytes(table), expected);
    // If the changed and the default parameters gave the same table, the comparison above would
    // pass even when the tool ignored its options.
    EXPECT_NE(expected, BuildQuantitativeTable(paths, std::vector{defaults.labels}))
        << "the chosen parameters should change this image's result";
}

// Each detection option reaches detection and segmentation as the library entries take it.
struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    // What `args` should amount to. A case states the same settings twice, once as text and once
    // as fields, and the test checks that both lead to the same table.
    AnalysisParameters parameters;
};

// Lets a case be written as one expression: the function changes a default set, which is returned.
// It takes a plain function pointer, so the lambdas passed to it cannot capture anything.
AnalysisParameters With(void (*set)(AnalysisParameters&)) {
    AnalysisParameters p;
    set(p);
    return p;
}

class BatchOptionTest : public BatchToolTest, public ::testing::WithParamInterface<OptionCase> {};

// Compares the table of a full run with that of AnalyseWithOptions, and then with a default
// analysis to make sure that the option matters for this image.
TEST_P(BatchOptionTest, ReachesDetectionAndSegmentation) {
    const OptionCase& c = GetParam();
    const std::string table = File("table.txt");
    std::vector<std::string> args = {"--detect", "--segment", "--results=" + table, "--quiet"};
    // The options of the case go between the fixed options and the image, which stays the last
    // argument.
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(Image(2));
    const BatchRun r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> paths{Image(2)};
    const Analysis a = AnalyseWithOptions(Image(2), c.parameters);
    EXPECT_EQ(ReadFileBytes(table), BuildQuantitativeTable(paths, std::vector{a.labels}));
    EXPECT_NE(ReadFileBytes(table),
              BuildQuantitativeTable(paths, std::vector{Analyse(Image(2)).labels}))
        << "the option should change this image's result";
}

// A case may set several fields when one option alone would not be a useful setting for this
// image. "auto" does not give a diameter but sets the flag that has it estimated.
INSTANTIATE_TEST_SUITE_P(
    Options, BatchOptionTest,
    ::testing::Values(
        OptionCase{"diameter",
                   {"--object-diameter=150"},
                   With([](AnalysisParameters& p) { p.objectDiameterNm = 150.0f; })},
        OptionCase{"estimated",
                   {"--object-diameter=auto"},
                   With([](AnalysisParameters& p) { p.estimateObjectDiameter = true; })},
        OptionCase{"brighter_with_contrast",
                   {"--objects=brighter", "--min-contrast=0.5"},
                   With([](AnalysisParameters& p) {
                       p.objects = ObjectPolarity::Brighter;
                       p.minContrast = 0.5f;
                   })},
        OptionCase{"working_resolution_and_border",
                   {"--working-resolution=350", "--keep-border-objects"},
                   With([](AnalysisParameters& p) {
                       p.workingResolution = 350.0f;
                       p.keepBorderObjects = true;
                   })}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchToolTest, LoadSegAndSegmentGrowTheSavedSeeds) {
    const Analysis a = Analyse(Image(1));
    // The seeds go into the test's own directory, away from the image, so the run can find them
    // only through the folder given to `--load-seg`.
    SaveLabelFile(File("seg_second.tif"), a.seeds);
    const std::string table = File("table.txt");
    const BatchRun r = Run({"--load-seg=" + DirPath().string(), "--segment", "--save-seg",
                            "--results=" + table, Image(1)});
    ASSERT_EQ(r.status, 0) << r.err;
    // `--save-seg` without a folder writes beside the input, which here is the directory shared by
    // the suite.
    const fs::path besideInput = fs::path(Image(1)).parent_path() / "seg_second.tif";
    tesk::Image3d<unsigned short> saved;
    saved.ReadImage(besideInput.string());
    // The file is removed once it has been read, because a later test with a plain `--load-seg` on
    // this image would pick it up from the shared directory.
    fs::remove(besideInput);
    EXPECT_TRUE(ImagesEqual(saved, a.labels));
    EXPECT_EQ(ReadFileBytes(table),
              BuildQuantitativeTable(std::vector{Image(1)}, std::vector{a.labels}));
}

// ---- parallel runs ----

std::map<std::string, std::string> FilesBelow(const fs::path& root) {
    // Maps each file's path relative to `root` to its bytes. Relative names let runs with
    // different output folders be compared: `out0/stages/first/marks.tif` and
    // `out1/stages/first/marks.tif` both become `stages/first/marks.tif`.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).string()] = ReadFileBytes(e.path());
    return files;
}

// Any number of jobs: one image at a time; two and three, where images wait for a place; four,
// where the fifth, larger, image waits for one.
TEST_F(BatchToolTest, OneJobAndSeveralJobsGiveIdenticalOutputs) {
    // A fifth image of another size makes the work uneven, so that images can finish in an order
    // other than that of the input.
    MicrographParameters larger;
    larger.width = 320, larger.height = 288, larger.pixelsPerMicrometre = 672.0f;
    larger.count = 6, larger.seed = 8;
    const std::string largerImage = File("larger.tif");
    SaveMicrograph(GenerateMicrograph(larger), larger, largerImage);
    const std::vector<std::string> images = {Image(0), Image(1), Image(2), Image(3), largerImage};
    // The first entry, a run without parallel work, is the reference for the others. `runs` below
    // must equal the number of entries.
    const char* const jobs[] = {"--jobs=1", "--jobs=4", "--jobs=3", "--jobs=2"};
    constexpr int runs = 4;
    std::map<std::string, std::string> outputs[runs];
    std::string traces[runs];
    for (int k = 0; k < runs; ++k) {
        // Each run gets a folder of its own, so no run can pass on files left by an earlier one.
        const std::string out = File("out" + std::to_string(k));
        std::vector<std::string> args = {
            "--detect", "--segment", "--save-seg=" + out, "--export=" + out, "--contours",
            "--dump-stages=" + out + "/stages", "--results=" + out + "/table.txt",
            "--summary=" + out + "/summary.txt", jobs[k]};
        args.insert(args.end(), images.begin(), images.end());
        const BatchRun r = Run(args);
        ASSERT_EQ(r.status, 0) << jobs[k] << "\n" << r.err;
        outputs[k] = FilesBelow(out);
        traces[k] = r.out;
        // The record's creation time is the only part that may differ.
        std::string& record = outputs[k]["table.velmora.json"];
        // The search starts at the line break before the key. If the record were absent, the
        // lookup above would have inserted an empty string, nothing would be found and the
        // assertion would stop the test.
        const std::size_t created = record.find("\n  \"created\": ");
        ASSERT_NE(created, std::string::npos) << record;
        // Removes the line break before the entry and the entry itself, up to the next line break,
        // which stays. The rest of the record is compared byte for byte.
        record.erase(created, record.find('\n', created + 1) - created);
    }
    // Each image yields a label file, an overlay and six stage files. The table, its record and
    // the summary come once per run, so five images give 5 * 8 + 3 = 43 files.
    EXPECT_EQ(outputs[0].size(), images.size() * (2 + 6) + 3);
    for (int k = 1; k < runs; ++k) {
        SCOPED_TRACE(jobs[k]);
        // With equal counts, finding each name of the first run in the other one also shows that
        // the other has no extra file.
        ASSERT_EQ(outputs[0].size(), outputs[k].size());
        for (const auto& [name, bytes] : outputs[0]) {
            ASSERT_TRUE(outputs[k].count(name)) << name;
            // The comparison is made inside EXPECT_TRUE so that a failure prints the file's name
            // and not the bytes of two images.
            EXPECT_TRUE(outputs[k][name] == bytes) << name << " differs";
        }
        EXPECT_EQ(traces[0], traces[k]);
    }
    EXPECT_FALSE(traces[0].empty());
    EXPECT_EQ(traces[0], traces[1]);
    // The table keeps the input order.
    std::istringstream table(outputs[0]["table.txt"]);
    // The path is the text before the first tab. It is recorded whenever it changes from one row
    // to the next, so several objects of one image count once. Rows of an image that were split by
    // another's would list it twice and fail the comparison.
    std::string line, lastPath;
    std::vector<std::string> order;
    std::getline(table, line);
    while (std::getline(table, line)) {
        const std::string path = line.substr(0, line.find('\t'));
        if (path != lastPath) order.push_back(lastPath = path);
    }
    std::vector<std::string> inputOrder;
    // An image without objects has no row in the table, so it is left out of the expected order as
    // well.
    for (const std::string& image : images)
        if (std::find(order.begin(), order.end(), image) != order.end())
            inputOrder.push_back(image);
    EXPECT_EQ(order, inputOrder);
    // With fewer than two images in the table, its order would say nothing.
    EXPECT_GE(order.size(), 2u);
}

// ---- stage dumps ----

template <class T>
tesk::Image3d<T> ReadAs(const std::string& path) {
    tesk::Image3d<T> image;
    image.ReadImage(path);
    return image;
}

// `T` must be the element type of `M`, because `at<T>` reads the memory as that type without
// converting it. The first plane is compared exactly, without a tolerance, and a NaN counts as a
// difference even when both sides hold one.
template <class T>
::testing::AssertionResult EqualsMat(const tesk::Image3d<T>& image, const cv::Mat& M) {
    // The sizes are checked first because the loops run over the size of `M` and would otherwise
    // read outside a smaller image. OpenCV takes the row before the column, the image takes x
    // before y.
    if (static_cast<int>(image.GetWidth()) != M.cols ||
        static_cast<int>(image.GetHeight()) != M.rows)
        return ::testing::AssertionFailure() << "size differs";
    for (int y = 0; y < M.rows; ++y)
        for (int x = 0; x < M.cols; ++x)
            if (image.GetVoxel(x, y, 0) != M.at<T>(y, x))
                return ::testing::AssertionFailure() << "differs at (" << x << ", " << y << ")";
    return ::testing::AssertionSuccess();
}

// `--dump-stages` is given without `--detect`: it counts as an action by itself and makes the tool
// run detection.
TEST_F(BatchToolTest, DumpStagesWritesTheSixStagesOfEveryImage) {
    const std::string dir = File("stages");
    const BatchRun r = Run({"--dump-stages=" + dir, "--quiet", Image(0), Image(1)});
    ASSERT_EQ(r.status, 0) << r.err;
    for (std::size_t i : {0u, 1u}) {
        const Analysis a = Analyse(Image(i));
        // The stages of an image go into a folder named after it without the extension, for
        // example `stages/first/` for `first.tif`.
        const std::string d = dir + "/" + fs::path(Image(i)).stem().string() + "/";
        SCOPED_TRACE(d);
        const struct {
            const char* file;
            tesk::ImageType type;
        } expected[] = {{"preprocessed.tif", tesk::ImageType::GrayFloat},
                        {"marks.tif", tesk::ImageType::GrayFloat},
                        {"candidates.tif", tesk::ImageType::GrayFloat},
                        {"filtered.tif", tesk::ImageType::Gray8},
                        {"seed-mask.tif", tesk::ImageType::GrayFloat},
                        {"seeds.tif", tesk::ImageType::Gray16}};
        // The stored pixel type is checked separately, because the comparisons below read each
        // file into an image of a chosen type.
        for (const auto& e : expected) EXPECT_EQ(tesk::ReadImageType(d + e.file), e.type) << e.file;
        // Exactly six entries, so a stray or temporary file in the folder fails the test.
        EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 6);

        EXPECT_TRUE(EqualsMat(ReadAs<float>(d + "preprocessed.tif"), a.stages.preprocessed));
        EXPECT_TRUE(EqualsMat(ReadAs<float>(d + "marks.tif"), a.stages.marks));
        EXPECT_TRUE(EqualsMat(ReadAs<float>(d + "candidates.tif"), a.stages.candidates));
        EXPECT_TRUE(EqualsMat(ReadAs<unsigned char>(d + "filtered.tif"), a.stages.filtered));
        EXPECT_TRUE(EqualsMat(ReadAs<float>(d + "seed-mask.tif"), a.stages.seedMask));
        const auto seeds = ReadAs<unsigned short>(d + "seeds.tif");
        // The seeds are compared as they stood before segmentation, which is why Analysis keeps
        // them apart from the labels.
        EXPECT_TRUE(ImagesEqual(seeds, a.seeds));
        EXPECT_EQ(seeds.GetSize(), a.image.GetSize());
        // The candidates are a float mask of 0 and 1, while the filtered mask is stored in 8 bits
        // as 0 and 255. Code that reads these files must not mix up the two scales.
        for (float v : ReadAs<float>(d + "candidates.tif")) ASSERT_TRUE(v == 0.0f || v == 1.0f);
        for (unsigned char v : ReadAs<unsigned char>(d + "filtered.tif"))
            ASSERT_TRUE(v == 0 || v == 255);
    }
}

// ---- bad input ----

// A label image with one disc, as a hand-drawn "seg_" file would hold.
tesk::Image3d<unsigned short> DiscLabels(const tesk::Image3d<float>& image) {
    // The last argument, 7, is the label of the disc. The bad-input test looks for it in the table
    // as the good file's path followed by "\t7\t".
    return MakeDisc(image.GetWidth(), image.GetHeight(), 120, 110, 30, 7);
}

struct BadInputCase {
    const char* name;
    // Prepares the bad file(s) in `dir` and returns the options before the inputs and the bad
    // input path (empty when the bad part is not an input).
    std::function<std::pair<std::vector<std::string>, std::string>(const fs::path& dir,
                                                                   const std::string& good)>
        prepare;
    // The message, with "%s" for the bad input's full path and "%n" for its file name.
    std::string message;
    // False for the case in which the table itself cannot be written. The test then neither asks
    // for its usual table nor looks into it.
    bool tableWritten = true;
};

class BatchBadInputTest : public BatchToolTest,
                          public ::testing::WithParamInterface<BadInputCase> {};

// Each case runs one good image, followed by the bad one if there is any. The run must end with
// status 1, name the bad file and still deliver the good image's row.
TEST_P(BatchBadInputTest, ReportsTheFileAndGoesOnWithTheOthers) {
    // The good input is a copy of a micrograph with a "seg_" file beside it.
    const std::string good = File("good.tif");
    // The copy lies in the test's own directory, so the "seg_" file written beside it does not
    // reach the other tests through the shared images.
    fs::copy_file(Image(0), good);
    const tesk::Image3d<float> goodImage = LoadInputImage(good);
    SaveLabelFile(File("seg_good.tif"), DiscLabels(goodImage));
    const std::string table = File("table.txt");

    // The files are prepared here and not in the list of cases, because the directory exists only
    // while the test runs.
    auto [options, bad] = GetParam().prepare(DirPath(), good);
    std::vector<std::string> args = options;
    if (GetParam().tableWritten) args.push_back("--results=" + table);
    // The good image comes first, which makes the bad one the second position. The warning about
    // the unknown pixel size quotes that number.
    args.push_back(good);
    if (!bad.empty()) args.push_back(bad);
    args.push_back("--quiet");
    const BatchRun r = Run(args);
    EXPECT_EQ(r.status, 1) << r.err;

    std::string message = GetParam().message;
    // A case without a bad input has no placeholder in its message, so neither replacement takes
    // place and the empty path is not used.
    if (const auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, bad);
    if (const auto at = message.find("%n"); at != std::string::npos)
        message.replace(at, 2, fs::path(bad).filename().string());
    EXPECT_NE(r.err.find(message), std::string::npos) << "expected: " << message << "\n" << r.err;

    // The good image went through: its disc is in the table, which lists no other input.
    const std::string written = ReadFileBytes(table);
    if (GetParam().tableWritten) {
        EXPECT_NE(written.find(good + "\t7\t"), std::string::npos) << written;
        if (!bad.empty()) {
            EXPECT_EQ(written.find(bad + "\t"), std::string::npos);
        }
    }
}

// Writes `image` under `name` as a 16-bit input and returns the options and the path that a case
// has to supply. It does not write the "seg_" file; the caller adds that, since it is the part
// that differs between the cases.
std::pair<std::vector<std::string>, std::string> WithSeg(const fs::path& dir,
                                                         const std::string& name,
                                                         const tesk::Image3d<float>& image) {
    const std::string path = (dir / name).string();
    tesk::Image3d<unsigned short> copy;
    copy.CopyMetadata(image);
    // The room must be made before the copy below, which writes through `copy.begin()` and does
    // not enlarge the image.
    copy.MakeRoom(image.GetWidth(), image.GetHeight(), 1);
    // The conversion drops the fraction, so 12.7 becomes 12. The values must lie in 0 to 65535,
    // since converting a float outside the target's range is undefined in C++.
    std::transform(image.begin(), image.end(), copy.begin(),
                   [](float v) { return static_cast<unsigned short>(v); });
    tesk::SaveImage(path, copy);
    return {{"--load-seg"}, path};
}

// The cases cover the ways in which a run can fail: at loading the input, at its missing
// calibration, at its "seg_" file and at writing a result. Where a message ends in "(Error='", the
// text that follows is left unchecked.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchBadInputTest,
    ::testing::Values(
        BadInputCase{"missing_input",
                     [](const fs::path& dir, const std::string&) {
                         return std::pair{std::vector<std::string>{"--load-seg"},
                                          (dir / "missing.tif").string()};
                     },
                     "error: Cannot load the input image '%s'! (Error='"},
        BadInputCase{"colour_input",
                     [](const fs::path& dir, const std::string&) {
                         tesk::Image3d<tesk::RGB_generic<unsigned char>> rgb(40, 30, 1);
                         tesk::SaveImage((dir / "colour.tif").string(), rgb);
                         return std::pair{std::vector<std::string>{"--load-seg"},
                                          (dir / "colour.tif").string()};
                     },
                     "error: Cannot load the input image '%s'! (Unsupported pixel type)"},
        BadInputCase{"not_an_image",
                     [](const fs::path& dir, const std::string&) {
                         std::ofstream((dir / "text.tif").string()) << "not a TIFF\n";
                         return std::pair{std::vector<std::string>{"--load-seg"},
                                          (dir / "text.tif").string()};
                     },
                     "error: Cannot load the input image '%s'! (Error='"},
        BadInputCase{
            "uncalibrated_input",
            [](const fs::path& dir, const std::string& good) {
                tesk::Image3d<float> image = LoadInputImage(good);
                // The resolution is cleared before WithSeg saves the image, so the input file
                // itself lacks the pixel size.
                image.SetResolution({});
                auto r = WithSeg(dir, "uncalibrated.tif", image);
                SaveLabelFile((dir / "seg_uncalibrated.tif").string(), DiscLabels(image));
                // The pixel size matters for the analysis, so this case asks for segmentation as
                // well. The good image is then segmented too, and its object has to keep the label
                // 7.
                r.first.push_back("--segment");
                return r;
            },
            "warning: %s: The position number 2 was not analyzed due to an unknown pixel size!"},
        BadInputCase{
            "seg_file_of_other_size",
            [](const fs::path& dir, const std::string& good) {
                auto r = WithSeg(dir, "other.tif", LoadInputImage(good));
                // The disc image is 50 by 40 pixels and the input 256 by 256, so the labels cannot
                // belong to it.
                SaveLabelFile((dir / "seg_other.tif").string(), MakeDisc(50, 40, 20, 20, 5, 3));
                return r;
            },
            "error: Cannot load the segmentation results for '%n'! (Inconsistent image size)"},
        BadInputCase{
            "seg_file_of_8_bits",
            [](const fs::path& dir, const std::string& good) {
                const tesk::Image3d<float> image = LoadInputImage(good);
                auto r = WithSeg(dir, "bytes.tif", image);
                // The size matches the input, which leaves the 8-bit pixel type as the reason for
                // the refusal.
                tesk::Image3d<unsigned char> seg(image.GetWidth(), image.GetHeight(), 1);
                tesk::SaveImage((dir / "seg_bytes.tif").string(), seg);
                return r;
            },
            "error: Cannot load the segmentation results for '%n'! (Unsupported pixel type)"},
        BadInputCase{"unwritable_seg_folder",
                     [](const fs::path& dir, const std::string&) {
                         // A regular file stands where the output folder should be. Creating the
                         // folder then fails whatever rights the user has, which a write-protected
                         // folder would not ensure for an administrator.
                         std::ofstream((dir / "blocker").string()) << "a file, not a folder\n";
                         return std::pair{
                             std::vector<std::string>{"--load-seg",
                                                      "--save-seg=" + (dir / "blocker").string()},
                             std::string()};
                     },
                     "error: Cannot save the segmentation results for 'good.tif'! (Error='"},
        BadInputCase{"unwritable_table",
                     [](const fs::path& dir, const std::string&) {
                         // Here the file takes the place of the table's parent folder, so
                         // `blocker/t.txt` cannot be created. The bad path is returned empty
                         // because the inputs themselves are in order.
                         std::ofstream((dir / "blocker").string()) << "a file, not a folder\n";
                         return std::pair{
                             std::vector<std::string>{
                                 "--load-seg", "--results=" + (dir / "blocker/t.txt").string()},
                             std::string()};
                     },
                     "error: Cannot export the quantitative results to '", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Velmora
