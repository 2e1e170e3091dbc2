// Conversions between tesk images and OpenCV matrices, and the matrix operations shared by the
// detection stages and the segmentation. Matrices are single channel with rows = image height
// and columns = image width: element (row y, column x) is voxel (x, y, 0). Each function throws
// tesk::LibException for a matrix that is not CV_32FC1 (an empty one of that type passes) or an
// image with more than one plane.
#pragma once

#include <opencv2/core.hpp>

#include "imagelib/image3d.h"

namespace Velmora {

// M(y, x) = voxel (x, y, 0). M is reused when it already is a 2-D CV_32F matrix of that size.
void ImageToMat(const tesk::Image3d<float>& image, cv::Mat& M);
// M(y, x) = voxel(x, y, 0) / 65536, as CV_32F.
void Image16ToMat(const tesk::Image3d<unsigned short>& image, cv::Mat& M);
// labels: columns x rows x 1, voxel 1 where M(y, x) > 0, else 0.
void MatToBinaryLabels(const cv::Mat& M, tesk::Image3d<unsigned short>& labels);
// In place on CV_32F: v -> (v - min) / (max - min) * k in single precision. A constant matrix
// becomes all 0.
void NormalizeRange(cv::Mat& M, float k);
// Central-difference gradient magnitude over a replicated one-pixel border; CV_32F in and out.
cv::Mat GradientMagnitude(cv::Mat M);

}  // namespace Velmora
