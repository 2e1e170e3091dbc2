/*
 * Checks the small matrix helpers on inputs whose results can be worked out by hand and are
 * compared exactly. Besides the arithmetic, the tests fix how storage is handled: normalisation
 * writes through a view into its parent, the gradient leaves its input alone, and the image
 * conversions reuse an output matrix if its shape and type fit. Images are addressed as x, y and
 * matrices as row, column, so the expected indices swap between the two.
 */
#include "detection/matrix_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Velmora {
namespace {

TEST(NormalizeRange, MapsMinimumToZeroAndMaximumToK) {
    cv::Mat M = (cv::Mat_<float>(1, 3) << 2.0f, 4.0f, 6.0f);
    NormalizeRange(M, 1.0f);
    EXPECT_EQ(M.at<float>(0, 0), 0.0f);
    EXPECT_EQ(M.at<float>(0, 1), 0.5f);
    EXPECT_EQ(M.at<float>(0, 2), 1.0f);

    // The range is 4 and k is 4, so values just shift by 1: -1 becomes 0, 0 becomes 1 and 3
    // becomes 4.
    cv::Mat N = (cv::Mat_<float>(2, 2) << -1.0f, 0.0f, 1.0f, 3.0f);
    NormalizeRange(N, 4.0f);
    EXPECT_EQ(N.at<float>(0, 0), 0.0f);
    EXPECT_EQ(N.at<float>(0, 1), 1.0f);
    EXPECT_EQ(N.at<float>(1, 1), 4.0f);
}

// With equal minimum and maximum, dividing by the range would be 0 / 0, so this case needs its own
// path.
TEST(NormalizeRange, ConstantMatrixBecomesZeroNotNaN) {
    cv::Mat M(4, 5, CV_32F, cv::Scalar(7.25));
    NormalizeRange(M, 1.0f);
    EXPECT_EQ(cv::countNonZero(M), 0);
    for (int y = 0; y < M.rows; ++y)
        for (int x = 0; x < M.cols; ++x) EXPECT_FALSE(std::isnan(M.at<float>(y, x)));
}

TEST(NormalizeRange, WorksOnARoiInPlace) {
    cv::Mat big(4, 4, CV_32F, cv::Scalar(100.0));
    // The view shares storage with big. Its minimum is 10 and its maximum 20, so 15 maps to 0.5.
    // Had the surrounding 100s entered the range, the 20 would not reach 1.
    cv::Mat roi = big(cv::Rect(1, 1, 2, 2));
    roi.at<float>(0, 0) = 10.0f;
    roi.at<float>(1, 1) = 20.0f;
    roi.at<float>(0, 1) = roi.at<float>(1, 0) = 15.0f;
    NormalizeRange(roi, 1.0f);
    EXPECT_EQ(big.at<float>(1, 1), 0.0f);
    EXPECT_EQ(big.at<float>(2, 2), 1.0f);
    EXPECT_EQ(big.at<float>(1, 2), 0.5f);
    EXPECT_EQ(big.at<float>(0, 0), 100.0f);  // outside the view: untouched
}

// Inside, the central difference is ((x + 1) - (x - 1)) / 2 = 1. At a border column the missing
// neighbour is replaced by the pixel itself, which leaves 1 / 2.
TEST(GradientMagnitude, HorizontalRampIsOneInsideAndHalfAtTheBorderColumns) {
    cv::Mat M(4, 6, CV_32F);
    for (int y = 0; y < M.rows; ++y)
        for (int x = 0; x < M.cols; ++x) M.at<float>(y, x) = static_cast<float>(x);
    const cv::Mat G = GradientMagnitude(M.clone());
    ASSERT_EQ(G.size(), M.size());
    ASSERT_EQ(G.type(), CV_32F);
    for (int y = 0; y < G.rows; ++y) {
        EXPECT_EQ(G.at<float>(y, 0), 0.5f);
        EXPECT_EQ(G.at<float>(y, G.cols - 1), 0.5f);
        for (int x = 1; x + 1 < G.cols; ++x) EXPECT_EQ(G.at<float>(y, x), 1.0f) << x << "," << y;
    }
}

TEST(GradientMagnitude, CombinesBothDirections) {
    // M = 3x + 4y: central differences 3 and 4 inside, magnitude 5.
    cv::Mat M(5, 5, CV_32F);
    for (int y = 0; y < M.rows; ++y)
        for (int x = 0; x < M.cols; ++x) M.at<float>(y, x) = 3.0f * x + 4.0f * y;
    const cv::Mat G = GradientMagnitude(M);
    EXPECT_EQ(G.at<float>(2, 2), 5.0f);
    // At the corner both differences are halved, 3 / 2 and 4 / 2, giving a magnitude of 2.5.
    EXPECT_EQ(G.at<float>(0, 0), std::sqrt(1.5f * 1.5f + 2.0f * 2.0f));
    // The input is not changed.
    EXPECT_EQ(M.at<float>(4, 4), 28.0f);
}

TEST(GradientMagnitude, ConstantAndTinyMatricesGiveZero) {
    // Sizes are width by height, so the last two are a single column and a single row, where one
    // direction has no neighbours.
    for (const cv::Size size : {cv::Size(7, 3), cv::Size(1, 1), cv::Size(1, 5), cv::Size(4, 1)}) {
        cv::Mat M(size, CV_32F, cv::Scalar(0.3));
        const cv::Mat G = GradientMagnitude(M);
        ASSERT_EQ(G.size(), size);
        EXPECT_EQ(cv::countNonZero(G), 0) << size;
    }
    EXPECT_TRUE(GradientMagnitude(cv::Mat(0, 0, CV_32F)).empty());
}

TEST(ImageToMat, RowsAreTheImageHeight) {
    tesk::Image3d<float> image(300, 200, 1);
    // The values run up to 59999, which float holds exactly, so each voxel is distinct and a
    // transposed copy cannot pass.
    for (std::size_t i = 0; i < image.GetImageSize(); ++i) image.SetVoxel(i, static_cast<float>(i));
    cv::Mat M;
    ImageToMat(image, M);
    ASSERT_EQ(M.rows, 200);
    ASSERT_EQ(M.cols, 300);
    ASSERT_EQ(M.type(), CV_32F);
    EXPECT_EQ(M.at<float>(0, 299), image.GetVoxel(299, 0, 0));
    EXPECT_EQ(M.at<float>(199, 0), image.GetVoxel(0, 199, 0));
    EXPECT_EQ(M.at<float>(123, 45), image.GetVoxel(45, 123, 0));
}

TEST(ImageToMat, ReusesAMatrixOfTheRightShapeOnly) {
    tesk::Image3d<float> image(4, 3, 1);
    image.SetVoxel(2, 1, 0, 9.0f);

    cv::Mat same(3, 4, CV_32F, cv::Scalar(-1.0));
    const uchar* data = same.data;
    // A second header on the same storage shows whether the conversion wrote in place or moved to
    // a new buffer.
    cv::Mat alias = same;
    ImageToMat(image, same);
    EXPECT_EQ(same.data, data);
    EXPECT_EQ(alias.at<float>(1, 2), 9.0f);  // overwritten in place
    EXPECT_EQ(alias.at<float>(0, 0), 0.0f);

    // It has the same 12 elements as the image but swapped dimensions, so matching the element
    // count is not enough for reuse.
    cv::Mat other(4, 3, CV_32F, cv::Scalar(-1.0));
    cv::Mat keep = other;
    ImageToMat(image, other);
    EXPECT_EQ(other.size(), cv::Size(4, 3));
    EXPECT_EQ(keep.at<float>(0, 0), -1.0f);  // the old storage is left alone

    cv::Mat wrongType(3, 4, CV_64F);
    ImageToMat(image, wrongType);
    EXPECT_EQ(wrongType.type(), CV_32F);
    EXPECT_EQ(wrongType.at<float>(1, 2), 9.0f);
}

TEST(Image16ToMat, ScalesBy2ToTheMinus16) {
    tesk::Image3d<unsigned short> image(3, 2, 1);
    image.SetVoxel(0, 0, 0, 65535);
    image.SetVoxel(1, 0, 0, 32768);
    image.SetVoxel(2, 1, 0, 1);
    cv::Mat M;
    Image16ToMat(image, M);
    ASSERT_EQ(M.size(), cv::Size(3, 2));
    // Dividing by 65536 and not 65535 keeps the largest input just below 1 and makes 32768 exactly
    // 0.5.
    EXPECT_EQ(M.at<float>(0, 0), 65535.0f / 65536.0f);
    EXPECT_EQ(M.at<float>(0, 1), 0.5f);
    EXPECT_EQ(M.at<float>(1, 2), std::ldexp(1.0f, -16));
    EXPECT_EQ(M.at<float>(1, 0), 0.0f);
}

TEST(MatToBinaryLabels, OneWherePositiveAndKeepsMetadata) {
    // The test is strictly greater than zero with no tolerance: 1e-30 counts as set, while -1 does
    // not.
    const cv::Mat M = (cv::Mat_<float>(2, 3) << 0.0f, 0.5f, -1.0f, 2.0f, 0.0f, 1e-30f);
    tesk::Image3d<unsigned short> labels(10, 10, 1);
    labels.SetResolution({672.0f, 672.0f, 1.0f, true});
    MatToBinaryLabels(M, labels);
    ASSERT_EQ(labels.GetWidth(), 3u);
    ASSERT_EQ(labels.GetHeight(), 2u);
    ASSERT_EQ(labels.GetDepth(), 1u);
    const std::vector<unsigned short> expected = {0, 1, 0, 1, 0, 1};
    EXPECT_EQ(std::vector<unsigned short>(labels.begin(), labels.end()), expected);
    EXPECT_EQ(labels.GetResolution().x, 672.0f);
}

}  // namespace
}  // namespace Velmora
