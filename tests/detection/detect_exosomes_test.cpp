/*
 * Runs the whole exosome detection on synthetic scenes and a flat image, and checks what comes out
 * beside the labels as well as the labels themselves. Each run takes an image and its settings,
 * replaces the label image, and reports to a progress object, a trace stream and, on request, a
 * record of the intermediate stages. The progress reports are compared with a list built by
 * ExpectedUpdates, and the stage images with each other and with the labels. The last test
 * compares the labels with the known vesicle positions.
 */
#include "detection/detect_exosomes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "detection/parameters.h"
#include "imagelib/tesk.h"
#include "recording_progress.h"
#include "synthetic_vesicles.h"

namespace Velmora {
namespace {

using Updates = std::vector<std::pair<int, std::string>>;

// Images count from 1, and each takes stageCount steps, so the second image begins where the first
// one ended. With refinement a sixth message follows, but it repeats the value v + 5: only the
// text changes and the bar does not advance.
Updates ExpectedUpdates(int image, bool refinement) {
    const int v = (image - 1) * stageCount;
    const std::string n = "Image: " + std::to_string(image);
    Updates u = {{v + 1, n + " preprocessing"},
                 {v + 2, n + " detection of exosomes"},
                 {v + 3, n + " filtering candidates"},
                 {v + 4, n + " cluster separation"},
                 {v + 5, n + " finalizing"}};
    if (refinement) u.emplace_back(v + 5, n + " finalization");
    return u;
}

// A 160 x 160 scene with two vesicles: small enough to run the whole detection quickly.
const synthetic::VesicleScene& SmallScene() {
    // The scene is made on the first call and then shared by the tests, which is why it is handed
    // out as const.
    static const synthetic::VesicleScene scene = [] {
        synthetic::VesicleSceneParameters p;
        p.width = p.height = 160;
        p.count = 2;
        p.seed = 3;
        return synthetic::MakeVesicleScene(p);
    }();
    return scene;
}

struct ScaleCase {
    std::string name;
    float resolution, relativeSize, s;
    friend void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }
};

class SizeScaleCases : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(SizeScaleCases, FollowsResolutionAndRelativeSize) {
    EXPECT_EQ(SizeScale(GetParam().resolution, GetParam().relativeSize), GetParam().s);
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeScaleCases,
                         ::testing::Values(ScaleCase{"reference", 672.0f, 1.0f, 1.0f},
                                           ScaleCase{"larger_exosomes", 672.0f, 1.5f, 0.5f},
                                           ScaleCase{"half_resolution", 336.0f, 1.0f, 0.5f},
                                           ScaleCase{"double_resolution", 1344.0f, 1.0f, 2.0f},
                                           ScaleCase{"no_resolution", 0.0f, 1.0f, 0.0f}),
                         [](const auto& info) { return info.param.name; });

class NonPositiveScale : public ::testing::TestWithParam<float> {};

// The parameter is passed as the resolution, and the size factor computed from it is what the
// message complains about. The 9 in the middle of the 3 x 3 labels is a marker: after the
// exception it must still be there, and neither progress nor trace may have received anything. A
// caller thus keeps its old labels when the input is refused.
TEST_P(NonPositiveScale, ThrowsBeforeAnyStage) {
    tesk::Image3d<unsigned short> labels(3, 3, 1);
    labels.SetVoxel(4, 9);
    RecordingProgress progress;
    std::ostringstream trace;
    // A try block is used because the message is checked as well as the type. Without an
    // exception, FAIL ends the test at once.
    try {
        DetectExosomes(SmallScene().image, labels, 0.005f, 0.15f, 0.75f, &progress, GetParam(),
                       1.0f, 1.0f, trace);
        FAIL() << "no exception";
    } catch (const tesk::LibException& e) {
        EXPECT_NE(std::string(e.what()).find("DetectExosomes: expected a positive, finite size factor"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(progress.updates.empty());
    EXPECT_TRUE(trace.str().empty());
    EXPECT_EQ(labels.GetWidth(), 3u);
    EXPECT_EQ(labels.GetVoxel(4), 9);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, NonPositiveScale,
                         ::testing::Values(0.0f, -672.0f, std::nanf("")), [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so -672
                             // cannot serve as one. The name is chosen by position, so the order
                             // here must follow the order of the values above.
                             return std::string(info.index == 0   ? "zero"
                                                : info.index == 1 ? "negative"
                                                                  : "nan");
                         });

TEST(DetectExosomes, FlatImageGivesEmptyLabelsAndStillAdvancesTheProgress) {
    tesk::Image3d<float> image(70, 50, 1);
    for (float& v : image) v = 0.25f;
    // The y resolution differs slightly from x, so copying one of them into both would be noticed.
    image.SetResolution({672.0f, 671.0f, 1.0f, true});
    tesk::Image3d<unsigned short> labels(70, 50, 1);
    // The labels already have the right size and are filled with 4, so the zeros expected below
    // must have been written by the run.
    for (unsigned short& v : labels) v = 4;
    RecordingProgress progress;
    std::ostringstream trace;
    DetectionStages stages;
    DetectExosomes(image, labels, 0.005f, 0.15f, 0.75f, &progress, 672.0f, 1.0f, 1.0f, trace,
                   &stages);
    ASSERT_EQ(labels.GetWidth(), 70u);
    ASSERT_EQ(labels.GetHeight(), 50u);
    EXPECT_EQ(labels.GetResolution(), image.GetResolution());
    for (unsigned short v : labels) ASSERT_EQ(v, 0);
    // The roundness setting is 0.75, yet no finalization message is expected when there is nothing
    // to refine. The five regular steps must still be reported, or the bar would lag behind for
    // the images that follow.
    EXPECT_EQ(progress.updates, ExpectedUpdates(1, false));
    EXPECT_TRUE(trace.str().empty());  // candidate detection did not run
    EXPECT_EQ(stages.seedMask.size(), cv::Size(70, 50));
}

// Both runs share one progress object, and the second must continue from it: its values go from 6
// to 10 and its texts say "Image: 2", though no image number is passed in. The label image is
// reused too, so the second run starts from the labels of the first.
TEST(DetectExosomes, ProgressOfTwoImagesInOneRun) {
    RecordingProgress progress;
    std::ostringstream trace;
    tesk::Image3d<unsigned short> labels;
    for (int image = 1; image <= 2; ++image)
        DetectExosomes(SmallScene().image, labels, 0.005f, 0.15f, 0.75f, &progress, 672.0f, 1.0f,
                       1.0f, trace);
    Updates expected = ExpectedUpdates(1, true);
    for (const auto& u : ExpectedUpdates(2, true)) expected.push_back(u);
    EXPECT_EQ(progress.updates, expected);
    EXPECT_EQ(progress.GetValue(), 10);
    EXPECT_GT(progress.pulses, 0);
    EXPECT_NE(trace.str().find("thresh"), std::string::npos);
}

// The only setting that differs from the previous test is the roundness of 0, which switches the
// test off. The sixth message must then be absent, while the five steps stay the same.
TEST(DetectExosomes, NoFinalizationMessageWithoutRoundnessTest) {
    RecordingProgress progress;
    std::ostringstream trace;
    tesk::Image3d<unsigned short> labels;
    DetectExosomes(SmallScene().image, labels, 0.005f, 0.15f, 0.0f, &progress, 672.0f, 1.0f, 1.0f,
                   trace);
    EXPECT_EQ(progress.updates, ExpectedUpdates(1, false));
}

TEST(DetectExosomes, ReplacesEarlierLabelsCompletely) {
    const synthetic::VesicleScene& scene = SmallScene();
    std::ostringstream trace;
    tesk::Image3d<unsigned short> fresh;
    DetectExosomes(scene.image, fresh, 0.005f, 0.15f, 0.75f, nullptr, 672.0f, 1.0f, 1.0f, trace);

    // The old labels have another size and a value in every voxel, so leftovers of either kind
    // would show up against the fresh result.
    tesk::Image3d<unsigned short> drawn(30, 20, 1);
    for (unsigned short& v : drawn) v = 77;
    DetectExosomes(scene.image, drawn, 0.005f, 0.15f, 0.75f, nullptr, 672.0f, 1.0f, 1.0f, trace);
    // The sizes must be compared first: std::equal walks over the length of drawn and would read
    // past the end of a smaller fresh image.
    ASSERT_EQ(drawn.GetSize(), fresh.GetSize());
    EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), fresh.begin()));
    EXPECT_EQ(drawn.GetResolution(), scene.image.GetResolution());
}

TEST(DetectExosomes, StagesAreConsistent) {
    const synthetic::VesicleScene& scene = SmallScene();
    std::ostringstream trace;
    tesk::Image3d<unsigned short> labels;
    DetectionStages st;
    // The roundness setting is 0 because the refinement may change the labels after the seeds are
    // found, and the last check needs both to cover the same pixels.
    DetectExosomes(scene.image, labels, 0.005f, 0.15f, 0.0f, nullptr, 672.0f, 1.0f, 1.0f, trace,
                   &st);
    const cv::Size size(160, 160);
    // These are assertions because the comparisons below combine the matrices element by element
    // and index seedMask with the scene's coordinates.
    ASSERT_EQ(st.preprocessed.size(), size);
    ASSERT_EQ(st.marks.size(), size);
    ASSERT_EQ(st.candidates.size(), size);
    ASSERT_EQ(st.filtered.size(), size);
    ASSERT_EQ(st.seedMask.size(), size);
    EXPECT_EQ(st.filtered.type(), CV_8U);
    // C is exactly the candidate interiors of marks.
    EXPECT_EQ(cv::countNonZero((st.candidates == 1.0f) != (st.marks == 2.0f)), 0);
    EXPECT_EQ(cv::countNonZero((st.candidates != 1.0f) & (st.candidates != 0.0f)), 0);
    // Without the roundness test the labels cover exactly the seed areas.
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            ASSERT_EQ(labels.GetVoxel(x, y, 0) != 0, st.seedMask.at<float>(y, x) > 0.0f);
}

// Well separated round vesicles, 60 to 150 nm at 672 px/um: every vesicle gets exactly one
// seed, every seed lies inside a vesicle.
TEST(DetectExosomes, FindsOneSeedInsideEachVesicle) {
    synthetic::VesicleSceneParameters p;
    p.width = p.height = 384;
    p.count = 6;
    p.seed = 11;
    const synthetic::VesicleScene scene = synthetic::MakeVesicleScene(p);
    // Stops here if the scene holds fewer vesicles than requested, since the counts below would
    // then say little about the detection.
    ASSERT_EQ(scene.vesicles.size(), 6u);

    std::ostringstream trace;
    tesk::Image3d<unsigned short> labels;
    DetectExosomes(scene.image, labels, 0.005f, 0.15f, 0.75f, nullptr,
                   scene.image.GetResolution().x, 1.0f, 1.0f, trace);

    // Collects, for every label, the set of vesicles its pixels fall into. A seed lying wholly
    // inside vesicle 2 gives {2}; one that runs over its outline gives {2, 6}, where 6 stands for
    // the outside.
    std::map<unsigned short, std::set<std::size_t>> vesiclesOfLabel;
    for (std::size_t y = 0; y < p.height; ++y) {
        for (std::size_t x = 0; x < p.width; ++x) {
            const unsigned short l = labels.GetVoxel(x, y, 0);
            if (l == 0) continue;
            std::size_t owner = scene.vesicles.size();  // outside every vesicle
            for (std::size_t k = 0; k < scene.vesicles.size(); ++k) {
                const auto& v = scene.vesicles[k];
                // The comparison is strict, so a pixel exactly on the outline counts as outside.
                if (std::hypot(x - v.centreX, y - v.centreY) < v.radius) owner = k;
            }
            vesiclesOfLabel[l].insert(owner);
        }
    }
    std::map<std::size_t, int> seedsOfVesicle;
    // The order of the two assertions matters: once a label is known to have a single owner,
    // looking at the first element is enough to tell whether that owner is a vesicle or the
    // outside.
    for (const auto& [label, owners] : vesiclesOfLabel) {
        ASSERT_EQ(owners.size(), 1u) << "seed " << label << " crosses a vesicle outline";
        ASSERT_LT(*owners.begin(), scene.vesicles.size()) << "seed " << label << " outside";
        ++seedsOfVesicle[*owners.begin()];
    }
    // Looking up a vesicle without a seed adds an entry of 0, so a missed vesicle fails here just
    // as one split into two seeds does.
    for (std::size_t k = 0; k < scene.vesicles.size(); ++k)
        EXPECT_EQ(seedsOfVesicle[k], 1) << "vesicle " << k << " at (" << scene.vesicles[k].centreX
                                        << ", " << scene.vesicles[k].centreY << ")";
}

}  // namespace
}  // namespace Velmora
