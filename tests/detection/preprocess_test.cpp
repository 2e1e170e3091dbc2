/*
 * Tests the preprocessing stage from its parts up to the finished edge map. The blur width and the
 * iteration count are checked as plain numbers first. The complete stage is then compared with a
 * reference built from OpenCV calls, at a scale so small that diffusion drops out. Two further
 * runs at full scale check the output range and the flat image.
 */
#include "detection/preprocess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <string>

#include "detection/matrix_ops.h"
#include "detection/reference.h"

namespace Velmora {
namespace {

struct SigmaCase {
    std::string name;
    float s;
    std::size_t width;
    double sigma;
    // GoogleTest finds this friend by argument lookup and prints the name in messages; otherwise
    // it would dump the bytes of the struct.
    friend void PrintTo(const SigmaCase& c, std::ostream* os) { *os << c.name; }
};

class BlurSigma : public ::testing::TestWithParam<SigmaCase> {};

// The rule is 1.5 * s, plus 4 at a width of exactly 1024. At s = 0.5 that gives 0.75 + 4 = 4.75,
// so the extra part does not scale.
TEST_P(BlurSigma, ExtraBlurOnlyAtWidth1024) {
    EXPECT_EQ(PreprocessBlurSigma(GetParam().s, GetParam().width), GetParam().sigma);
}

INSTANTIATE_TEST_SUITE_P(Widths, BlurSigma,
                         ::testing::Values(SigmaCase{"width_1024", 1.0f, 1024, 5.5},
                                           SigmaCase{"width_1023", 1.0f, 1023, 1.5},
                                           SigmaCase{"width_1025", 1.0f, 1025, 1.5},
                                           SigmaCase{"width_1024_half_scale", 0.5f, 1024, 4.75},
                                           SigmaCase{"width_2048", 1.0f, 2048, 1.5}),
                         [](const auto& info) { return info.param.name; });

// 20 * 1.26 = 25.2 becomes 25, and 20 * 0.04 = 0.8 becomes 0. A negative scale must be caught
// before the conversion, since an unsigned count cannot hold -60.
TEST(DiffusionIterations, TruncatesTwentyTimesTheScale) {
    EXPECT_EQ(DiffusionIterations(1.0f), 20u);
    EXPECT_EQ(DiffusionIterations(0.5f), 10u);
    EXPECT_EQ(DiffusionIterations(1.26f), 25u);
    EXPECT_EQ(DiffusionIterations(0.04f), 0u);
    EXPECT_EQ(DiffusionIterations(0.05f), 1u);
    EXPECT_EQ(DiffusionIterations(0.0f), 0u);
    EXPECT_EQ(DiffusionIterations(-3.0f), 0u);
}

// Smooth waves plus a repeating step of 0 to 4 give both broad and pixel-sized gradients, so a
// change of blur alters the result.
tesk::Image3d<float> Blobs(std::size_t w, std::size_t h) {
    tesk::Image3d<float> image(w, h, 1);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            image.SetVoxel(x, y, 0,
                           100.0f + 40.0f * std::sin(0.05f * x) * std::cos(0.07f * y) +
                               ((x * 7 + y * 13) % 5));
    return image;
}

// The whole stage without diffusion (s = 0.04 gives no iteration), built from OpenCV calls with
// the expected sigma written out: catches a wrong width rule, quantisation or ordering.
cv::Mat ReferenceWithoutDiffusion(const tesk::Image3d<float>& image, double sigma) {
    cv::Mat M;
    ImageToMat(image, M);
    NormalizeRange(M, 1.0f);
    // An empty kernel size lets OpenCV derive it from sigma.
    cv::GaussianBlur(M, M, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
    cv::Mat U(M.size(), CV_32F);
    for (int y = 0; y < M.rows; ++y)
        for (int x = 0; x < M.cols; ++x)
            U.at<float>(y, x) =
                std::min(std::floor(M.at<float>(y, x) * 65536.0f), 65535.0f) / 65536.0f;
    cv::Mat P = GradientMagnitude(U);
    NormalizeRange(P, 1.0f);
    return P;
}

struct WidthCase {
    std::string name;
    std::size_t width;
    double sigma;
    friend void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }
};

class PreprocessWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(PreprocessWidth, BlursWithTheWidthRule) {
    const float s = 0.04f;
    const tesk::Image3d<float> image = Blobs(GetParam().width, 24);
    const cv::Mat P = PreprocessImage(image, s, 0.005f);
    ASSERT_EQ(P.size(), cv::Size(static_cast<int>(GetParam().width), 24));
    ASSERT_EQ(P.type(), CV_32F);
    EXPECT_TRUE(reference::MatsEqual(P, ReferenceWithoutDiffusion(image, GetParam().sigma)));
}

INSTANTIATE_TEST_SUITE_P(
    Widths, PreprocessWidth,
    ::testing::Values(WidthCase{"width_1023", 1023, static_cast<double>(0.04f) * 1.5},
                      WidthCase{"width_1024", 1024, static_cast<double>(0.04f) * 1.5 + 4.0},
                      WidthCase{"width_1025", 1025, static_cast<double>(0.04f) * 1.5}),
    [](const auto& info) { return info.param.name; });

TEST(PreprocessImage, EdgeMapSpansZeroToOne) {
    const cv::Mat P = PreprocessImage(Blobs(120, 90), 1.0f, 0.005f);
    ASSERT_EQ(P.size(), cv::Size(120, 90));
    // Starting at -1 keeps an unwritten result from passing as 0.
    double mn = -1, mx = -1;
    cv::minMaxLoc(P, &mn, &mx);
    EXPECT_EQ(mn, 0.0);
    EXPECT_EQ(mx, 1.0);
}

// The range is zero at both normalisations, first for the image and again for its all-zero
// gradient.
TEST(PreprocessImage, FlatImageGivesAllZeroWithoutNaN) {
    tesk::Image3d<float> image(40, 30, 1);
    for (float& v : image) v = 12.5f;
    const cv::Mat P = PreprocessImage(image, 1.0f, 0.005f);
    ASSERT_EQ(P.size(), cv::Size(40, 30));
    EXPECT_EQ(cv::countNonZero(P != 0.0f), 0);  // NaN would compare unequal to 0
}

}  // namespace
}  // namespace Velmora
