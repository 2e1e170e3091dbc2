#include "detection/adaptive_detection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "detection/border_objects.h"
#include "detection/cluster_separation.h"
#include "detection/contrast_test.h"
#include "detection/detect_exosomes.h"
#include "detection/size_estimate.h"
#include "imagelib/tesk.h"
#include "synthetic_vesicles.h"

namespace Velmora {
namespace {

struct DiameterCase {
    std::string name;
    float resolution, diameterNm;
    float sizeScale, minDiameterUm, workingResolution;
    friend void PrintTo(const DiameterCase& c, std::ostream* os) { *os << c.name; }
};

class ExpectedDiameterSizes : public ::testing::TestWithParam<DiameterCase> {};

TEST_P(ExpectedDiameterSizes, FollowTheDiameterInPixels) {
    const DiameterCase& c = GetParam();
    EXPECT_FLOAT_EQ(ExpectedSizeScale(c.resolution, c.diameterNm), c.sizeScale);
    EXPECT_FLOAT_EQ(MinimumDiameterFor(c.diameterNm), c.minDiameterUm);
    EXPECT_FLOAT_EQ(AutomaticWorkingResolution(c.resolution, c.diameterNm), c.workingResolution);
    // The relative size it stands for gives the same factor through the plain formula.
    EXPECT_NEAR(SizeScale(c.resolution, RelativeSizeForDiameter(c.diameterNm)), c.sizeScale,
                1e-5f * c.sizeScale);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpectedDiameterSizes,
    ::testing::Values(
        // 100 nm at 672 px/um: the plain routine's own sizes, 67 px, resampled to 48 px.
        DiameterCase{"Reference", 672.0f, 100.0f, 1.0f, 0.03f, 480.0f},
        DiameterCase{"HalfResolution", 336.0f, 100.0f, 0.5f, 0.03f, 336.0f},
        DiameterCase{"SmallObjects", 672.0f, 34.0f, 0.34f, 0.0102f, 672.0f},
        DiameterCase{"LargeObjects", 672.0f, 300.0f, 3.0f, 0.09f, 160.0f},
        // 50-nm vesicles at 0.19 nm per pixel: 263 px wide, detected at 960 px/um.
        DiameterCase{"FinePixels", 5263.158f, 50.0f, 3.9160404f, 0.015f, 960.0f}),
    [](const auto& info) { return info.param.name; });

TEST(WorkingResolution, GivenValueWinsButNeverUpsamples) {
    EXPECT_FLOAT_EQ(WorkingResolution(1000.0f, 400.0f, 0.0f), 400.0f);
    EXPECT_FLOAT_EQ(WorkingResolution(1000.0f, 400.0f, 300.0f), 400.0f);
    EXPECT_FLOAT_EQ(WorkingResolution(1000.0f, 2000.0f, 0.0f), 1000.0f);
    EXPECT_FLOAT_EQ(WorkingResolution(1000.0f, 0.0f, 0.0f), 1000.0f);
    EXPECT_FLOAT_EQ(WorkingResolution(1000.0f, 0.0f, 96.0f), 500.0f);
}

TEST(CandidateContrast, SignFollowsThePolarity) {
    // A candidate at 10 in a ring at 16, noise 2: three units darker.
    EXPECT_DOUBLE_EQ(CandidateContrast(10.0, 16.0, 2.0, ObjectPolarity::Darker), 3.0);
    EXPECT_DOUBLE_EQ(CandidateContrast(10.0, 16.0, 2.0, ObjectPolarity::Brighter), -3.0);
    EXPECT_DOUBLE_EQ(CandidateContrast(10.0, 16.0, 2.0, ObjectPolarity::Either), 3.0);
    EXPECT_DOUBLE_EQ(CandidateContrast(16.0, 10.0, 2.0, ObjectPolarity::Either), 3.0);
}

TEST(RobustNoise, MeasuresTheNoiseNotTheStructures) {
    cv::Mat noise(256, 256, CV_32F);
    cv::RNG rng(7);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, 3.0);
    EXPECT_NEAR(RobustNoise(noise), 3.0, 0.1);
    // Strong edges and a ramp touch few neighbour differences: the estimate barely moves.
    cv::Mat structured = cv::Mat::zeros(256, 256, CV_32F);
    cv::circle(structured, {128, 128}, 60, cv::Scalar(200.0), cv::FILLED);
    structured += noise;
    for (int y = 0; y < structured.rows; ++y)
        for (int x = 0; x < structured.cols; ++x) structured.at<float>(y, x) += 0.05f * x;
    EXPECT_NEAR(RobustNoise(structured), 3.0, 0.2);
    EXPECT_EQ(RobustNoise(cv::Mat(4, 1, CV_32F, cv::Scalar(1.0))), 0.0);
}

TEST(ImageNoise, FlatImageDetectsNothingWithAnExpectedDiameter) {
    // No grey-value range: the automatic contrast test must not fail the detection.
    tesk::Image3d<float> flat;
    flat.MakeRoom(96, 64, 1);
    for (float& v : flat) v = 0.25f;
    flat.SetResolution({672.0f, 672.0f, 1.0f, true});
    EXPECT_GT(ImageNoise(flat), 0.0);
    AnalysisParameters p;
    p.objectDiameterNm = 100.0f;
    tesk::Image3d<unsigned short> labels;
    std::ostringstream trace;
    DetectObjects(flat, labels, p, 672.0f, nullptr, trace);
    EXPECT_EQ(std::count_if(labels.begin(), labels.end(), [](unsigned short l) { return l; }), 0);
}

// Discs of radius 14 pixels: two darker and two brighter than a background at 0.5 with noise.
tesk::Image3d<float> DiscImage(std::size_t w, std::size_t h,
                               const std::vector<cv::Point3f>& discs /* x, y, grey */,
                               float radius) {
    cv::Mat M(static_cast<int>(h), static_cast<int>(w), CV_32F, cv::Scalar(0.5));
    for (const cv::Point3f& d : discs)
        cv::circle(M, cv::Point(cvRound(d.x), cvRound(d.y)), cvRound(radius), cv::Scalar(d.z),
                   cv::FILLED, cv::LINE_8);
    cv::GaussianBlur(M, M, cv::Size(-1, -1), 1.0);
    cv::Mat n(M.size(), CV_32F);
    cv::RNG rng(3);
    rng.fill(n, cv::RNG::NORMAL, 0.0, 0.01);
    M += n;
    tesk::Image3d<float> image;
    image.MakeRoom(w, h, 1);
    image.SetResolution({672.0f, 672.0f, 1.0f, true});
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) image.SetVoxel(x, y, 0, M.at<float>(int(y), int(x)));
    return image;
}

// Seeds at the centres of the discs, labelled 1, 2, ... in their order.
tesk::Image3d<unsigned short> CentreSeeds(const tesk::Image3d<float>& image,
                                          const std::vector<cv::Point3f>& discs) {
    tesk::Image3d<unsigned short> seeds;
    seeds.CopyMetadata(image);
    seeds.MakeRoom(image.GetWidth(), image.GetHeight(), 1);
    for (std::size_t i = 0; i < discs.size(); ++i)
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                seeds.SetVoxel(int(discs[i].x) + dx, int(discs[i].y) + dy, 0,
                               static_cast<unsigned short>(i + 1));
    return seeds;
}

struct ContrastCase {
    std::string name;
    ObjectPolarity objects;
    float minContrast;
    bool automatic;
    std::vector<bool> kept;
    friend void PrintTo(const ContrastCase& c, std::ostream* os) { *os << c.name; }
};

class KeepContrastedObjectsTest : public ::testing::TestWithParam<ContrastCase> {};

// Discs against a background at 0.5 (noise 0.01, so 0.3 is 30 noise units): two darker, two
// brighter, one faintly darker (2 units) and a cup (a dark disc in a bright rim, in a dark halo)
// whose region, rim included, is darker than the background beyond the halo.
TEST_P(KeepContrastedObjectsTest, KeepsWhatTheThresholdAsks) {
    const ContrastCase& c = GetParam();
    const std::vector<cv::Point3f> discs = {{40, 40, 0.2f},   {120, 40, 0.8f},
                                            {40, 120, 0.25f}, {120, 120, 0.75f},
                                            {200, 40, 0.48f}, {200, 120, 0.3f}};
    tesk::Image3d<float> image = DiscImage(240, 160, discs, 14.0f);
    // The cup's bright rim and the halo outside it.
    for (int y = 90; y < 150; ++y)
        for (int x = 170; x < 230; ++x) {
            const double r = std::hypot(x - 200.0, y - 120.0);
            const float add = r >= 13.0 && r < 16.0 ? 0.25f : r >= 16.0 && r < 19.0 ? -0.1f : 0.0f;
            image.SetVoxel(x, y, 0, image.GetVoxel(x, y, 0) + add);
        }
    tesk::Image3d<unsigned short> seeds = CentreSeeds(image, discs);
    KeepContrastedObjects(image, seeds, 0.5f, c.objects, c.minContrast, c.automatic,
                          ImageNoise(image));
    std::vector<bool> kept;
    for (const cv::Point3f& d : discs) kept.push_back(seeds.GetVoxel(int(d.x), int(d.y), 0) != 0);
    EXPECT_EQ(kept, c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeepContrastedObjectsTest,
    ::testing::Values(
        ContrastCase{"DarkerSide", ObjectPolarity::Darker, 0.0f, false,
                     {true, false, true, false, true, true}},
        ContrastCase{"BrighterSide", ObjectPolarity::Brighter, 0.0f, false,
                     {false, true, false, true, false, false}},
        ContrastCase{"AbsoluteThreshold", ObjectPolarity::Either, 5.0f, false,
                     {true, true, true, true, false, true}},
        ContrastCase{"FarAboveEveryObject", ObjectPolarity::Either, 60.0f, false,
                     {false, false, false, false, false, false}},
        // Half the upper-quartile contrast (about 30 units): the faint disc goes, the cup stays.
        ContrastCase{"Automatic", ObjectPolarity::Either, 0.0f, true,
                     {true, true, true, true, false, true}},
        ContrastCase{"AutomaticDarker", ObjectPolarity::Darker, 0.0f, true,
                     {true, false, true, false, false, true}},
        // A given threshold replaces the automatic one.
        ContrastCase{"GivenThresholdWins", ObjectPolarity::Either, 1.0f, true,
                     {true, true, true, true, true, true}}),
    [](const auto& info) { return info.param.name; });

TEST(EstimateObjectDiameter, FindsTheDiscSize) {
    std::vector<cv::Point3f> discs;
    for (int k = 0; k < 9; ++k) discs.push_back({50.0f + 90.0f * (k % 3), 50.0f + 90.0f * (k / 3), 0.2f});
    const tesk::Image3d<float> image = DiscImage(280, 280, discs, 20.0f);
    for (ObjectPolarity objects : {ObjectPolarity::Darker, ObjectPolarity::Either}) {
        const double d = EstimateObjectDiameterPx(image, objects);
        EXPECT_NEAR(d, 40.0, 8.0) << static_cast<int>(objects);
    }
    // Bright discs are not the darker objects: the background between them is one region.
    EXPECT_GT(EstimateObjectDiameterPx(image, ObjectPolarity::Brighter), 100.0);
    EXPECT_EQ(EstimateObjectDiameterPx(tesk::Image3d<float>(), ObjectPolarity::Either), 0.0);
    tesk::Image3d<float> flat;
    flat.MakeRoom(64, 64, 1);
    EXPECT_EQ(EstimateObjectDiameterPx(flat, ObjectPolarity::Either), 0.0);
}

// Noise twice as strong as the objects: at the first smoothing the regions are grains of the
// noise, a few sigma wide; smoothed further the discs come through.
TEST(EstimateObjectDiameter, LooksThroughNoiseGrain) {
    std::vector<cv::Point3f> discs;
    for (int k = 0; k < 9; ++k) discs.push_back({70.0f + 130.0f * (k % 3), 70.0f + 130.0f * (k / 3), 0.3f});
    tesk::Image3d<float> image = DiscImage(400, 400, discs, 30.0f);
    cv::Mat grain(400, 400, CV_32F);
    cv::RNG rng(11);
    rng.fill(grain, cv::RNG::NORMAL, 0.0, 0.6);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) image.SetVoxel(x, y, 0, image.GetVoxel(x, y, 0) + grain.at<float>(y, x));
    EXPECT_NEAR(EstimateObjectDiameterPx(image, ObjectPolarity::Darker), 60.0, 15.0);
}

TEST(DiameterWeightedMedian, LargeObjectsOutweighSpecks) {
    EXPECT_EQ(DiameterWeightedMedian({}), 0.0);
    EXPECT_EQ(DiameterWeightedMedian({7.0}), 7.0);
    // Six specks of 5 weigh 30, two objects of 40 weigh 80: the objects win.
    EXPECT_EQ(DiameterWeightedMedian({5, 5, 40, 5, 5, 40, 5, 5}), 40.0);
    EXPECT_EQ(DiameterWeightedMedian({10, 10, 20}), 10.0);
}

TEST(ResampleLabels, NearestSourcePixel) {
    tesk::Image3d<unsigned short> small;
    small.MakeRoom(2, 2, 1);
    small.SetVoxel(0, 0, 0, 1), small.SetVoxel(1, 0, 0, 2), small.SetVoxel(1, 1, 0, 3);
    const tesk::Image3d<unsigned short> big = ResampleLabels(small, 4, 5);
    ASSERT_EQ(big.GetWidth(), 4u);
    ASSERT_EQ(big.GetHeight(), 5u);
    const unsigned short expected[5][4] = {
        {1, 1, 2, 2}, {1, 1, 2, 2}, {0, 0, 3, 3}, {0, 0, 3, 3}, {0, 0, 3, 3}};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(big.GetVoxel(x, y, 0), expected[y][x]) << x << "," << y;
}

TEST(ResampleImage, AveragesAndScalesTheResolution) {
    tesk::Image3d<float> image;
    image.MakeRoom(4, 2, 1);
    image.SetResolution({800.0f, 800.0f, 1.0f, true});
    const float v[8] = {0, 2, 4, 6, 2, 4, 6, 8};
    for (std::size_t i = 0; i < 8; ++i) image.SetVoxel(i, v[i]);
    const tesk::Image3d<float> half = ResampleImage(image, 2, 1);
    ASSERT_EQ(half.GetWidth(), 2u);
    EXPECT_FLOAT_EQ(half.GetVoxel(0, 0, 0), 2.0f);
    EXPECT_FLOAT_EQ(half.GetVoxel(1, 0, 0), 6.0f);
    EXPECT_FLOAT_EQ(half.GetResolution().x, 400.0f);
    EXPECT_TRUE(half.GetResolution().defined);
}

// The scene of the plain detection tests, a little larger.
const synthetic::VesicleScene& Scene() {
    static const synthetic::VesicleScene scene = [] {
        synthetic::VesicleSceneParameters p;
        p.width = p.height = 256;
        p.count = 4;
        p.seed = 5;
        return synthetic::MakeVesicleScene(p);
    }();
    return scene;
}

void ExpectSameMat(const cv::Mat& a, const cv::Mat& b) {
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.type(), b.type());
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
}

// With every option off the options path is the plain routine: same labels, same stages, same
// trace; and so is the plain routine handed a default StageOptions.
TEST(DetectObjects, OptionsOffIsThePlainRoutine) {
    const synthetic::VesicleScene& scene = Scene();
    const AnalysisParameters p;
    ASSERT_FALSE(UsesDetectionOptions(p));
    std::ostringstream plainTrace, optionTrace, stagedTrace;
    tesk::Image3d<unsigned short> plain, withOptions, staged;
    DetectionStages a, b, c;
    DetectExosomes(scene.image, plain, p.edgeContrast, p.areaFraction, p.roundnessThreshold,
                   nullptr, 672.0f, p.relativeExosomeSize, p.maxRelativeClusterSize, plainTrace, &a);
    DetectionReport report;
    DetectObjects(scene.image, withOptions, p, 672.0f, nullptr, optionTrace, &b, &report);
    const StageOptions defaults;
    DetectExosomes(scene.image, staged, p.edgeContrast, p.areaFraction, p.roundnessThreshold,
                   nullptr, 672.0f, p.relativeExosomeSize, p.maxRelativeClusterSize, stagedTrace,
                   &c, &defaults);
    ASSERT_GT(std::set<unsigned short>(plain.begin(), plain.end()).size(), 1u);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), withOptions.begin(), withOptions.end()));
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), staged.begin(), staged.end()));
    EXPECT_EQ(plainTrace.str(), optionTrace.str());
    EXPECT_EQ(plainTrace.str(), stagedTrace.str());
    for (const DetectionStages* s : {&b, &c}) {
        ExpectSameMat(a.preprocessed, s->preprocessed);
        ExpectSameMat(a.marks, s->marks);
        ExpectSameMat(a.candidates, s->candidates);
        ExpectSameMat(a.filtered, s->filtered);
        ExpectSameMat(a.seedMask, s->seedMask);
    }
    EXPECT_EQ(report.objectDiameterNm, 0.0f);
    EXPECT_EQ(report.workingResolution, 672.0f);
    EXPECT_EQ(report.sizeScale, 1.0f);
}

std::size_t CountLabels(const tesk::Image3d<unsigned short>& labels) {
    std::set<unsigned short> s(labels.begin(), labels.end());
    s.erase(0);
    return s.size();
}

// The expected diameter treats the same vesicles alike at two resolutions: the scene at 672
// px/um and the same scene resampled to 336 px/um give the same number of seeds, and a working
// resolution gives seeds at the full size.
TEST(DetectObjects, ExpectedDiameterAndWorkingResolution) {
    const synthetic::VesicleScene& scene = Scene();
    AnalysisParameters p;
    p.objectDiameterNm = 100.0f;
    std::ostringstream trace;
    tesk::Image3d<unsigned short> full, half, worked;
    DetectionReport report;
    DetectObjects(scene.image, full, p, 672.0f, nullptr, trace, nullptr, &report);
    EXPECT_EQ(report.objectDiameterNm, 100.0f);
    // Automatic: 100 nm at 48 px, 480 px/um, rounded to whole pixels (256 -> 183 columns).
    EXPECT_FLOAT_EQ(report.workingResolution, 672.0f * 183.0f / 256.0f);
    EXPECT_EQ(full.GetWidth(), 256u);
    EXPECT_EQ(CountLabels(full), scene.vesicles.size());

    const tesk::Image3d<float> halved = ResampleImage(scene.image, 128, 128);
    DetectObjects(halved, half, p, 336.0f, nullptr, trace);
    EXPECT_EQ(CountLabels(half), scene.vesicles.size());

    p.workingResolution = 300.0f;
    DetectObjects(scene.image, worked, p, 672.0f, nullptr, trace, nullptr, &report);
    EXPECT_NEAR(report.workingResolution, 300.0f, 3.0f);
    EXPECT_EQ(worked.GetWidth(), 256u);
    EXPECT_EQ(worked.GetResolution(), scene.image.GetResolution());
    EXPECT_EQ(CountLabels(worked), scene.vesicles.size());
}

TEST(AreaBoundScale, KeepsTheLargestCandidateWithinAQuarterOfTheFrame) {
    EXPECT_EQ(AreaBoundScale(2048, 2048, 1.0f, 1.0f), 1.0f);
    // 48-px objects on a 179 x 134 frame: s^2 * 50000 = 25 418 pixels against 5 996.
    EXPECT_NEAR(AreaBoundScale(179, 134, 0.713f, 1.0f), 0.25 * 179 * 134 / (50000.0 * 0.713 * 0.713),
                1e-6);
    EXPECT_NEAR(AreaBoundScale(179, 134, 0.713f, 0.5f), 2.0 * AreaBoundScale(179, 134, 0.713f, 1.0f),
                1e-6);
}

// Objects so large that four fill the frame: without a bound on the frame share the whole frame
// is one candidate basin and nothing is found.
TEST(DetectObjects, LargeObjectsFillingTheFrame) {
    const std::vector<cv::Point3f> discs = {{40, 35, 0.2f}, {115, 35, 0.2f}, {40, 90, 0.2f},
                                            {115, 90, 0.2f}};
    const tesk::Image3d<float> image = DiscImage(160, 125, discs, 24.0f);
    AnalysisParameters p;
    p.objectDiameterNm = 48.0f / 0.672f;
    tesk::Image3d<unsigned short> labels;
    std::ostringstream trace;
    DetectObjects(image, labels, p, 672.0f, nullptr, trace);
    for (const cv::Point3f& d : discs) EXPECT_NE(labels.GetVoxel(int(d.x), int(d.y), 0), 0);
    EXPECT_EQ(CountLabels(labels), discs.size());
}

// A blob cut by the border gets no seed from the plain separation and one when border objects
// are kept.
TEST(SeparateClustersKeepingBorder, SeedsBlobsCutByTheBorder) {
    cv::Mat F = cv::Mat::zeros(100, 100, CV_8U);
    cv::circle(F, {0, 50}, 20, cv::Scalar(255), cv::FILLED);
    cv::circle(F, {60, 50}, 15, cv::Scalar(255), cv::FILLED);
    const auto seedsNear = [](const cv::Mat& S, cv::Rect r) { return cv::countNonZero(S(r)) > 0; };
    const cv::Rect cut(0, 30, 20, 40), whole(45, 35, 30, 30);
    const cv::Mat plain = SeparateClusters(F, 1.0f);
    EXPECT_FALSE(seedsNear(plain, cut));
    EXPECT_TRUE(seedsNear(plain, whole));
    const cv::Mat kept = SeparateClustersKeepingBorder(F, 1.0f);
    EXPECT_TRUE(seedsNear(kept, cut));
    EXPECT_TRUE(seedsNear(kept, whole));
    EXPECT_EQ(kept.size(), F.size());
}

TEST(LabelsAtBorder, ListsLabelsWithinTwoPixelsOfTheFrame) {
    tesk::Image3d<unsigned short> labels;
    labels.MakeRoom(10, 8, 1);
    labels.SetVoxel(1, 4, 0, 3);  // second column
    labels.SetVoxel(5, 6, 0, 7);  // second-last row
    labels.SetVoxel(5, 4, 0, 2);  // inside
    labels.SetVoxel(2, 2, 0, 9);  // third row and column: inside
    EXPECT_EQ(LabelsAtBorder(labels), (std::vector<unsigned short>{3, 7}));
}

}  // namespace
}  // namespace Velmora
