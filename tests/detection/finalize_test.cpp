#include "detection/finalize.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "recording_progress.h"

namespace Velmora {
namespace {

tesk::Image3d<float> MatToImage(const cv::Mat& M) {
    tesk::Image3d<float> image(M.cols, M.rows, 1);
    for (int y = 0; y < M.rows; ++y)
        for (int x = 0; x < M.cols; ++x) image.SetVoxel(x, y, 0, M.at<float>(y, x));
    return image;
}

std::set<unsigned short> LabelsUnder(const tesk::Image3d<unsigned short>& labels,
                                     const cv::Mat& mask) {
    std::set<unsigned short> found;
    for (int y = 0; y < mask.rows; ++y)
        for (int x = 0; x < mask.cols; ++x)
            if (mask.at<uchar>(y, x)) found.insert(labels.GetVoxel(x, y, 0));
    return found;
}

// Three cells outlined by bright walls on a dark, flat image: a disc at the top left, a
// 200 x 10 band, a disc at the bottom left. One seed area inside each, in raster order disc,
// band, disc. The watershed regions follow the walls, so the band's seed fails any roundness
// test while the discs pass.
struct ThreeCells {
    tesk::Image3d<float> image;
    cv::Mat S, firstDisc, band, secondDisc;
};

ThreeCells MakeThreeCells() {
    ThreeCells c;
    cv::Mat I = cv::Mat::zeros(170, 320, CV_32F);
    cv::circle(I, {40, 40}, 22, 1.0, 2);
    cv::rectangle(I, {80, 40}, {281, 51}, 1.0, 2);
    cv::circle(I, {40, 125}, 22, 1.0, 2);
    c.image = MatToImage(I);
    c.S = cv::Mat::zeros(I.size(), CV_32F);
    c.firstDisc = cv::Mat::zeros(I.size(), CV_8U);
    c.band = c.firstDisc.clone();
    c.secondDisc = c.firstDisc.clone();
    cv::circle(c.firstDisc, {40, 40}, 5, 255, cv::FILLED);
    cv::rectangle(c.band, {100, 45}, {260, 46}, 255, cv::FILLED);
    cv::circle(c.secondDisc, {40, 125}, 5, 255, cv::FILLED);
    c.S.setTo(1.0f, c.firstDisc | c.band | c.secondDisc);
    return c;
}

TEST(FinalizeSeeds, WithoutRefinementLabelsTheSeedAreas) {
    const ThreeCells c = MakeThreeCells();
    tesk::Image3d<unsigned short> labels(5, 5, 1);
    labels.SetResolution({672.0f, 672.0f, 1.0f, true});
    RecordingProgress progress(5);
    FinalizeSeeds(c.image, c.S, labels, 0.25f, 0.0f, &progress);
    ASSERT_EQ(labels.GetWidth(), 320u);
    ASSERT_EQ(labels.GetHeight(), 170u);
    EXPECT_EQ(labels.GetResolution().x, 672.0f);
    EXPECT_EQ(LabelsUnder(labels, c.firstDisc), (std::set<unsigned short>{1}));
    EXPECT_EQ(LabelsUnder(labels, c.band), (std::set<unsigned short>{2}));
    EXPECT_EQ(LabelsUnder(labels, c.secondDisc), (std::set<unsigned short>{3}));
    EXPECT_EQ(LabelsUnder(labels, c.S == 0.0f), (std::set<unsigned short>{0}));
    EXPECT_TRUE(progress.updates.empty());
}

TEST(FinalizeSeeds, RemovesTheBandAndRenumbersTheSeedsAfterIt) {
    const ThreeCells c = MakeThreeCells();
    tesk::Image3d<unsigned short> labels;
    RecordingProgress progress(5);
    FinalizeSeeds(c.image, c.S, labels, 0.25f, 0.75f, &progress);
    EXPECT_EQ(LabelsUnder(labels, c.firstDisc), (std::set<unsigned short>{1}));
    EXPECT_EQ(LabelsUnder(labels, c.band), (std::set<unsigned short>{0}));
    EXPECT_EQ(LabelsUnder(labels, c.secondDisc), (std::set<unsigned short>{2}));
    // The output holds the seeds, not their watershed regions.
    EXPECT_EQ(LabelsUnder(labels, c.S == 0.0f), (std::set<unsigned short>{0}));
    ASSERT_EQ(progress.updates.size(), 1u);
    EXPECT_EQ(progress.updates[0], std::make_pair(5, std::string("Image: 1 finalization")));
}

TEST(FinalizeSeeds, RefinementMessageNamesTheImageOfTheFinalizingStep) {
    const ThreeCells c = MakeThreeCells();
    tesk::Image3d<unsigned short> labels;
    RecordingProgress progress(10);
    FinalizeSeeds(c.image, c.S, labels, 0.25f, 0.75f, &progress);
    ASSERT_EQ(progress.updates.size(), 1u);
    EXPECT_EQ(progress.updates[0], std::make_pair(10, std::string("Image: 2 finalization")));
}

TEST(FinalizeSeeds, EmptySeedMaskGivesAllZero) {
    const ThreeCells c = MakeThreeCells();
    for (const float threshold : {0.0f, 0.75f}) {
        tesk::Image3d<unsigned short> labels(320, 170, 1);
        for (unsigned short& v : labels) v = 7;
        FinalizeSeeds(c.image, cv::Mat::zeros(170, 320, CV_32F), labels, 0.25f, threshold, nullptr);
        ASSERT_EQ(labels.GetWidth(), 320u);
        for (unsigned short v : labels) ASSERT_EQ(v, 0) << threshold;
    }
}

// Its pixels all act as background markers in the watershed, so it has no region of its own:
// it is not tested and stays.
TEST(FinalizeSeeds, SeedLyingOnTheBorderStays) {
    const ThreeCells c = MakeThreeCells();
    cv::Mat S = c.S.clone();
    S.row(169).colRange(250, 301).setTo(1.0f);
    tesk::Image3d<unsigned short> labels;
    FinalizeSeeds(c.image, S, labels, 0.25f, 0.75f, nullptr);
    EXPECT_EQ(labels.GetVoxel(250, 169, 0), 3);
    EXPECT_EQ(labels.GetVoxel(300, 169, 0), 3);
    EXPECT_EQ(labels.GetVoxel(275, 168, 0), 0);
}

}  // namespace
}  // namespace Velmora
