/*
 * Runs AnalysePosition, which detects or segments exosomes in one image and writes the result into
 * a label image, and checks what it reports and what it leaves alone. A request carries the step,
 * the parameters, a progress object and a trace stream. ScriptedProgress answers the analysis's
 * cancellation questions and can cancel or throw at a chosen one, which steers a run into a stop
 * or a failure at a known point. After such a run the labels have to equal the copy taken before
 * it. Other tests cover pixel sizes, the limit on work, agreement with the routines called
 * directly, and two runs at once.
 */
#include "data/position_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "data/image_loading.h"
#include "data/label_files.h"
#include "segmentation/segment_exosomes.h"
#include "detection/synthetic_vesicles.h"
#include "support/test_support.h"

namespace Velmora {
namespace {

// A small scene with a few vesicles, made once: detection on it takes a fraction of a second.
const tesk::Image3d<float>& Scene() {
    // A function-local static is built by the first call, even if two threads make it at once.
    // Tests that change the image have to copy it, as the reference is const.
    static const tesk::Image3d<float> image = [] {
        synthetic::VesicleSceneParameters p;
        p.width = p.height = 256;
        p.count = 4;
        p.seed = 11;
        return synthetic::MakeVesicleScene(p).image;
    }();
    return image;
}

// Labels that no analysis would produce: they show whether a run left them alone.
tesk::Image3d<unsigned short> HandDrawnLabels(const tesk::Image3d<float>& image) {
    tesk::Image3d<unsigned short> labels =
        MakeDisc(image.GetWidth(), image.GetHeight(), 128, 128, 20, 777);
    labels.CopyMetadata(image);
    return labels;
}

// Counts progress steps and cancellation questions; calls `hook` at every question, with its
// 1-based number, so that a case can fail or cancel the analysis at a chosen point.
class ScriptedProgress : public Progress {
  public:
    int GetValue() const override { return value_; }
    void Update(int value, const std::string&) override { value_ = value; }
    bool CancelRequested() const override {
        // Counted before the hook is asked, so the first question is number 1. The count is
        // mutable because CancelRequested is const.
        ++questions;
        // Without a hook the answer is no. A hook may also throw, and the exception then comes out
        // of CancelRequested in the middle of the analysis, as an error of that stage would.
        return hook && hook(questions);
    }

    std::function<bool(int question)> hook;
    mutable int questions = 0;

  private:
    int value_ = 0;
};

// ---- failures: the outcome and the exact text the front ends show ----

struct FailureCase {
    const char* name;
    AnalysisStep step;
    std::function<void(tesk::Image3d<float>&, tesk::Image3d<unsigned short>&)> prepare;
    std::function<bool(int)> hook;  // may throw to fail a stage
    AnalysisStatus status;
    std::string text;  // for position number 4; a trailing '*' matches any rest
};

class AnalysisFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AnalysisFailureTest, ReportsOneMessageAndKeepsTheLabels) {
    const FailureCase& c = GetParam();
    tesk::Image3d<float> image = Scene();
    tesk::Image3d<unsigned short> labels = HandDrawnLabels(image);
    if (c.prepare) c.prepare(image, labels);
    // Taken after prepare, so changes made by the case itself, such as labels cleared to 0, do not
    // count as changes by the analysis.
    const tesk::Image3d<unsigned short> before = labels;
    ScriptedProgress progress;
    progress.hook = c.hook;

    PositionAnalysisRequest request;
    request.step = c.step;
    request.progress = &progress;
    const PositionAnalysisOutcome out = AnalysePosition(image, labels, request);

    EXPECT_EQ(out.status, c.status) << (out.messages.empty() ? "" : out.messages[0].reason);
    EXPECT_FALSE(out.labelsChanged);
    EXPECT_TRUE(ImagesEqual(labels, before));
    ASSERT_EQ(out.messages.size(), 1u);
    const std::string text = AnalysisMessageText(out.messages[0], 4);
    // Only the part before the star is compared, for a library text that is not fixed here. A
    // shorter actual text still fails, as substr(0, n) then returns fewer than n characters.
    if (c.text.ends_with('*')) {
        EXPECT_EQ(text.substr(0, c.text.size() - 1), c.text.substr(0, c.text.size() - 1)) << text;
    } else {
        EXPECT_EQ(text, c.text);
    }
    // Only Failed gives an error. NotStarted is a warning, and so is the run without seeds, which
    // ends as Done.
    EXPECT_EQ(out.messages[0].level, c.status == AnalysisStatus::Failed ? MessageLevel::Error
                                                                        : MessageLevel::Warning);
    // A failed detection still makes its five steps, so the next image keeps its number.
    if (c.step == AnalysisStep::Detection && c.status == AnalysisStatus::Failed) {
        EXPECT_EQ(progress.GetValue(), stageCount);
    }
}

// Makes a hook that raises at the given question and answers no to the others. Both arguments are
// captured by value, because the hook outlives this call in the table.
const auto throwAt = [](int question, std::function<void()> raise) {
    return [question, raise](int q) {
        if (q == question) raise();
        return false;
    };
};

// An undefined resolution and a defined one of 0 both count as an unknown pixel size. 100000
// pixels per um is 1000 / 100000 = 0.01 nm per pixel, a known size whose work is refused before
// the start. The library error in the segmentation comes from 10 x 10 labels given with a 256 x
// 256 image. The failures with a fixed reason are thrown from the progress hook, at questions 2, 3
// and 5 of the detection and 1 of the segmentation.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnalysisFailureTest,
    ::testing::Values(
        FailureCase{"unknown_pixel_size_detection", AnalysisStep::Detection,
                    [](auto& image, auto&) { image.SetResolution({}); }, {},
                    AnalysisStatus::NotStarted,
                    "The position number 4 was not analyzed due to an unknown pixel size!"},
        FailureCase{"unknown_pixel_size_segmentation", AnalysisStep::Segmentation,
                    [](auto& image, auto&) { image.SetResolution({0.0f, 0.0f, 1.0f, true}); },
                    {}, AnalysisStatus::NotStarted,
                    "The position number 4 was not analyzed due to an unknown pixel size!"},
        FailureCase{"work_beyond_what_can_finish", AnalysisStep::Detection,
                    [](auto& image, auto&) {
                        image.SetResolution({100000.0f, 100000.0f, 1.0f, true});
                    },
                    {}, AnalysisStatus::NotStarted,
                    "The position number 4 was not analyzed: at 0.01 nm per pixel, its 256 x 256 "
                    "pixels are more work than the analysis can finish!"},
        FailureCase{"missing_seeds", AnalysisStep::Segmentation,
                    [](auto&, auto& labels) { std::fill(labels.begin(), labels.end(), 0); }, {}, AnalysisStatus::Done,
                    "The position number 4 was not segmented due to missing seeds!"},
        FailureCase{"out_of_memory_in_detection", AnalysisStep::Detection, {},
                    throwAt(3, [] { throw std::bad_alloc(); }), AnalysisStatus::Failed,
                    "Cannot detect exosomes at the position number 4! (Not enough memory)"},
        FailureCase{"library_error_in_detection", AnalysisStep::Detection, {},
                    throwAt(2, [] { throw tesk::LibException("no room"); }),
                    AnalysisStatus::Failed,
                    "Cannot detect exosomes at the position number 4! (Error='no room')"},
        FailureCase{"other_error_in_detection", AnalysisStep::Detection, {},
                    throwAt(5, [] { throw std::runtime_error("x"); }), AnalysisStatus::Failed,
                    "Cannot detect exosomes at the position number 4! (Unknown error)"},
        FailureCase{"library_error_in_segmentation", AnalysisStep::Segmentation,
                    [](auto&, auto& labels) { labels = MakeDisc(10, 10, 5, 5, 2, 3); }, {},
                    AnalysisStatus::Failed,
                    "Cannot segment exosomes at the position number 4! (Error='*"},
        FailureCase{"out_of_memory_in_segmentation", AnalysisStep::Segmentation, {},
                    throwAt(1, [] { throw std::bad_alloc(); }), AnalysisStatus::Failed,
                    "Cannot segment exosomes at the position number 4! (Not enough memory)"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- user pixel sizes and the work bound ----

TEST(UserPixelSize, FillsInOrOverridesAndNamesItsSource) {
    tesk::Image3d<float> uncalibrated(4, 4, 1), calibrated(4, 4, 1);
    calibrated.SetResolution({672.0f, 672.0f, 1.0f, true, tesk::CalibrationSource::Fei});
    // The second argument is a size in nm that fills in for a missing calibration, the third one
    // that replaces an existing calibration. 2 nm per pixel gives 1000 / 2 = 500 pixels per um,
    // and 4 nm gives 250. The result tells whether the size was applied, so the calibrated image
    // returns false and keeps its source until the third argument is used.
    EXPECT_TRUE(ApplyUserPixelSize(uncalibrated, 2.0, std::nullopt));
    EXPECT_EQ(uncalibrated.GetResolution(),
              (tesk::Resolution{500.0f, 500.0f, 1.0f, true, tesk::CalibrationSource::SetByUser}));
    EXPECT_FALSE(ApplyUserPixelSize(calibrated, 2.0, std::nullopt));
    EXPECT_EQ(calibrated.GetResolution().source, tesk::CalibrationSource::Fei);
    EXPECT_TRUE(ApplyUserPixelSize(calibrated, std::nullopt, 4.0));
    EXPECT_EQ(calibrated.GetResolution().x, 250.0f);
    EXPECT_EQ(calibrated.GetResolution().source, tesk::CalibrationSource::SetByUser);
    for (double nm : {0.01, 1.0, 1000.0}) EXPECT_TRUE(IsPlausiblePixelSizeNm(nm)) << nm;
    for (double nm : {0.0, -1.0, 0.0099, 1000.5, 1e300})
        EXPECT_FALSE(IsPlausiblePixelSizeNm(nm)) << nm;
}

TEST(AnalysisWork, GrowsWithPixelsAndTheSquareOfTheSizeFactor) {
    EXPECT_EQ(AnalysisWork(100, 50, 0.5f), 5000.0);  // below 1 the factor counts as 1
    EXPECT_EQ(AnalysisWork(100, 50, 3.0f), 45000.0);
    // A 16384 x 16384 micrograph at 1 nm per pixel is analysed; 256 x 256 at 0.01 nm is not.
    EXPECT_LE(AnalysisWork(16384, 16384, SizeScale(1000.0f, 1.0f)), maxAnalysisWork);
    EXPECT_GT(AnalysisWork(256, 256, SizeScale(100000.0f, 1.0f)), maxAnalysisWork);
}

// The bound follows what the options make of the work: a working resolution shrinks it, a large
// expected diameter at full resolution grows it.
struct OptionsWorkCase {
    const char* name;
    float resolution, diameterNm, workingResolution;
    AnalysisStatus status;
};

class OptionsWorkTest : public ::testing::TestWithParam<OptionsWorkCase> {};

TEST_P(OptionsWorkTest, RefusesOnlyWhatTheStagesWouldNotFinish) {
    const OptionsWorkCase& c = GetParam();
    tesk::Image3d<float> image(1000, 1000, 1);
    // Faint texture, so that the options' noise estimate has something to measure.
    std::size_t i = 0;
    for (float& v : image) v = static_cast<float>((i++ * 2654435761u) % 97);
    image.SetResolution({c.resolution, c.resolution, 1.0f, true});
    tesk::Image3d<unsigned short> labels = MakeEmptyLabels(image);
    PositionAnalysisRequest request;
    request.parameters.objectDiameterNm = c.diameterNm;
    request.parameters.workingResolution = c.workingResolution;
    const PositionAnalysisOutcome out = AnalysePosition(image, labels, request);
    EXPECT_EQ(out.status, c.status) << (out.messages.empty() ? "" : out.messages[0].reason);
    // Looks for this one kind of message, as a finished run may carry others. A run that did not
    // start for another reason, such as an unknown pixel size, then fails the test.
    const bool refused = std::any_of(out.messages.begin(), out.messages.end(), [](const auto& m) {
        return m.kind == AnalysisMessageKind::WorkTooLarge;
    });
    EXPECT_EQ(refused, c.status == AnalysisStatus::NotStarted);
}

// The work is 1000 * 1000 pixels times the squared size factor: 40 gives 1.6e9 and 50 gives 2.5e9,
// both refused. The second row has the same fine pixels as the first but finishes, because the
// diameter moves the detection to 480 pixels per um, 56 times coarser than 26880.
INSTANTIATE_TEST_SUITE_P(
    PositionAnalysis, OptionsWorkTest,
    ::testing::Values(
        // 0.04 nm per pixel: plain size factor 40, far beyond the bound ...
        OptionsWorkCase{"plain_fine_pixels", 26880.0f, 0.0f, 0.0f, AnalysisStatus::NotStarted},
        // ... but 100-nm objects are detected on a copy at 480 px/um.
        OptionsWorkCase{"diameter_works_coarser", 26880.0f, 100.0f, 0.0f, AnalysisStatus::Done},
        // 5-um objects at full resolution: size factor 50 where the plain one is 1.
        OptionsWorkCase{"huge_diameter_at_full_resolution", 672.0f, 5000.0f, 672.0f,
                        AnalysisStatus::NotStarted}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- cancellation ----

// Where a detection asks whether to stop: the questions of one full run.
int QuestionsOfAFullDetection() {
    tesk::Image3d<unsigned short> labels = HandDrawnLabels(Scene());
    ScriptedProgress progress;
    PositionAnalysisRequest request;
    request.progress = &progress;
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and this function
    // returns int. With no hook set, the run goes through to its end, so the count covers every
    // question.
    EXPECT_EQ(AnalysePosition(Scene(), labels, request).status, AnalysisStatus::Done);
    return progress.questions;
}

class CancelledDetectionTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CancelledDetectionTest, LeavesTheLabelsExactlyAsBefore) {
    static const int total = QuestionsOfAFullDetection();
    const std::string at = GetParam();
    // "before_last" is the value left over and gives total - 1. The numbers 1, 2 and 12 count from
    // the start of the detection, and the check below makes sure that total lies well beyond them.
    const int question = at == "start" ? 1 : at == "first_stage" ? 2 : at == "mid_descent" ? 12
                         : at == "last" ? total : total - 1;
    ASSERT_GT(total, 40);  // five stages plus one question per level of the descent

    tesk::Image3d<unsigned short> labels = HandDrawnLabels(Scene());
    const tesk::Image3d<unsigned short> before = labels;
    ScriptedProgress progress;
    // Says yes at that question alone, so a run that ignored it would go on asking and show a
    // higher count, or, at the last question, end as Done.
    progress.hook = [question](int q) { return q == question; };
    std::ostringstream trace;
    PositionAnalysisRequest request;
    request.progress = &progress;
    request.trace = &trace;
    const PositionAnalysisOutcome out = AnalysePosition(Scene(), labels, request);

    EXPECT_EQ(out.status, AnalysisStatus::Cancelled);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_FALSE(out.labelsChanged);
    EXPECT_TRUE(ImagesEqual(labels, before));
    EXPECT_EQ(progress.questions, question);  // it stopped at the first yes
}

INSTANTIATE_TEST_SUITE_P(Points, CancelledDetectionTest,
                         ::testing::Values("start", "first_stage", "mid_descent",
                                           "before_last", "last"),
                         [](const auto& info) { return std::string(info.param); });

TEST(CancelledSegmentation, LeavesTheSeedsExactlyAsBefore) {
    tesk::Image3d<unsigned short> labels = HandDrawnLabels(Scene());
    const tesk::Image3d<unsigned short> before = labels;
    ScriptedProgress progress;
    progress.hook = [](int q) { return q == 2; };  // after the watershed, before the commit
    PositionAnalysisRequest request;
    request.step = AnalysisStep::Segmentation;
    request.progress = &progress;
    EXPECT_EQ(AnalysePosition(Scene(), labels, request).status, AnalysisStatus::Cancelled);
    EXPECT_TRUE(ImagesEqual(labels, before));
}

// ---- the analysis itself ----

TEST(PositionAnalysis, DetectionAndSegmentationMatchTheRoutinesCalledDirectly) {
    const tesk::Image3d<float>& image = Scene();
    // Default parameters, the same ones that the untouched request below carries, so both ways run
    // with equal settings.
    const AnalysisParameters p;
    tesk::Image3d<unsigned short> expected = MakeEmptyLabels(image);
    SilentProgress silent;
    std::ostringstream expectedTrace;
    DetectExosomes(image, expected, p.edgeContrast, p.areaFraction, p.roundnessThreshold, &silent,
                   image.GetResolution().x, p.relativeExosomeSize, p.maxRelativeClusterSize,
                   expectedTrace);
    // Two empty results would also be equal, so the scene has to yield at least one label.
    ASSERT_GT(CountLabels(expected), 0u);
    // Kept before SegmentExosomes rewrites expected in place, as the detection is compared with
    // the seeds and the segmentation with the final labels.
    const tesk::Image3d<unsigned short> seeds = expected;
    SegmentExosomes(image, expected, image.GetResolution().x, p.minObjectDiameter);

    // Starts from the drawn disc, while the direct call started from empty labels: equal results
    // show that a detection discards what the labels held.
    tesk::Image3d<unsigned short> labels = HandDrawnLabels(image);
    std::ostringstream trace;
    PositionAnalysisRequest request;
    request.trace = &trace;
    const PositionAnalysisOutcome detected = AnalysePosition(image, labels, request);
    EXPECT_EQ(detected.status, AnalysisStatus::Done);
    EXPECT_TRUE(detected.labelsChanged);
    EXPECT_TRUE(detected.messages.empty());
    EXPECT_TRUE(ImagesEqual(labels, seeds));
    EXPECT_EQ(trace.str(), expectedTrace.str());

    request.step = AnalysisStep::Segmentation;
    // Needs the labels left by the detection above, which are its seeds, so the order of the two
    // calls matters. The trace was compared before this call because the same stream stays
    // attached to the request.
    EXPECT_EQ(AnalysePosition(image, labels, request).status, AnalysisStatus::Done);
    EXPECT_TRUE(ImagesEqual(labels, expected));
}

// Two positions analysed at once on two threads give what each gives alone: no shared state.
TEST(PositionAnalysis, IsReentrant) {
    // Each run has its own stream, request and progress object, so the threads share nothing from
    // here but the read-only scene.
    const auto run = [](tesk::Image3d<unsigned short>& labels, std::string& trace) {
        std::ostringstream stream;
        PositionAnalysisRequest request;
        request.trace = &stream;
        SilentProgress progress;
        request.progress = &progress;
        AnalysePosition(Scene(), labels, request);
        trace = stream.str();
    };
    tesk::Image3d<unsigned short> alone = MakeEmptyLabels(Scene());
    std::string aloneTrace;
    run(alone, aloneTrace);

    tesk::Image3d<unsigned short> a = MakeEmptyLabels(Scene()), b = a;
    std::string traceA, traceB;
    std::thread t([&] { run(a, traceA); });
    run(b, traceB);
    // Joined before the comparisons: until then the other thread may still be writing a and
    // traceA, which it holds by reference.
    t.join();
    EXPECT_TRUE(ImagesEqual(a, alone));
    EXPECT_TRUE(ImagesEqual(b, alone));
    EXPECT_EQ(traceA, aloneTrace);
    EXPECT_EQ(traceB, aloneTrace);
}

}  // namespace
}  // namespace Velmora
