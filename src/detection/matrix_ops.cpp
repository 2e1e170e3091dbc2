/*
 * Moves pixels between one-plane images and CV_32F matrices, and rescales and differentiates such
 * matrices. Image voxels are read and written as one row-major block, y * cols + x, while matrices
 * are reached through a pointer for each row, because a matrix may be a view whose rows are not
 * adjacent in memory. Arguments are checked before an output is resized or written, so a rejected
 * call leaves it as it was.
 */
#include "detection/matrix_ops.h"

#include <cmath>
#include <opencv2/core.hpp>

#include "candidates/checks.h"

namespace Velmora {

namespace {

// Reuses M only when it already has exactly the wanted shape, so callers can keep a buffer.
void PrepareFloatMat(cv::Mat& M, int rows, int cols) {
    // A view into a larger matrix can match too; the values then land in the parent's buffer, as
    // they do in any matrix sharing it.
    if (M.dims == 2 && M.type() == CV_32FC1 && M.rows == rows && M.cols == cols && M.data) return;
    M.create(rows, cols, CV_32FC1);
}

}  // namespace

void ImageToMat(const tesk::Image3d<float>& image, cv::Mat& M) {
    checks::RequirePlanar(image, "ImageToMat", "an image");
    const int rows = static_cast<int>(image.GetHeight());
    const int cols = static_cast<int>(image.GetWidth());
    PrepareFloatMat(M, rows, cols);
    const float* src = image.GetFirstVoxelAddr();
    for (int y = 0; y < rows; ++y) {
        float* row = M.ptr<float>(y);
        for (int x = 0; x < cols; ++x) row[x] = src[static_cast<std::size_t>(y) * cols + x];
    }
}

void Image16ToMat(const tesk::Image3d<unsigned short>& image, cv::Mat& M) {
    checks::RequirePlanar(image, "Image16ToMat", "an image");
    const int rows = static_cast<int>(image.GetHeight());
    const int cols = static_cast<int>(image.GetWidth());
    PrepareFloatMat(M, rows, cols);
    constexpr float kInv16 = 1.0f / 65536.0f;  // a power of two: exact
    const unsigned short* src = image.GetFirstVoxelAddr();
    for (int y = 0; y < rows; ++y) {
        float* row = M.ptr<float>(y);
        // A 16-bit value fits a float exactly, so nothing is rounded: 32768 gives 0.5 and 65535
        // stays just below 1.
        for (int x = 0; x < cols; ++x)
            row[x] = static_cast<float>(src[static_cast<std::size_t>(y) * cols + x]) * kInv16;
    }
}

void MatToBinaryLabels(const cv::Mat& M, tesk::Image3d<unsigned short>& labels) {
    checks::RequireMat(M, CV_32FC1, "MatToBinaryLabels", "M");
    labels.MakeRoom(M.cols, M.rows, 1);
    unsigned short* dst = labels.GetFirstVoxelAddr();
    for (int y = 0; y < M.rows; ++y) {
        const float* row = M.ptr<float>(y);
        // NaN fails the comparison and becomes background.
        for (int x = 0; x < M.cols; ++x)
            dst[static_cast<std::size_t>(y) * M.cols + x] = row[x] > 0.0f ? 1 : 0;
    }
}

void NormalizeRange(cv::Mat& M, float k) {
    checks::RequireMat(M, CV_32FC1, "NormalizeRange", "M");
    checks::RequireNumber(k, checks::Sign::Any, "NormalizeRange", "k");
    if (M.empty()) return;
    double mn = 0.0, mx = 0.0;
    cv::minMaxLoc(M, &mn, &mx);
    // A flat matrix has no range to stretch; 0 everywhere instead of 0/0.
    if (mx == mn) {
        M.setTo(0.0f);
        return;
    }
    const float lo = static_cast<float>(mn);
    const float range = static_cast<float>(mx - mn);
    for (int y = 0; y < M.rows; ++y) {
        float* row = M.ptr<float>(y);
        // With k = 1, the values 2, 4, 6 become 0, 0.5, 1.
        for (int x = 0; x < M.cols; ++x) row[x] = (row[x] - lo) / range * k;
    }
}

cv::Mat GradientMagnitude(cv::Mat M) {
    checks::RequireMat(M, CV_32FC1, "GradientMagnitude", "M");
    if (M.empty()) return cv::Mat(M.rows, M.cols, CV_32FC1);
    cv::Mat A, B;
    // Replicating the edge halves a one-sided difference there: the row 0, 1, 2, 3 gives 0.5, 1,
    // 1, 0.5.
    cv::copyMakeBorder(M, A, 1, 1, 1, 1, cv::BORDER_REPLICATE);
    cv::copyMakeBorder(M, B, 1, 1, 1, 1, cv::BORDER_REPLICATE);
    for (int i = 1; i + 1 < A.rows; ++i) {
        const float* up = A.ptr<float>(i - 1);
        const float* mid = A.ptr<float>(i);
        const float* down = A.ptr<float>(i + 1);
        float* out = B.ptr<float>(i);
        for (int j = 1; j + 1 < A.cols; ++j) {
            const float dx = static_cast<float>(static_cast<double>(mid[j + 1] - mid[j - 1]) * 0.5);
            const float dy = static_cast<float>(static_cast<double>(down[j] - up[j]) * 0.5);
            out[j] = std::sqrt(dy * dy + dx * dx);
        }
    }
    // The result is a view into B without its border, so its rows lie two floats apart; read it
    // row by row.
    return B(cv::Rect(1, 1, M.cols, M.rows));
}

}  // namespace Velmora
