// velmora-batch's size summary (--summary) and the run record written beside the table
// (--results): checked against the data layer's own functions and read with a JSON parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "batch_test_support.h"
#include "data/image_loading.h"
#include "data/label_files.h"
#include "data/quantitative.h"
#include "data/result_paths.h"
#include "data/size_summary.h"
#include "imagelib/tesk.h"
#include "micrograph/micrograph.h"
#include "support/test_support.h"

namespace Velmora {
namespace {

namespace fs = std::filesystem;
using batchtest::BatchRun;
using batchtest::ReadFileBytes;
using json = nlohmann::json;

// Shared setup for runs of the batch tool: every input image and output file lies in the test's
// own temporary folder, so a test controls exactly which "seg_" files a run can find.
class SummaryRecordTest : public TempDirTest {
  protected:
    BatchRun Run(const std::vector<std::string>& args) {
        return batchtest::RunBatchTool(args, DirPath() / "run");
    }

    // A 200 x 120 8-bit image at `pixelsPerUm` (undefined when 0) with its "seg_" file of
    // `discs` discs of radius 6 + 3k pixels; returns the image's path.
    std::string ImageWithSeg(const std::string& name, float pixelsPerUm, int discs) {
        // The image is a flat grey of 90. The discs go into the label image only, so object counts
        // with --load-seg come from the "seg_" file and not from the pixels.
        tesk::Image3d<unsigned char> image = MakeFilled<unsigned char>(200, 120, 90);
        tesk::Image3d<unsigned short> labels = MakeFilled<unsigned short>(200, 120, 0);
        if (pixelsPerUm > 0) {
            image.SetResolution({pixelsPerUm, pixelsPerUm, 1.0f, true});
            labels.SetResolution(image.GetResolution());
        }
        // Centres lie at x = 25, 75, 125 with radii 6, 9, 12, so the discs span about 19-31, 66-84
        // and 113-137 and stay apart. A fourth still fits, but a fifth would be centred at 225,
        // outside the 200 pixel width.
        for (int k = 0; k < discs; ++k) {
            const auto disc = MakeDisc(200, 120, 25 + 50 * k, 60, 6 + 3 * k,
                                       static_cast<unsigned short>(k + 1));
            // Only the disc's own pixels are copied. Copying its zeros as well would erase the
            // discs drawn before it.
            for (std::size_t i = 0; i < labels.GetImageSize(); ++i)
                if (disc.begin()[i]) labels.begin()[i] = disc.begin()[i];
        }
        image.SaveImage(File(name));
        // Without discs no label file is written at all, so the run meets a missing file rather
        // than an empty one.
        if (discs > 0) labels.SaveImage(File("seg_" + name));
        return File(name);
    }
};

// Calibrated and uncalibrated images, and one without a "seg_" file (no labels).
TEST_F(SummaryRecordTest, LoadedLabelsOfCalibratedAndUncalibratedImages) {
    const std::vector<std::string> images{ImageWithSeg("cal.tif", 500.0f, 3),
                                          ImageWithSeg("plain.tif", 0.0f, 2),
                                          ImageWithSeg("empty.tif", 800.0f, 0)};
    const std::string table = File("out/t.csv"), summary = File("summary.txt");
    fs::create_directories(DirPath() / "out");
    // Three jobs work on three images, yet the outputs are compared below in the order of the
    // arguments, so the order in which images finish must not show.
    std::vector<std::string> args{"--load-seg", "--results=" + table, "--summary=" + summary,
                                  "--edge-contrast=0.0125", "--jobs=3"};
    args.insert(args.end(), images.begin(), images.end());
    const BatchRun r = Run(args);
    // The table holds an image without a pixel size: written, but the run says so.
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("plain.tif' defines no pixel size"), std::string::npos) << r.err;

    // The summary: the data layer's summary of the labels the program would load.
    std::vector<ImageSizes> sizes;
    std::vector<tesk::Image3d<unsigned short>> loaded;
    // The load status is ignored on purpose: empty.tif has no label file, and its labels then stay
    // the zeros of MakeEmptyLabels, which is the expected input for an image without objects.
    for (const std::string& path : images) {
        const tesk::Image3d<float> image = LoadInputImage(path);
        tesk::Image3d<unsigned short> labels = MakeEmptyLabels(image);
        LoadLabelFile(SegmentationResultsPath(path, std::nullopt), labels);
        sizes.push_back(MeasureImageSizes(path, labels));
        loaded.push_back(labels);
    }
    EXPECT_EQ(ReadFileBytes(summary), BuildSizeSummary(sizes));
    // The comparison above would also hold if both sides had lost the labels, so the object counts
    // are checked against the discs drawn.
    ASSERT_EQ(sizes[0].diametersNm.size(), 3u);
    ASSERT_EQ(sizes[1].diametersNm.size(), 2u);
    // The table is written under the name given, the record beside it without the extension.
    EXPECT_EQ(ReadFileBytes(table), BuildQuantitativeTable(images, loaded));

    const json j = json::parse(ReadFileBytes(File("out/t.velmora.json")));
    EXPECT_EQ(j["program"], "Velmora");
    EXPECT_TRUE(j["version"].get<std::string>().starts_with("0.")) << j["version"];
    // The record names the table by file name alone, although --results was given a full path.
    EXPECT_EQ(j["table"], "t.csv");
    // ISO 8601 with an offset: 2026-12-18T19:26:19+01:00.
    const std::string created = j["created"];
    // Ten characters of date, the T, eight of time and six of offset make 25, with the sign at
    // index 19. The length is asserted first because the indexing below relies on it; a time
    // ending in Z would fail here.
    ASSERT_EQ(created.size(), 25u) << created;
    EXPECT_EQ(created[10], 'T');
    EXPECT_TRUE(created[19] == '+' || created[19] == '-') << created;
    // This is an exact comparison of doubles: 0.0125 has no exact float, so a float widened to
    // double on its way into the record would not match. The 0.75 below was not given on the
    // command line.
    EXPECT_EQ(j["parameters"]["edgeContrast"], 0.0125);
    EXPECT_EQ(j["parameters"]["roundnessThreshold"], 0.75);

    const json& im = j["images"];
    ASSERT_EQ(im.size(), 3u);
    const char* calibration[] = {"tiff-tags", "none", "tiff-tags"};
    const char* labelsWord[] = {"loaded", "loaded", "none"};
    const int objects[] = {3, 2, 0};
    // Nanometres per pixel are 1000 / pixels per micrometre: 1000 / 500 = 2 and 1000 / 800 = 1.25.
    // The uncalibrated image is recorded with 1000, as if it had 1 pixel per micrometre, so only
    // "calibration" tells that this is no measured size.
    const double pixelNm[] = {2.0, 1000.0, 1.25};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(images[i]);
        EXPECT_EQ(im[i]["file"], images[i]);
        EXPECT_EQ(im[i]["width"], 200);
        EXPECT_EQ(im[i]["height"], 120);
        EXPECT_EQ(im[i]["pixelSizeNm"], json::array({pixelNm[i], pixelNm[i]}));
        EXPECT_EQ(im[i]["calibration"], calibration[i]);
        EXPECT_EQ(im[i]["objects"], objects[i]);
        EXPECT_EQ(im[i]["labels"], labelsWord[i]);
        EXPECT_EQ(im[i]["segmented"], false);
        // Nothing of this run made these labels.
        EXPECT_FALSE(im[i].contains("detectionParameters"));
        EXPECT_FALSE(im[i].contains("segmentationParameters"));
    }
    // The counts in the text follow from the images: two of the three have a "seg_" file, and 3 +
    // 2 + 0 discs make 5 objects. The word "detected" must be absent, since --detect was not
    // given.
    const std::string methods = j["methods"];
    EXPECT_NE(methods.find("The labels of 2 of 3 images were loaded"), std::string::npos)
        << methods;
    EXPECT_NE(methods.find("1 image defines no pixel size"), std::string::npos) << methods;
    EXPECT_NE(methods.find("5 objects in 3 images"), std::string::npos) << methods;
    EXPECT_EQ(methods.find("detected"), std::string::npos) << methods;
}

TEST_F(SummaryRecordTest, DetectedAndSegmentedMicrograph) {
    MicrographParameters p;
    // At 672 pixels per micrometre the minimum diameter of 0.04 micrometres passed below is about
    // 27 pixels, in an image 256 pixels wide.
    p.width = 256, p.height = 256, p.pixelsPerMicrometre = 672.0f, p.count = 5, p.seed = 5;
    SaveMicrograph(GenerateMicrograph(p), p, File("m.tif"));
    const BatchRun r = Run({"--detect", "--segment", "--quiet", "--results=" + File("r.txt"),
                            "--min-object-diameter=0.04", File("m.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = json::parse(ReadFileBytes(File("r.velmora.json")));
    ASSERT_EQ(j["images"].size(), 1u);
    const json& im = j["images"][0];
    EXPECT_EQ(im["labels"], "detected");
    EXPECT_EQ(im["segmented"], true);
    // One table row per object.
    const std::string table = ReadFileBytes(File("r.txt"));
    // One newline is taken off for the header line, so the count needs a newline after the last
    // row too. An empty file would give -1, which the next check rejects.
    const auto rows = std::count(table.begin(), table.end(), '\n') - 1;
    EXPECT_GT(rows, 0);
    EXPECT_EQ(im["objects"], rows);
    EXPECT_EQ(j["parameters"]["minObjectDiameter"], 0.04);
    // Both steps of the image ran with the run's parameters.
    EXPECT_EQ(im["detectionParameters"], j["parameters"]);
    EXPECT_EQ(im["segmentationParameters"], j["parameters"]);
    const std::string methods = j["methods"];
    EXPECT_NE(methods.find("detected automatically in the image"), std::string::npos) << methods;
    EXPECT_NE(methods.find("minimum object diameter 0.04 \u00b5m"), std::string::npos) << methods;
}

TEST_F(SummaryRecordTest, SummaryAloneAndCollidingOutputs) {
    const std::string image = ImageWithSeg("a.tif", 500.0f, 1);
    BatchRun r = Run({"--load-seg", "--summary=" + File("s.txt"), image});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = ReadFileBytes(File("s.txt"));
    // After the header comes the image's line: its path as given, a tab, and the object count, 1
    // for the single disc.
    EXPECT_TRUE(text.starts_with(std::string(sizeSummaryHeader) + "\n" + image + "\t1\t"))
        << text;
    // The record belongs to the table, so a run without --results writes none, even with a
    // summary.
    EXPECT_FALSE(fs::exists(File("s.velmora.json")));

    // The record of x.txt would be x.velmora.json, the very path given for the summary. The run
    // ends with status 2, distinct from the 1 of a run that wrote its outputs but has something to
    // report.
    r = Run({"--load-seg", "--results=" + File("x.txt"), "--summary=" + File("x.velmora.json"),
             image});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("would both be written"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace Velmora
