// velmora-batch on inputs that load with a warning: the warning reaches standard error and the
// analysis sees the image as the program shows it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "batch_test_support.h"
#include "data/image_loading.h"
#include "micrograph/micrograph.h"
#include "support/test_support.h"

namespace {

// A 10 x 10 patch of NaN in a float micrograph: analysed as the image with the patch at the
// median, so no object appears in it and the vesicles around it keep their size.
TEST(BatchInputNotes, NonFinitePixelsAreAnalysedAsTheMedianWithAWarning) {
    TempDir dir;
    Velmora::MicrographParameters p;
    p.width = 256, p.height = 256, p.count = 5, p.seed = 5;
    SaveMicrograph(GenerateMicrograph(p), p, dir.File("source.tif"));
    tesk::Image3d<float> image = Velmora::LoadInputImage(dir.File("source.tif"));
    for (std::size_t y = 120; y < 130; ++y)
        for (std::size_t x = 60; x < 70; ++x)
            image.SetVoxel(x + y * image.GetWidth(), std::numeric_limits<float>::quiet_NaN());
    image.SaveImage(dir.File("nan.tif"));
    const Velmora::InputImageNotes notes = Velmora::ReplaceNonFinitePixels(image);
    ASSERT_EQ(notes.nonFinitePixels, 100u);
    image.SaveImage(dir.File("median.tif"));

    const batchtest::BatchRun run = batchtest::RunBatchTool(
        {"--detect", "--segment", "--quiet", "--save-seg=" + dir.File("seg"), dir.File("nan.tif"),
         dir.File("median.tif")},
        dir.Path() / "run");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("The input image '" + dir.File("nan.tif") +
                           "' has 100 pixels without a finite value"),
              std::string::npos)
        << run.err;
    const std::string withNaN = batchtest::ReadFileBytes(dir.Path() / "seg" / "seg_nan.tif");
    EXPECT_FALSE(withNaN.empty());
    EXPECT_EQ(withNaN, batchtest::ReadFileBytes(dir.Path() / "seg" / "seg_median.tif"));
}

}  // namespace
