// The candidate detection against its plain whole-image version on the edge maps of noisy and
// dense synthetic micrographs, whose closed pixels form networks spanning the image: the scenes
// on which the basin analysis works on large rims, many basins to a network.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "candidates/detect_candidates.h"
#include "candidates/reference.h"
#include "detection/detect_exosomes.h"
#include "detection/preprocess.h"
#include "micrograph/micrograph.h"

namespace Velmora {
namespace {

struct MicrographCase {
    const char* name;
    double noiseLevel;
    double densityPerUm2;
    std::uint32_t seed;
};

// The detection's edge map of a 128 x 128 micrograph at 336 px/um (vesicles of 10 to 67 px).
cv::Mat EdgeMap(const MicrographCase& c, float s) {
    MicrographParameters p;
    p.width = p.height = 128;
    p.pixelsPerMicrometre = 336.0f;
    p.noiseLevel = c.noiseLevel;
    p.densityPerUm2 = c.densityPerUm2;
    p.seed = c.seed;
    const SyntheticMicrograph m = GenerateMicrograph(p);
    tesk::Image3d<float> image(m.image.GetWidth(), m.image.GetHeight(), 1);
    for (std::size_t i = 0; i < image.GetImageSize(); ++i)
        image.SetVoxel(i, static_cast<float>(m.image.GetVoxel(i)));
    return PreprocessImage(image, s, 0.005f);
}

class DescentOnMicrographs : public ::testing::TestWithParam<MicrographCase> {};

TEST_P(DescentOnMicrographs, MatchesThePlainVersion) {
    const float s = SizeScale(336.0f, 1.0f);
    const cv::Mat P = EdgeMap(GetParam(), s);
    cv::Mat marks = cv::Mat::zeros(P.size(), CV_32F), plainMarks = marks.clone();
    std::ostringstream trace, plainTrace;
    // Area factor 0.5: basins of 25 to 12500 pixels, so the open image is never one basin.
    const cv::Mat level = DetectCandidates(P, marks, s, 0.5f, trace);
    const cv::Mat plainLevel = reference::DetectCandidates(P, plainMarks, s, 0.5f, plainTrace);
    EXPECT_EQ(cv::countNonZero(marks != plainMarks), 0);
    EXPECT_EQ(cv::countNonZero(level != plainLevel), 0);
    EXPECT_EQ(trace.str(), plainTrace.str());
    // The scene reaches the analysis: candidates were marked with their rings.
    EXPECT_GT(cv::countNonZero(marks == 2.0f), 0);
    EXPECT_GT(cv::countNonZero(marks == 3.0f), 0);
}

INSTANTIATE_TEST_SUITE_P(Candidates, DescentOnMicrographs,
                         ::testing::Values(MicrographCase{"noise_2", 2.0, 25.0, 1},
                                           MicrographCase{"noise_2_seed_2", 2.0, 25.0, 2},
                                           MicrographCase{"density_60", 1.0, 60.0, 1},
                                           MicrographCase{"density_60_seed_2", 1.0, 60.0, 2},
                                           MicrographCase{"noise_2_density_60", 2.0, 60.0, 3}),
                         [](const ::testing::TestParamInfo<MicrographCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace Velmora
