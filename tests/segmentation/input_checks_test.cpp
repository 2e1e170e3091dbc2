// The segmentation refuses inputs it cannot work on with the library's exception and a text
// that names the function and what it expected.
#include "support/input_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "imagelib/image3d.h"
#include "segmentation/segment_exosomes.h"
#include "segmentation/segment_options.h"

namespace Velmora {
namespace {

// Two tables of bad calls feed one test body: a row's lambda runs inside ExpectRefusal, which
// compares the whole exception text. In the calls through Segment, one argument at a time departs
// from the common 8, 1, 672 and 0.03, so the refusal can be traced to that argument. The second
// table does the same for the entry point that takes an options object.
void Segment(std::size_t labelWidth, std::size_t depth, float resolution, float minDiameter) {
    const tesk::Image3d<float> image(8, 6, depth);
    tesk::Image3d<unsigned short> labels(labelWidth, 6, depth);
    SegmentExosomes(image, labels, resolution, minDiameter);
}

TEST_P(InputCheck, ThrowsTheLibraryExceptionWithAClearText) { ExpectRefusal(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Segmentation, InputCheck,
    ::testing::Values(
        CheckCase{"labels_of_another_width", [] { Segment(7, 1, 672.0f, 0.03f); },
                  "SegmentExosomes: expected a single-plane image and a label image of its size"},
        CheckCase{"two_planes", [] { Segment(8, 2, 672.0f, 0.03f); },
                  "SegmentExosomes: expected a single-plane image and a label image of its size"},
        CheckCase{"zero_resolution", [] { Segment(8, 1, 0.0f, 0.03f); },
                  "SegmentExosomes: expected a positive, finite resolution, got 0"},
        CheckCase{"nan_minimum_diameter", [] { Segment(8, 1, 672.0f, std::nanf("")); },
                  "SegmentExosomes: expected a finite minimum object diameter, got nan"},
        CheckCase{"remove_small_objects_infinite_minimum",
                  [] {
                      // The label image has a single plane here, which leaves the infinite minimum
                      // as the argument to refuse.
                      tesk::Image3d<unsigned short> labels(4, 4, 1);
                      RemoveSmallObjects(labels, INFINITY);
                  },
                  "RemoveSmallObjects: expected a finite minimum object diameter, got inf"}),
    CheckCaseName);

// Sets one field and leaves the rest as default construction makes them, so a row differs from the
// defaults by its diameter alone.
AnalysisParameters WithDiameter(float diameterNm) {
    AnalysisParameters p;
    p.objectDiameterNm = diameterNm;
    return p;
}

// Image and labels share one size at any depth, so a refusal for two planes cannot come from a
// size mismatch.
void SegmentWithOptions(std::size_t depth, const AnalysisParameters& p) {
    const tesk::Image3d<float> image(8, 6, depth);
    tesk::Image3d<unsigned short> labels(8, 6, depth);
    SegmentObjects(image, labels, p, 672.0f);
}

// The separate prefix keeps the two rows called two_planes apart in the test names.
INSTANTIATE_TEST_SUITE_P(
    SegmentationOptions, InputCheck,
    ::testing::Values(
        CheckCase{"two_planes", [] { SegmentWithOptions(2, WithDiameter(80.0f)); },
                  "SegmentObjects: expected an image with one plane, got 2"},
        CheckCase{"negative_diameter", [] { SegmentWithOptions(1, WithDiameter(-1.0f)); },
                  "SegmentObjects: expected a non-negative, finite expected diameter, got -1"}),
    CheckCaseName);

}  // namespace
}  // namespace Velmora
