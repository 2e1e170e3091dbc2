// Every public function of the detection layer refuses inputs it cannot work on with the
// library's exception and a text that names the function and what it expected.
#include "support/input_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>

#include "detection/cluster_separation.h"
#include "detection/detect_exosomes.h"
#include "detection/filter_candidates.h"
#include "detection/finalize.h"
#include "detection/matrix_ops.h"
#include "detection/preprocess.h"
#include "imagelib/image3d.h"

namespace Velmora {
namespace {

// Both helpers take rows first, while the refusal texts print columns first: U8(3, 4) is reported
// as a 4 x 3 matrix.
cv::Mat F32(int rows, int cols) { return cv::Mat::zeros(rows, cols, CV_32F); }
cv::Mat U8(int rows, int cols) { return cv::Mat::zeros(rows, cols, CV_8U); }

// A 6 x 5 image with a little structure, so that nothing stops before the checks would.
tesk::Image3d<float> Image(std::size_t depth = 1) {
    // Width 6 and height 5 differ, so a matrix with swapped dimensions does not match this image.
    // As a matrix it has 5 rows and 6 columns.
    tesk::Image3d<float> image(6, 5, depth);
    // The linear index runs through the planes as well, so an image of depth 2 is filled
    // completely.
    for (std::size_t i = 0; i < image.GetImageSize(); ++i)
        image.SetVoxel(i, static_cast<float>(i % 7));
    return image;
}

// Fixes the progress pointer at null and the relative exosome size at 1, and leaves the five
// values that the cases vary. The labels and the trace are dropped, since these cases look at the
// refusal alone. What happens to the outputs is checked by the last test of this suite.
void Detect(const tesk::Image3d<float>& image, float edgeContrast, float areaFraction,
            float roundness, float resolution, float clusterSize) {
    tesk::Image3d<unsigned short> labels;
    std::ostringstream trace;
    DetectExosomes(image, labels, edgeContrast, areaFraction, roundness, nullptr, resolution, 1.0f,
                   clusterSize, trace);
}

// One body serves the whole table below. A new check needs another CheckCase there, not another
// test.
TEST_P(InputCheck, ThrowsTheLibraryExceptionWithAClearText) { ExpectRefusal(GetParam()); }

// These live at namespace scope so that the lambdas in the table can use them without a capture.
// Inside this namespace the name also hides the C library function nan.
const float nan = std::nanf("");
const float inf = INFINITY;

// Every case breaks one input and keeps the others acceptable, so the expected text can come from
// one check alone. Keep to this when adding cases, because with two bad inputs the result would
// depend on the order of the checks. The negative resolution is reported through the size factor
// derived from it: -672 with relative size 1 gives -1, and the text lists both sources.
INSTANTIATE_TEST_SUITE_P(
    Detection, InputCheck,
    ::testing::Values(
        CheckCase{"detect_two_planes", [] { Detect(Image(2), 0.005f, 0.15f, 0.75f, 672.0f, 1.0f); },
                  "DetectExosomes: expected an image with one plane, got 2"},
        CheckCase{"detect_negative_edge_contrast",
                  [] { Detect(Image(), -0.1f, 0.15f, 0.75f, 672.0f, 1.0f); },
                  "DetectExosomes: expected a non-negative, finite edge contrast, got -0.1"},
        CheckCase{"detect_nan_area_fraction",
                  [] { Detect(Image(), 0.005f, nan, 0.75f, 672.0f, 1.0f); },
                  "DetectExosomes: expected a non-negative, finite area fraction, got nan"},
        CheckCase{"detect_infinite_roundness",
                  [] { Detect(Image(), 0.005f, 0.15f, inf, 672.0f, 1.0f); },
                  "DetectExosomes: expected a finite roundness threshold, got inf"},
        CheckCase{"detect_zero_cluster_size",
                  [] { Detect(Image(), 0.005f, 0.15f, 0.75f, 672.0f, 0.0f); },
                  "DetectExosomes: expected a positive, finite maximum relative cluster size, "
                  "got 0"},
        CheckCase{"detect_negative_resolution",
                  [] { Detect(Image(), 0.005f, 0.15f, 0.75f, -672.0f, 1.0f); },
                  "DetectExosomes: expected a positive, finite size factor, got -1 from x "
                  "resolution -672 pixels per micrometre and relative exosome size 1"},
        CheckCase{"preprocess_two_planes", [] { PreprocessImage(Image(2), 1.0f, 0.005f); },
                  "PreprocessImage: expected an image with one plane, got 2"},
        CheckCase{"preprocess_nan_size_factor", [] { PreprocessImage(Image(), nan, 0.005f); },
                  "PreprocessImage: expected a positive, finite size factor, got nan"},
        CheckCase{"filter_8_bit_candidates",
                  [] {
                      // F has the right type and size here, which leaves the type of C as the one
                      // mismatch.
                      cv::Mat F = U8(3, 3);
                      FilterCandidates(U8(3, 3), F, 1.0f, 0.15f);
                  },
                  "FilterCandidates: expected C to be a CV_32FC1 matrix, got a 3 x 3 CV_8UC1 "
                  "matrix"},
        CheckCase{"filter_output_of_another_size",
                  [] {
                      // F has the right type but one column too many: C is 3 x 3 and F has 3 rows
                      // and 4 columns.
                      cv::Mat F = U8(3, 4);
                      FilterCandidates(F32(3, 3), F, 1.0f, 0.15f);
                  },
                  "FilterCandidates: expected F to be a 3 x 3 CV_8UC1 matrix like C, got a 4 x 3 "
                  "CV_8UC1 matrix"},
        CheckCase{"filter_negative_area_fraction",
                  [] {
                      // The matrices fit each other, so the call gets as far as the fraction. Zero
                      // would be accepted, as the limit is non-negative rather than positive.
                      cv::Mat F = U8(3, 3);
                      FilterCandidates(F32(3, 3), F, 1.0f, -0.5f);
                  },
                  "FilterCandidates: expected a non-negative, finite area fraction, got -0.5"},
        CheckCase{"separate_float_mask", [] { SeparateClusters(F32(3, 3), 1.0f); },
                  "SeparateClusters: expected F to be a CV_8UC1 matrix, got a 3 x 3 CV_32FC1 "
                  "matrix"},
        CheckCase{"separate_zero_size_factor", [] { SeparateClusters(U8(3, 3), 0.0f); },
                  "SeparateClusters: expected a positive, finite size factor, got 0"},
        CheckCase{"h_domes_of_8_bit_matrix",
                  [] {
                      // The required types differ along the layer: SeparateClusters wants an 8-bit
                      // mask, whereas HDomes wants floats and refuses this one.
                      cv::Mat D = U8(3, 3);
                      HDomes(D);
                  },
                  "HDomes: expected D to be a CV_32FC1 matrix, got a 3 x 3 CV_8UC1 matrix"},
        CheckCase{"finalize_seeds_of_another_size",
                  [] {
                      tesk::Image3d<unsigned short> labels;
                      // Rows and columns are swapped on purpose. The image needs 5 rows and 6
                      // columns, and both shapes hold 30 elements, so comparing element counts
                      // would miss the error.
                      FinalizeSeeds(Image(), F32(6, 5), labels, 1.0f, 0.75f, nullptr);
                  },
                  "FinalizeSeeds: expected S to be a 6 x 5 CV_32FC1 matrix like the image, got a "
                  "5 x 6 CV_32FC1 matrix"},
        CheckCase{"finalize_nan_roundness",
                  [] {
                      tesk::Image3d<unsigned short> labels;
                      // The seed matrix now has the right 5 rows and 6 columns, so the NaN
                      // threshold is the one thing left to refuse.
                      FinalizeSeeds(Image(), F32(5, 6), labels, 1.0f, nan, nullptr);
                  },
                  "FinalizeSeeds: expected a finite roundness threshold, got nan"},
        CheckCase{"image_to_mat_two_planes",
                  [] {
                      // An empty M is fine as an output, so the refusal is due to the second
                      // plane.
                      cv::Mat M;
                      ImageToMat(Image(2), M);
                  },
                  "ImageToMat: expected an image with one plane, got 2"},
        CheckCase{"image16_to_mat_three_planes",
                  [] {
                      cv::Mat M;
                      Image16ToMat(tesk::Image3d<unsigned short>(2, 2, 3), M);
                  },
                  "Image16ToMat: expected an image with one plane, got 3"},
        CheckCase{"binary_labels_of_8_bit_matrix",
                  [] {
                      tesk::Image3d<unsigned short> labels;
                      MatToBinaryLabels(U8(2, 2), labels);
                  },
                  "MatToBinaryLabels: expected M to be a CV_32FC1 matrix, got a 2 x 2 CV_8UC1 "
                  "matrix"},
        CheckCase{"normalize_double_matrix",
                  [] {
                      // A matrix of doubles is refused, not converted, because the function works
                      // in place and its caller keeps the same matrix.
                      cv::Mat M = cv::Mat::zeros(2, 2, CV_64F);
                      NormalizeRange(M, 1.0f);
                  },
                  "NormalizeRange: expected M to be a CV_32FC1 matrix, got a 2 x 2 CV_64FC1 "
                  "matrix"},
        CheckCase{"gradient_of_8_bit_matrix", [] { GradientMagnitude(U8(2, 2)); },
                  "GradientMagnitude: expected M to be a CV_32FC1 matrix, got a 2 x 2 CV_8UC1 "
                  "matrix"}),
    CheckCaseName);

// Pins the order of work in DetectExosomes: parameters are checked before the labels are resized
// or written and before anything goes to the trace. The NaN sits in the cluster size, the last
// numeric parameter, so the values before it are all valid and a late check would show up as
// changed outputs.
TEST(DetectExosomes, RefusedParametersLeaveTheLabelsAlone) {
    tesk::Image3d<unsigned short> labels(3, 3, 1);
    labels.SetVoxel(4, 9);
    std::ostringstream trace;
    EXPECT_THROW(DetectExosomes(Image(), labels, 0.005f, 0.15f, 0.75f, nullptr, 672.0f, 1.0f,
                                std::nanf(""), trace),
                 tesk::LibException);
    // The input is 6 wide, so a width of 3 shows that the labels were not resized to match it.
    EXPECT_EQ(labels.GetWidth(), 3u);
    EXPECT_EQ(labels.GetVoxel(4), 9);
    EXPECT_TRUE(trace.str().empty());
}

}  // namespace
}  // namespace Velmora
