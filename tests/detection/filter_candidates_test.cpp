/*
 * Checks the filter that opens each labelled component with an elliptic element, drops components
 * that are too large or lose over a tenth of their pixels, and collects the opened shapes in an
 * 8-bit mask. The size, area and survival rules are first tested alone at their limits, then
 * through the whole filter on drawn shapes. Random masks compare the filter with a plain OpenCV
 * version, and the opening with erosion followed by dilation. The generators have fixed seeds, so
 * a failing case can be repeated.
 */
#include "detection/filter_candidates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "candidates/component_list.h"

using namespace Velmora;

namespace {

// The filter on whole-image masks, step by step.
void PlainFilterCandidates(const cv::Mat& C, cv::Mat& F, float s, float areaFraction) {
    cv::Mat mask = C.clone();
    ComponentList L;
    L.LabelComponents(mask);
    for (const Component& c : L.components) {
        // The bound itself still passes: at s = 1 a component of 50000 pixels is filtered and one
        // of 50001 is skipped.
        if (static_cast<float>(c.area) > s * 50000.0f) continue;
        cv::Mat m;
        cv::compare(L.labelMatrix, static_cast<double>(c.label), m, cv::CMP_EQ);
        const int a = static_cast<int>(11.0f * s);
        // The cast truncates before the doubling, so b is even. For 20000 pixels and a fraction of
        // 0.15, 141.42 / 1.7724 * 0.15 = 11.97 gives 11, and b is 22.
        const int b =
            2 * static_cast<int>(std::sqrt(static_cast<double>(c.area)) /
                                 static_cast<double>(1.7724f) * static_cast<double>(areaFraction));
        int k = std::max(a, b);
        // An odd side gives the element a central pixel, so erosion and dilation reach equally far
        // on both sides and the opened shape does not shift.
        if (k % 2 == 0) ++k;
        const cv::Mat element = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k));
        cv::Mat o;
        cv::erode(m, o, element);
        cv::dilate(o, o, element);
        const int n = cv::countNonZero(o);
        // What is added is the opened shape, not the component, so corners and thin spurs that the
        // opening removes stay out of F even when the component is accepted.
        if (static_cast<float>(n) >= 0.9f * static_cast<float>(c.area) && n > 0) F |= o;
    }
}

cv::Mat Filter(const cv::Mat& C, float s, float areaFraction = 0.15f) {
    cv::Mat F = cv::Mat::zeros(C.size(), CV_8U);
    FilterCandidates(C, F, s, areaFraction);
    return F;
}

}  // namespace

struct ElementCase {
    int area;
    float s;
    int size;
    const char* name;
};

class OpeningElement : public ::testing::TestWithParam<ElementCase> {};

TEST_P(OpeningElement, GrowsWithTheComponent) {
    const ElementCase c = GetParam();
    EXPECT_EQ(OpeningElementSize(c.area, c.s, 0.15f), c.size);
}

// With the fraction 0.15, area 100 gives a second term of 0, so the floor 11 * s decides: 11, or
// 5.5 cut to 5 at half scale. Area 50000 gives 2 * 18 = 36, made odd as 37. At s = 0.1 the floor
// is 1, the smallest element.
INSTANTIATE_TEST_SUITE_P(Filter, OpeningElement,
                         ::testing::Values(ElementCase{100, 1.0f, 11, "area_100_floor_of_11_s"},
                                           ElementCase{20000, 1.0f, 23, "area_20000_made_odd"},
                                           ElementCase{50000, 1.0f, 37, "area_50000"},
                                           ElementCase{100, 0.5f, 5, "half_scale"},
                                           ElementCase{0, 0.1f, 1, "nothing_to_open"}),
                         [](const ::testing::TestParamInfo<ElementCase>& info) {
                             return info.param.name;
                         });

TEST(FilterCandidates, AreaLimitIsFiftyThousandTimesTheScale) {
    EXPECT_FALSE(IsCandidateTooLarge(50000, 1.0f));
    EXPECT_TRUE(IsCandidateTooLarge(50001, 1.0f));
    EXPECT_FALSE(IsCandidateTooLarge(25000, 0.5f));
    EXPECT_TRUE(IsCandidateTooLarge(25001, 0.5f));
}

TEST(FilterCandidates, NineTenthsMustSurvive) {
    EXPECT_TRUE(SurvivesOpening(90, 100));
    EXPECT_FALSE(SurvivesOpening(89, 100));
    // With zero area the nine-tenths comparison alone would hold, as 0 >= 0, so an empty result
    // has to be refused separately.
    EXPECT_FALSE(SurvivesOpening(0, 0));
}

TEST(FilterCandidates, EmptyMaskLeavesFEmpty) {
    const cv::Mat F = Filter(cv::Mat::zeros(30, 40, CV_32F), 1.0f);
    EXPECT_EQ(cv::countNonZero(F), 0);
}

// The element is 11 pixels high and the line only one, so the erosion leaves nothing to dilate
// back.
TEST(FilterCandidates, OnePixelLineIsRejected) {
    cv::Mat C = cv::Mat::zeros(20, 240, CV_32F);
    C(cv::Rect(20, 10, 200, 1)).setTo(1.0);
    EXPECT_EQ(cv::countNonZero(Filter(C, 1.0f)), 0);
}

TEST(FilterCandidates, DiscOfRadiusThirtyIsAcceptedAsOpened) {
    cv::Mat C = cv::Mat::zeros(80, 90, CV_32F);
    cv::circle(C, cv::Point(45, 40), 30, cv::Scalar(1.0), cv::FILLED);
    const cv::Mat F = Filter(C, 1.0f);
    cv::Mat disc, opened;
    // Scaled to 255 so that the opened disc can be compared value for value with the filter's
    // 8-bit output.
    C.convertTo(disc, CV_8U, 255.0);
    cv::morphologyEx(disc, opened, cv::MORPH_OPEN,
                     cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(11, 11)));
    EXPECT_EQ(cv::countNonZero(F != opened), 0);
    EXPECT_GE(cv::countNonZero(F), 0.9 * cv::countNonZero(C));
    EXPECT_EQ(cv::countNonZero(F > disc), 0);
}

TEST(FilterCandidates, ComponentAboveTheAreaLimitIsSkipped) {
    cv::Mat C = cv::Mat::zeros(230, 280, CV_32F);
    C(cv::Rect(10, 10, 250, 200)).setTo(1.0);  // 50000 pixels
    EXPECT_GT(cv::countNonZero(Filter(C, 1.0f)), 45000);
    // This pixel touches the rectangle's bottom left corner from below, so it joins that component
    // instead of forming its own, and the one extra pixel rejects the whole shape.
    C.at<float>(210, 10) = 1.0f;  // 50001
    EXPECT_EQ(cv::countNonZero(Filter(C, 1.0f)), 0);
}

TEST(FilterCandidates, LeavesTheCandidateMaskUnchanged) {
    // A value other than 0 and 1 would reveal labels or a binarised mask written back into the
    // caller's matrix.
    cv::Mat C(10, 10, CV_32F, cv::Scalar(0.5));
    const cv::Mat before = C.clone();
    Filter(C, 0.1f);
    EXPECT_EQ(cv::countNonZero(C != before), 0);
}

TEST(FilterCandidates, MatchesWholeImageFilterOnRandomMasks) {
    cv::RNG rng(21);
    for (int k = 0; k < 60; ++k) {
        const int rows = rng.uniform(20, 120);
        const int cols = rng.uniform(20, 120);
        cv::Mat C = cv::Mat::zeros(rows, cols, CV_32F);
        const int shapes = rng.uniform(1, 12);
        for (int j = 0; j < shapes; ++j) {
            const cv::Point centre{rng.uniform(0, cols), rng.uniform(0, rows)};
            const cv::Size axes{rng.uniform(1, 30), rng.uniform(1, 30)};
            const double angle = rng.uniform(0.0, 180.0);
            cv::ellipse(C, centre, axes, angle, 0, 360, cv::Scalar(1.0), cv::FILLED);
        }
        // The area limit runs from 2500 to 60000 pixels while a mask has at most 119 * 119 =
        // 14161, so at small scales it can reject components here too.
        const float s = static_cast<float>(rng.uniform(0.05, 1.2));
        const float areaFraction = static_cast<float>(rng.uniform(0.0, 0.6));
        cv::Mat plain = cv::Mat::zeros(C.size(), CV_8U);
        PlainFilterCandidates(C, plain, s, areaFraction);
        ASSERT_EQ(cv::countNonZero(Filter(C, s, areaFraction) != plain), 0) << "case " << k;
    }
}

// The opening by row runs against OpenCV's, on masks whose shapes run over the border, with
// discs from one pixel to wider than the mask, and with an element that is no disc.
class OpenMaskMatchesOpenCv : public ::testing::TestWithParam<int> {};

TEST_P(OpenMaskMatchesOpenCv, OnRandomMasks) {
    const int k = GetParam();
    cv::RNG rng(static_cast<std::uint64_t>(100 + k));
    const cv::Mat disc = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k));
    cv::Mat ring = disc.clone();
    // From size 5 on the hole makes rows of the element consist of two separate runs; below that
    // the ring is just the disc again.
    if (k >= 5) cv::circle(ring, cv::Point(k / 2, k / 2), k / 4, cv::Scalar(0), cv::FILLED);
    for (int round = 0; round < 12; ++round) {
        // The first rounds are a single column, a single row and two columns.
        const int rows = round == 1 ? 1 : rng.uniform(1, 90);
        const int cols = round == 0 ? 1 : round == 2 ? 2 : rng.uniform(1, 90);
        cv::Mat m = cv::Mat::zeros(rows, cols, CV_8U);
        // The count may be 0, which leaves an empty mask to open.
        for (int j = rng.uniform(0, 8); j > 0; --j)
            cv::ellipse(m, cv::Point(rng.uniform(-10, m.cols + 10), rng.uniform(-10, m.rows + 10)),
                        cv::Size(rng.uniform(1, 40), rng.uniform(1, 40)), rng.uniform(0.0, 180.0),
                        0, 360, cv::Scalar(255), cv::FILLED);
        const cv::Mat* elements[] = {&disc, &ring};
        for (const cv::Mat* element : elements) {
            cv::Mat expected;
            cv::erode(m, expected, *element);
            cv::dilate(expected, expected, *element);
            const cv::Mat opened = OpenMask(m, *element);
            // Checked first, as OpenCV cannot compare matrices of different types element by
            // element.
            ASSERT_EQ(opened.type(), CV_8UC1);
            ASSERT_EQ(cv::countNonZero(opened != expected), 0)
                << "size " << k << ", round " << round << (element == &ring ? ", ring" : "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ElementSizes, OpenMaskMatchesOpenCv,
                         ::testing::Values(1, 3, 5, 11, 27, 61, 131));
