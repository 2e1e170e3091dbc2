// The public entries of the detection options refuse inputs they cannot work on as the stages
// do: the library's exception, the function named, what it expected and what it got. The test
// body is InputCheck's (input_checks_test.cpp); these are its rows for the options.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "detection/adaptive_detection.h"
#include "detection/border_objects.h"
#include "detection/contrast_test.h"
#include "detection/size_estimate.h"
#include "imagelib/image3d.h"
#include "support/input_checks.h"

namespace Velmora {
namespace {

// The values run from 0 to 6 along the voxel index and then start again, so voxel 8 holds 1 and
// the image is never flat. With the default depth the result is a valid 6 x 5 image of one plane.
// A depth of 2 gives the cases that must be refused for their number of planes.
tesk::Image3d<float> Image(std::size_t depth = 1) {
    tesk::Image3d<float> image(6, 5, depth);
    for (std::size_t i = 0; i < image.GetImageSize(); ++i)
        image.SetVoxel(i, static_cast<float>(i % 7));
    return image;
}

// Sets the three options that the cases vary and leaves every other field at its default. Zero is
// an accepted value for each of them, since the expected messages ask for non-negative numbers, so
// a case can pass 0 for the options it does not test.
AnalysisParameters With(float diameter, float contrast, float working) {
    AnalysisParameters p;
    p.objectDiameterNm = diameter;
    p.minContrast = contrast;
    p.workingResolution = working;
    return p;
}

// Wraps DetectObjects so that a case fits into a lambda without parameters. The labels and the
// trace are discarded, because a case looks only at the exception, and the null pointer stands
// where a progress object could be given.
void Detect(const tesk::Image3d<float>& image, const AnalysisParameters& p, float resolution) {
    tesk::Image3d<unsigned short> labels;
    std::ostringstream trace;
    DetectObjects(image, labels, p, resolution, nullptr, trace);
}

// A NaN compares false with every number, so a check written only as "less than zero" would let it
// through; the cases using it pin down that it is refused. The lambdas below can use it without a
// capture because it has static storage duration.
const float nan = std::nanf("");

// Each row holds a test name, a call and the message that the call must produce. A row breaks one
// rule and keeps its other arguments valid, so the message cannot stem from a different check.
// Sizes in the messages are given as width x height, as in "0 x 4" for a resampling to width 0 and
// height 4.
INSTANTIATE_TEST_SUITE_P(
    DetectionOptions, InputCheck,
    ::testing::Values(
        CheckCase{"detect_two_planes", [] { Detect(Image(2), With(80.0f, 0.0f, 0.0f), 672.0f); },
                  "DetectObjects: expected an image with one plane, got 2"},
        CheckCase{"detect_negative_diameter",
                  [] { Detect(Image(), With(-5.0f, 0.0f, 0.0f), 672.0f); },
                  "DetectObjects: expected a non-negative, finite expected diameter, got -5"},
        CheckCase{"detect_nan_contrast", [] { Detect(Image(), With(0.0f, nan, 0.0f), 672.0f); },
                  "DetectObjects: expected a non-negative, finite minimum contrast, got nan"},
        CheckCase{"detect_infinite_working_resolution",
                  [] { Detect(Image(), With(80.0f, 0.0f, INFINITY), 672.0f); },
                  "DetectObjects: expected a non-negative, finite working resolution, got inf"},
        CheckCase{"detect_zero_resolution",
                  [] { Detect(Image(), With(80.0f, 0.0f, 0.0f), 0.0f); },
                  "DetectObjects: expected a positive, finite resolution, got 0"},
        CheckCase{"expected_diameter_two_planes",
                  [] { ExpectedDiameterNm(Image(2), With(80.0f, 0.0f, 0.0f), 672.0f); },
                  "ExpectedDiameterNm: expected an image with one plane, got 2"},
        CheckCase{"resample_to_no_width", [] { ResampleImage(Image(), 0, 4); },
                  "ResampleImage: expected a positive width and height, got 0 x 4"},
        CheckCase{"resample_empty_image", [] { ResampleImage(tesk::Image3d<float>(), 4, 4); },
                  "ResampleImage: expected a non-empty image, got 0 x 0"},
        CheckCase{"resample_labels_to_no_height",
                  [] { ResampleLabels(tesk::Image3d<unsigned short>(6, 5, 1), 3, 0); },
                  "ResampleLabels: expected a positive width and height, got 3 x 0"},
        CheckCase{"estimate_two_planes",
                  [] { EstimateObjectDiameterPx(Image(2), ObjectPolarity::Either); },
                  "EstimateObjectDiameterPx: expected an image with one plane, got 2"},
        CheckCase{"noise_of_8_bit_matrix", [] { RobustNoise(cv::Mat::zeros(3, 3, CV_8U)); },
                  "RobustNoise: expected image to be a CV_32FC1 matrix, got a 3 x 3 CV_8UC1 "
                  "matrix"},
        CheckCase{"image_noise_two_planes", [] { ImageNoise(Image(2)); },
                  "ImageNoise: expected an image with one plane, got 2"},
        CheckCase{"contrast_seeds_of_another_size",
                  [] {
                      // Only the width differs: 5 against the image's 6, with the same height and
                      // one plane. The noise of 1.0 passed below is valid, which leaves the size
                      // as the one thing to refuse.
                      tesk::Image3d<unsigned short> seeds(5, 5, 1);
                      KeepContrastedObjects(Image(), seeds, 1.0f, ObjectPolarity::Either, 0.0f,
                                            true, 1.0);
                  },
                  "KeepContrastedObjects: expected seed labels of the image's size 6 x 5, got 5 x 5 "
                  "x 1"},
        CheckCase{"contrast_zero_noise",
                  [] {
                      // These seeds match the 6 x 5 image, so the size check passes and the noise
                      // of 0.0 is what gets reported.
                      tesk::Image3d<unsigned short> seeds(6, 5, 1);
                      KeepContrastedObjects(Image(), seeds, 1.0f, ObjectPolarity::Either, 0.0f,
                                            true, 0.0);
                  },
                  "KeepContrastedObjects: expected a positive, finite noise, got 0"},
        CheckCase{"border_clusters_of_float_mask",
                  [] { SeparateClustersKeepingBorder(cv::Mat::zeros(3, 3, CV_32F), 1.0f); },
                  "SeparateClustersKeepingBorder: expected F to be a CV_8UC1 matrix, got a 3 x 3 "
                  "CV_32FC1 matrix"},
        CheckCase{"border_clusters_nan_size_factor",
                  [] { SeparateClustersKeepingBorder(cv::Mat::zeros(3, 3, CV_8U), nan); },
                  "SeparateClustersKeepingBorder: expected a positive, finite size factor, got "
                  "nan"},
        CheckCase{"border_labels_two_planes",
                  [] { LabelsAtBorder(tesk::Image3d<unsigned short>(4, 4, 2)); },
                  "LabelsAtBorder: expected a label image with one plane, got 2"}),
    CheckCaseName);

}  // namespace
}  // namespace Velmora
