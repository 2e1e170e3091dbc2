// Every public function of the candidates layer refuses inputs it cannot work on with the
// library's exception and a text that names the function and what it expected.
#include "support/input_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>

#include "candidates/basins.h"
#include "candidates/component_list.h"
#include "candidates/detect_candidates.h"
#include "candidates/flood_fill.h"
#include "candidates/neighbourhood.h"
#include "candidates/skeleton.h"
#include "imagelib/image3d.h"

using namespace Velmora;

namespace {

// Arguments are rows first, but the expected texts print columns first: F32(3, 4) appears as "a 4
// x 3 CV_32FC1 matrix".
cv::Mat F32(int rows, int cols) { return cv::Mat::zeros(rows, cols, CV_32F); }
cv::Mat U8(int rows, int cols) { return cv::Mat::zeros(rows, cols, CV_8U); }

// Taking the matrices by value lets a case pass temporaries: in here they are named variables,
// which can also bind to a non-const reference. The trace is dropped, since these cases look only
// at the refusal.
void Detect(cv::Mat P, cv::Mat marks, float s, float areaFactor) {
    std::ostringstream trace;
    DetectCandidates(P, marks, s, areaFactor, trace);
}

// Runs once for each CheckCase below, which holds a name, a call to make and the text expected
// from it.
TEST_P(InputCheck, ThrowsTheLibraryExceptionWithAClearText) { ExpectRefusal(GetParam()); }

// NaN compares false with every number, so a check written as "refuse if factor <= 0" would let it
// through; the area factor case guards against that. At namespace scope the lambdas can use it
// without a capture.
const float nan = std::nanf("");

// The calls are wrapped in lambdas because gtest builds this list while registering tests; a
// direct call would throw there, outside any test. Each case should break one rule only, so that
// the text shows which check fired. In detect_areas_beyond_int both factors are fine alone, but
// 30000 x 1.9 = 57000, and the largest basin area, 50000 times that in reference::AnalyseLevel, is
// 2.85e9, above the int limit of 2147483647. Dividing that limit by 50000 gives the 42949 in the
// text. Names must be unique and hold only letters, digits and underscores, as gtest demands.
INSTANTIATE_TEST_SUITE_P(
    Candidates, InputCheck,
    ::testing::Values(
        // Used to read the 8-bit matrix as floats beyond its end.
        CheckCase{"detect_on_8_bit_image", [] { Detect(U8(3, 4), F32(3, 4), 1.0f, 1.0f); },
                  "DetectCandidates: expected P to be a CV_32FC1 matrix, got a 4 x 3 CV_8UC1 "
                  "matrix"},
        CheckCase{"detect_on_three_channels",
                  [] { Detect(cv::Mat::zeros(3, 4, CV_32FC3), F32(3, 4), 1.0f, 1.0f); },
                  "DetectCandidates: expected P to be a CV_32FC1 matrix, got a 4 x 3 CV_32FC3 "
                  "matrix"},
        CheckCase{"detect_marks_of_another_size", [] { Detect(F32(3, 4), F32(4, 3), 1.0f, 1.0f); },
                  "DetectCandidates: expected marks to be a 4 x 3 CV_32FC1 matrix like P, got a "
                  "3 x 4 CV_32FC1 matrix"},
        CheckCase{"detect_marks_of_8_bits", [] { Detect(F32(3, 4), U8(3, 4), 1.0f, 1.0f); },
                  "DetectCandidates: expected marks to be a 4 x 3 CV_32FC1 matrix like P, got a "
                  "4 x 3 CV_8UC1 matrix"},
        CheckCase{"detect_zero_size_factor", [] { Detect(F32(3, 4), F32(3, 4), 0.0f, 1.0f); },
                  "DetectCandidates: expected a positive, finite size factor, got 0"},
        CheckCase{"detect_nan_area_factor", [] { Detect(F32(3, 4), F32(3, 4), 1.0f, nan); },
                  "DetectCandidates: expected a positive, finite area factor, got nan"},
        CheckCase{"detect_areas_beyond_int", [] { Detect(F32(3, 4), F32(3, 4), 30000.0f, 1.9f); },
                  "DetectCandidates: expected a size factor times area factor below 42949, so "
                  "that the basin areas can be counted"},
        CheckCase{"percentile_of_8_bit_image", [] { EstimatePercentile(U8(2, 2), 97.5f); },
                  "EstimatePercentile: expected image to be a CV_32FC1 matrix, got a 2 x 2 "
                  "CV_8UC1 matrix"},
        CheckCase{"percentile_above_100", [] { EstimatePercentile(F32(2, 2), 150.0f); },
                  "EstimatePercentile: expected a percent from 0 to 100"},
        CheckCase{"mark_interior_seed_outside",
                  [] {
                      // Columns run from 0 to 4, so x = 5 is the first one outside, while y = 2 is
                      // valid: an off-by-one in the upper limit would show here.
                      cv::Mat skeleton = F32(5, 5), marks = F32(5, 5);
                      MarkInterior(skeleton, marks, Basin{1, cv::Point(5, 2)});
                  },
                  "MarkInterior: expected the basin's seed inside the 5 x 5 matrix, got (5, 2)"},
        CheckCase{"mark_interior_marks_of_another_size",
                  [] {
                      // Only the column count differs, and the seed (1, 1) used below lies inside
                      // both matrices, so the size is the sole reason to refuse.
                      cv::Mat skeleton = F32(5, 5), marks = F32(5, 6);
                      MarkInterior(skeleton, marks, Basin{1, cv::Point(1, 1)});
                  },
                  "MarkInterior: expected marks to be a 5 x 5 CV_32FC1 matrix like skeleton, got "
                  "a 6 x 5 CV_32FC1 matrix"},
        CheckCase{"fill_holes_of_8_bit_image",
                  [] {
                      cv::Mat m = U8(3, 3);
                      FillHoles(m);
                  },
                  "FillHoles: expected image to be a CV_32FC1 matrix, got a 3 x 3 CV_8UC1 matrix"},
        CheckCase{"thin_8_bit_image",
                  [] {
                      cv::Mat m = U8(3, 3);
                      ThinGuoHall(m);
                  },
                  "ThinGuoHall: expected image to be a CV_32FC1 matrix, got a 3 x 3 CV_8UC1 "
                  "matrix"},
        CheckCase{"trace_spurs_negative_size_factor",
                  [] {
                      // Zero is allowed here, unlike in DetectCandidates, which wants a positive
                      // factor. In reference::PruneSpurs the factor times 15 is the length a spur
                      // must exceed, so 0 still gives a usable bound.
                      cv::Mat m = F32(3, 3);
                      TraceSpurs(m, -1.0f);
                  },
                  "TraceSpurs: expected a non-negative, finite size factor, got -1"},
        CheckCase{"flood_fill_seed_outside",
                  [] {
                      // Covers the lower limit, with x just below 0 and y valid; the MarkInterior
                      // case covers the upper one.
                      cv::Mat m = F32(3, 3);
                      FloodFill(m, cv::Point(-1, 0), 1.0f, 4);
                  },
                  "FloodFill: expected the seed inside the 3 x 3 matrix, got (-1, 0)"},
        CheckCase{"flood_fill_connectivity_6",
                  [] {
                      // The seed is inside and holds 0 rather than the new value 1, so nothing but
                      // the connectivity can stop this fill.
                      cv::Mat m = F32(3, 3);
                      FloodFill(m, cv::Point(0, 0), 1.0f, 6);
                  },
                  "FloodFill: expected connectivity 4 or 8"},
        CheckCase{"label_components_of_8_bit_mask",
                  [] {
                      cv::Mat m = U8(2, 3);
                      ComponentList().LabelComponents(m);
                  },
                  "LabelComponents: expected mask to be a CV_32FC1 matrix, got a 3 x 2 CV_8UC1 "
                  "matrix"},
        CheckCase{"neighbour_values_of_double_matrix",
                  [] { NeighbourValues(cv::Mat::zeros(3, 3, CV_64F), 1, 1); },
                  "NeighbourValues: expected matrix to be a CV_32FC1 matrix, got a 3 x 3 CV_64FC1 "
                  "matrix"},
        CheckCase{"neighbours_equal_of_8_bit_matrix",
                  [] { NeighboursEqual(U8(3, 3), 1.0f, cv::Point(1, 1)); },
                  "NeighboursEqual: expected matrix to be a CV_32FC1 matrix, got a 3 x 3 CV_8UC1 "
                  "matrix"},
        CheckCase{"set_where_selector_of_another_size",
                  [] {
                      // Both matrices have 3 columns and differ in rows alone, so comparing only
                      // widths would miss it.
                      cv::Mat target = F32(3, 3);
                      SetWhere(target, F32(2, 3), 1.0f);
                  },
                  "SetWhere: expected selector to be a 3 x 3 CV_32FC1 matrix like target, got a "
                  "3 x 2 CV_32FC1 matrix"},
        CheckCase{"replace_where_8_bit_target",
                  [] {
                      // The selector is a valid float matrix of the same size, so the refusal has
                      // to come from the target's type.
                      cv::Mat target = U8(3, 3);
                      ReplaceWhere(target, F32(3, 3), 0.0f, 2.0f);
                  },
                  "ReplaceWhere: expected target to be a CV_32FC1 matrix, got a 3 x 3 CV_8UC1 "
                  "matrix"}),
    CheckCaseName);

// Inputs must be checked before any output is touched: a caller that catches the exception keeps
// its marks and gets no partial trace.
TEST(DetectCandidates, RefusedInputsLeaveTheMarksAlone) {
    // 7 is neither the 0 to which reference::DetectCandidates clears marks nor the 2 it sets at
    // the end, so such a write would be noticed.
    cv::Mat marks(4, 4, CV_32F, cv::Scalar(7.0));
    std::ostringstream trace;
    // Only P is wrong here; marks has the right type and size. A failed EXPECT does not end the
    // test, so the two checks below still run.
    EXPECT_THROW(DetectCandidates(U8(4, 4), marks, 1.0f, 1.0f, trace), tesk::LibException);
    EXPECT_EQ(cv::countNonZero(marks != 7.0f), 0);
    EXPECT_TRUE(trace.str().empty());
}

}  // namespace
