// The candidate stage as the detection runs it, on the edge maps of synthetic micrographs,
// against its plain whole-image version: noisy, dense and unevenly stained scenes, with the
// detection's own size factor and its area bounds for a cluster size below 1. On these the
// claimed rims grow into networks of thousands of pixels that consecutive basins share, and
// long spurs reopen parts of them, so the analysis takes its incremental paths (rim image
// changes, splits, parked rims) rather than the small cases of the random edge maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

#include "candidates/detect_candidates.h"
#include "candidates/mats_identical.h"
#include "candidates/reference.h"
#include "detection/detect_exosomes.h"
#include "detection/parameters.h"
#include "micrograph/micrograph.h"

namespace Velmora {
namespace {

// A make-micrograph scene (the generator's defaults but for the fields given) and the
// detection's maximum relative cluster size. The basin areas are s * that size * [100, 50000]
// pixels: below 1 here, as on these small frames the default largest basin would take in the
// whole open background (at 1600 px/um, s = 2.4: 119 000 pixels).
struct SceneCase {
    const char* name;
    std::size_t size = 256;
    float resolution = MicrographParameters{}.pixelsPerMicrometre;
    double noise = MicrographParameters{}.noiseLevel;
    double density = MicrographParameters{}.densityPerUm2;
    MicrographStyle style = MicrographParameters{}.style;
    std::uint32_t seed = 1;
    float maxRelativeClusterSize = 1.0f;

    MicrographParameters Micrograph() const {
        MicrographParameters p;
        p.width = p.height = size;
        p.pixelsPerMicrometre = resolution;
        p.noiseLevel = noise;
        p.densityPerUm2 = density;
        p.style = style;
        p.seed = seed;
        return p;
    }
};

// A failing scene is named by the command line that makes it.
void PrintTo(const SceneCase& c, std::ostream* os) {
    *os << "make-micrograph " << MicrographOptions(c.Micrograph())
        << ", maximum relative cluster size " << c.maxRelativeClusterSize;
}

// The first line at which two traces differ.
::testing::AssertionResult SameTrace(const std::string& a, const std::string& b) {
    if (a == b) return ::testing::AssertionSuccess();
    std::istringstream la(a), lb(b);
    std::string x, y;
    for (int line = 1;; ++line) {
        const bool moreA = static_cast<bool>(std::getline(la, x));
        const bool moreB = static_cast<bool>(std::getline(lb, y));
        if (!moreA || !moreB || x != y)
            return ::testing::AssertionFailure()
                   << "line " << line << ": \"" << (moreA ? x : "<end>") << "\" versus \""
                   << (moreB ? y : "<end>") << "\"";
    }
}

class CandidatesOnScenes : public ::testing::TestWithParam<SceneCase> {};

TEST_P(CandidatesOnScenes, MatchThePlainVersion) {
    const MicrographParameters p = GetParam().Micrograph();
    const SyntheticMicrograph m = GenerateMicrograph(p);
    tesk::Image3d<float> image(m.image.GetWidth(), m.image.GetHeight(), 1);
    image.CopyMetadata(m.image);
    std::copy(m.image.begin(), m.image.end(), image.begin());

    const AnalysisParameters defaults;
    // The detection with the default parameters but the cluster size gives the edge map, the
    // candidate marks and the level trace: the stage exactly as the driver calls it.
    DetectionStages stages;
    tesk::Image3d<unsigned short> labels;
    std::ostringstream trace;
    const float clusterSize = GetParam().maxRelativeClusterSize;
    DetectExosomes(image, labels, defaults.edgeContrast, defaults.areaFraction,
                   defaults.roundnessThreshold, nullptr, p.pixelsPerMicrometre,
                   defaults.relativeExosomeSize, clusterSize, trace, &stages);
    const cv::Mat& P = stages.preprocessed;
    ASSERT_FALSE(P.empty());
    // Its size factor and area factor, for the calls that return the level mask.
    const float s = SizeScale(p.pixelsPerMicrometre, defaults.relativeExosomeSize);
    const float areaFactor = clusterSize;

    cv::Mat marks = cv::Mat::zeros(P.size(), CV_32F), plainMarks = marks.clone();
    std::ostringstream directTrace, plainTrace;
    const cv::Mat level = DetectCandidates(P, marks, s, areaFactor, directTrace);
    const cv::Mat plainLevel =
        reference::DetectCandidates(P, plainMarks, s, areaFactor, plainTrace);

    EXPECT_TRUE(MatsIdentical(stages.marks, plainMarks)) << "marks";
    EXPECT_TRUE(MatsIdentical(level, plainLevel)) << "level mask";
    EXPECT_TRUE(SameTrace(trace.str(), plainTrace.str())) << "level trace";
    // The direct call is the driver's call.
    EXPECT_TRUE(MatsIdentical(marks, stages.marks));
    EXPECT_EQ(directTrace.str(), trace.str());
    // The scene reaches the analysis: candidates with their rings, and claimed rims of
    // thousands of pixels left in the mask.
    EXPECT_GT(cv::countNonZero(plainMarks == 2.0f), 0);
    EXPECT_GT(cv::countNonZero(plainMarks == 3.0f), 0);
    EXPECT_GE(cv::countNonZero(plainLevel == 3.0f), 1000);
}

// 192 to 384 pixels, as the plain version costs the whole image per basin. Each scene analyses
// 13 to 109 basins on claimed rims of up to 3 000 to 34 000 pixels, with parts of the rims
// reopened around spur ends and, in all but the uneven dense scene, rims split by it.
INSTANTIATE_TEST_SUITE_P(
    Detection, CandidatesOnScenes,
    ::testing::Values(
        SceneCase{.name = "noise_2_192", .size = 192, .noise = 2.0, .seed = 3,
                  .maxRelativeClusterSize = 0.5f},
        SceneCase{.name = "noise_2_224", .size = 224, .noise = 2.0, .seed = 1,
                  .maxRelativeClusterSize = 0.25f},
        SceneCase{.name = "noise_2_256", .noise = 2.0, .seed = 5, .maxRelativeClusterSize = 0.5f},
        SceneCase{.name = "density_60_256", .density = 60.0, .seed = 4,
                  .maxRelativeClusterSize = 0.05f},
        // Half the resolution: three times the vesicles, smaller, on the same frame.
        SceneCase{.name = "density_60_336_224", .size = 224, .resolution = 336.0f,
                  .density = 60.0, .seed = 1, .maxRelativeClusterSize = 0.25f},
        SceneCase{.name = "noise_2_density_60_192", .size = 192, .noise = 2.0, .density = 60.0,
                  .seed = 1, .maxRelativeClusterSize = 0.5f},
        SceneCase{.name = "noise_2_density_60_256", .noise = 2.0, .density = 60.0, .seed = 4,
                  .maxRelativeClusterSize = 0.25f},
        SceneCase{.name = "uneven_1600_384", .size = 384, .resolution = 1600.0f,
                  .style = MicrographStyle::uneven, .seed = 1, .maxRelativeClusterSize = 0.5f},
        SceneCase{.name = "uneven_1600_density_60_320", .size = 320, .resolution = 1600.0f,
                  .density = 60.0, .style = MicrographStyle::uneven, .seed = 2,
                  .maxRelativeClusterSize = 0.1f},
        SceneCase{.name = "uneven_1600_noise_2_256", .resolution = 1600.0f, .noise = 2.0,
                  .style = MicrographStyle::uneven, .seed = 1, .maxRelativeClusterSize = 0.25f}),
    [](const ::testing::TestParamInfo<SceneCase>& info) { return info.param.name; });

}  // namespace
}  // namespace Velmora
