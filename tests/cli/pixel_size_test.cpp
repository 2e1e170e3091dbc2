// velmora-batch --pixel-size and --override-pixel-size, and the warning on a table that lists an
// image without a pixel size.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "batch_test_support.h"
#include "data/label_files.h"
#include "data/position_analysis.h"
#include "data/quantitative.h"
#include "imagelib/tesk.h"
#include "support/test_support.h"

namespace Velmora {
namespace {

using batchtest::BatchRun;

// One run of the tool on a generated image. The name becomes the test's name suffix, so it may
// hold only letters, digits and underscores and must be unique in the suite.
struct PixelSizeCase {
    const char* name;
    std::optional<float> fileResolution;  // pixels per micrometre; absent: no calibration
    std::vector<std::string> options;
    std::optional<float> measuredAt;  // the resolution the table's lines follow; absent: 1 µm
    int status;
    bool warned;  // "defines no pixel size"
};

class BatchPixelSizeTest : public TempDirTest, public ::testing::WithParamInterface<PixelSizeCase> {};

// Writes an image and its label file, runs the tool on them, then rebuilds the expected table in
// process with AppendQuantitativeLines and compares the two. The table is checked even for the
// case that exits with 1, so a warned run still has to write its measurements.
TEST_P(BatchPixelSizeTest, GivesTheTableItsScale) {
    const PixelSizeCase& c = GetParam();
    tesk::Image3d<unsigned short> image(90, 80, 1);
    // With no fileResolution the image is saved without SetResolution being called, which is the
    // uncalibrated input the warning cases depend on.
    if (c.fileResolution)
        image.SetResolution({*c.fileResolution, *c.fileResolution, 1.0f, true});
    const std::string input = File("probe.tif");
    tesk::SaveImage(input, image);
    SaveLabelFile(File("seg_probe.tif"), MakeDisc(90, 80, 40, 35, 21, 5));
    const std::string table = File("table.txt");

    std::vector<std::string> args{"--load-seg", "--results=" + table};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(input);
    const BatchRun r = batchtest::RunBatchTool(args, DirPath() / "run");
    EXPECT_EQ(r.status, c.status) << r.err;
    // Comparing the search result with c.warned tests both directions: the warning has to appear
    // when expected and be absent otherwise. \xC2\xB5 is the micro sign in UTF-8.
    EXPECT_EQ(r.err.find("'" + input + "' defines no pixel size; its measurements are in pixels "
                         "of 1 \xC2\xB5m") != std::string::npos,
              c.warned)
        << r.err;

    // The lines the program writes for these labels at the expected resolution.
    tesk::Image3d<unsigned short> labels = MakeDisc(90, 80, 40, 35, 21, 5);
    if (c.measuredAt) labels.SetResolution({*c.measuredAt, *c.measuredAt, 1.0f, true});
    std::vector<std::string> lines;
    AppendQuantitativeLines(input, labels, lines);
    // The labels hold a single disc, so one line is expected; the assertion also keeps lines[0]
    // below from reading an empty vector.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(batchtest::ReadFileBytes(table),
              std::string(quantitativeHeader) + "\n" + lines[0] + "\n");
}

// The options give nanometres per pixel while measuredAt is in pixels per micrometre, so the
// expected value is 1000 divided by the option: 2 gives 500 and 2.5 gives 400. A file calibrated
// at 672 keeps that under --pixel-size but gets 400 under --override-pixel-size.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchPixelSizeTest,
    ::testing::Values(
        PixelSizeCase{"uncalibrated_warns_and_fails", std::nullopt, {}, std::nullopt, 1, true},
        PixelSizeCase{"pixel_size_fills_in", std::nullopt, {"--pixel-size=2"}, 500.0f, 0, false},
        PixelSizeCase{"pixel_size_keeps_a_calibration", 672.0f, {"--pixel-size=2"}, 672.0f, 0,
                      false},
        PixelSizeCase{"override_replaces_a_calibration", 672.0f, {"--override-pixel-size=2.5"},
                      400.0f, 0, false},
        PixelSizeCase{"override_fills_in", std::nullopt, {"--override-pixel-size=2.5"}, 400.0f,
                      0, false},
        PixelSizeCase{"calibrated_alone", 672.0f, {}, 672.0f, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct PixelSizeUsageCase {
    const char* name;
    std::string option;
    const char* complaint;
};

class BatchPixelSizeUsageTest : public TempDirTest,
                                public ::testing::WithParamInterface<PixelSizeUsageCase> {};

// The test never creates a.tif, so the check on the complaint text matters: the status alone would
// not show that the option was the reason for stopping.
TEST_P(BatchPixelSizeUsageTest, RefusesWithExitStatusTwo) {
    const BatchRun r = batchtest::RunBatchTool(
        {"--detect", GetParam().option, File("a.tif")}, DirPath() / "run");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(GetParam().complaint), std::string::npos) << r.err;
}

// 1e3 equals 1000, which is inside the range, so that case shows the notation itself is refused.
// In no_value the image path follows as a separate argument and must not be taken as the value.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchPixelSizeUsageTest,
    ::testing::Values(
        PixelSizeUsageCase{"zero", "--pixel-size=0", "must lie in 0.01 to 1000 nm per pixel"},
        PixelSizeUsageCase{"too_small", "--pixel-size=0.001", "must lie in 0.01 to 1000"},
        PixelSizeUsageCase{"too_large", "--override-pixel-size=2000", "must lie in 0.01 to 1000"},
        PixelSizeUsageCase{"not_a_number", "--pixel-size=two", "decimal number"},
        PixelSizeUsageCase{"exponent", "--pixel-size=1e3", "decimal number"},
        PixelSizeUsageCase{"no_value", "--pixel-size", "needs nanometres per pixel"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both values are valid alone, so only their combination can be refused.
TEST(BatchPixelSizeUsage, BothOptionsContradictEachOther) {
    TempDir dir;
    const BatchRun r = batchtest::RunBatchTool(
        {"--detect", "--pixel-size=1", "--override-pixel-size=2", dir.File("a.tif")},
        dir.Path() / "run");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot be combined"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace Velmora
