// The sample micrographs in samples/: they open through the program's loading, their ground
// truth agrees with them, and they are what make-micrograph writes for the options recorded in
// their ground truth.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/image_loading.h"
#include "data/label_files.h"
#include "imagelib/tesk.h"
#include "micrograph/micrograph.h"
#include "support/test_support.h"

namespace Velmora {
namespace {

namespace fs = std::filesystem;

const fs::path kSamples = VELMORA_SAMPLES_DIR;

// Directory iteration has no specified order; sorting makes the tests visit the samples in the
// same sequence on each run. A missing directory throws from the iterator.
std::vector<std::string> SampleImages() {
    std::vector<std::string> images;
    for (const auto& e : fs::directory_iterator(kSamples))
        if (e.path().extension() == ".tif") images.push_back(e.path().string());
    std::sort(images.begin(), images.end());
    return images;
}

// The options in the first line of a ground truth file, after "make-micrograph".
MicrographParameters RecordedParameters(const std::string& truthPath) {
    std::ifstream f(truthPath);
    std::string line;
    std::getline(f, line);
    const std::size_t at = line.find("make-micrograph ");
    EXPECT_NE(at, std::string::npos) << line;
    MicrographParameters p;
    // 16 is the length of "make-micrograph " with its trailing space, so the words start at the
    // first option. Each is applied on top of a default MicrographParameters, so an option that
    // was not recorded keeps its default, and changing a default can change what a sample
    // regenerates to.
    std::istringstream words(line.substr(at + 16));
    for (std::string w; words >> w;) EXPECT_TRUE(ApplyMicrographOption(w, p)) << w;
    return p;
}

TEST(SamplesTest, ThereAreSmallSamples) {
    // The other tests loop over the same list and would pass without checking anything if it were
    // empty. The size limit, 2u << 20, is 2 MiB per image.
    const std::vector<std::string> images = SampleImages();
    EXPECT_GE(images.size(), 2u);
    for (const std::string& path : images) EXPECT_LT(fs::file_size(path), 2u << 20) << path;
}

TEST(SamplesTest, OpenThroughTheProgramsLoadingWithTheirResolution) {
    for (const std::string& path : SampleImages()) {
        SCOPED_TRACE(path);
        EXPECT_EQ(tesk::ReadImageType(path), tesk::ImageType::Gray16);
        const tesk::Image3d<float> image = LoadInputImage(path);
        EXPECT_TRUE(image.GetResolution().defined);
        // More than 100 pixels per micrometre means pixels finer than 10 nm.
        EXPECT_GT(image.GetResolution().x, 100.0f);
        tesk::Image3d<unsigned short> raw;
        raw.ReadImage(path);
        // Equal sizes make one linear index valid in both images. The loop then requires loading
        // to keep the raw 16-bit values, with no rescaling.
        ASSERT_EQ(image.GetSize(), raw.GetSize());
        for (std::size_t i = 0; i < raw.GetImageSize(); ++i)
            ASSERT_EQ(image.GetVoxel(i), static_cast<float>(raw.GetVoxel(i)));
        float lo = 0, hi = 0;
        image.GetRange(lo, hi);
        EXPECT_LT(lo, hi);
    }
}

TEST(SamplesTest, GroundTruthAgreesAndIsReproducible) {
    for (const std::string& path : SampleImages()) {
        SCOPED_TRACE(path);
        const std::string truthText = GroundTruthTextPath(path),
                          truthLabels = GroundTruthLabelPath(path);
        ASSERT_EQ(tesk::ReadImageType(truthLabels), tesk::ImageType::Gray16);
        tesk::Image3d<unsigned short> labels, image;
        labels.ReadImage(truthLabels);
        image.ReadImage(path);
        EXPECT_EQ(labels.GetSize(), image.GetSize());
        const std::vector<GroundTruthVesicle> truth = ReadGroundTruth(truthText);
        // Equal counts together with the lookup at each centre tie the text to the label image: a
        // vesicle missing from either side shows up. Centres are rounded to the nearest voxel, so
        // (40.6, 35.2) is looked up at (41, 35).
        EXPECT_EQ(CountLabels(labels), truth.size());
        for (const GroundTruthVesicle& v : truth)
            EXPECT_EQ(labels.GetVoxel(std::lround(v.centreX), std::lround(v.centreY), 0), v.label);

        // Regenerating from the recorded options has to give equal images, so GenerateMicrograph
        // must be deterministic for given parameters, and a change to its output needs new
        // samples.
        const MicrographParameters p = RecordedParameters(truthText);
        const SyntheticMicrograph again = GenerateMicrograph(p);
        EXPECT_TRUE(ImagesEqual(again.image, image)) << "regenerate the sample (samples/README.md)";
        EXPECT_TRUE(ImagesEqual(again.labels, labels));
        EXPECT_FLOAT_EQ(image.GetResolution().x, p.pixelsPerMicrometre);
    }
}

}  // namespace
}  // namespace Velmora
