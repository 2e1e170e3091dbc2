/*
 * Pins down how a list turns a mask into numbered components: 8-connected regions, numbered from 2
 * in raster order, each stored with its area and first pixel. The masks are small enough to check
 * the expected numbers by eye. The later tests cover when the mask itself is rewritten and what a
 * second labelling or a clear leaves in the list.
 */
#include "candidates/component_list.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

using Velmora::Component;
using Velmora::ComponentList;

namespace {

bool Same(const Component& a, const Component& b) {
    return a.area == b.area && a.seedX == b.seedX && a.seedY == b.seedY && a.label == b.label;
}

}  // namespace

TEST(ComponentList, LabelsFromTwoInRasterOrderOfFirstPixels) {
    cv::Mat mask = (cv::Mat_<float>(4, 6) << 0, 0, 0, 1, 1, 0,  //
                    1, 0, 0, 0, 1, 0,                           //
                    1, 1, 0, 0, 0, 0,                           //
                    0, 0, 0, 1, 0, 1);
    const cv::Mat before = mask.clone();
    ComponentList list;
    const cv::Mat labels = list.LabelComponents(mask);
    ASSERT_EQ(list.components.size(), 4u);
    // The values are area, seedX, seedY and label: three pixels, first met at x 3, y 0, numbered
    // 2.
    EXPECT_TRUE(Same(list.components[0], {3, 3, 0, 2}));
    EXPECT_TRUE(Same(list.components[1], {3, 0, 1, 3}));
    EXPECT_TRUE(Same(list.components[2], {1, 3, 3, 4}));
    EXPECT_TRUE(Same(list.components[3], {1, 5, 3, 5}));
    const cv::Mat expected = (cv::Mat_<float>(4, 6) << 0, 0, 0, 2, 2, 0,  //
                              3, 0, 0, 0, 2, 0,                           //
                              3, 3, 0, 0, 0, 0,                           //
                              0, 0, 0, 4, 0, 5);
    EXPECT_EQ(cv::countNonZero(labels != expected), 0);
    // The returned matrix shares its pixels with labelMatrix, so writing to one changes the other.
    EXPECT_EQ(labels.data, list.labelMatrix.data);
    EXPECT_EQ(cv::countNonZero(mask != before), 0);  // exactly 0 and 1: left as it is
}

TEST(ComponentList, DiagonalContactJoinsComponents) {
    cv::Mat mask = (cv::Mat_<float>(3, 3) << 1, 0, 0,  //
                    0, 1, 0,                           //
                    0, 0, 1);
    ComponentList list;
    list.LabelComponents(mask);
    ASSERT_EQ(list.components.size(), 1u);
    EXPECT_EQ(list.components[0].area, 3);
}

TEST(ComponentList, OtherValuesAreThresholdedInPlace) {
    // 0.1f itself becomes 0, while 0.2f becomes 1 and joins the 3.0 beside it into one component
    // of area 2; the 2.0 at x 4 stands alone.
    cv::Mat mask = (cv::Mat_<float>(1, 5) << 0.05f, 0.2f, 3.0f, 0.1f, 2.0f);
    ComponentList list;
    list.LabelComponents(mask);
    const cv::Mat expected = (cv::Mat_<float>(1, 5) << 0, 1, 1, 0, 1);
    EXPECT_EQ(cv::countNonZero(mask != expected), 0);
    ASSERT_EQ(list.components.size(), 2u);
    EXPECT_EQ(list.components[0].area, 2);
    EXPECT_EQ(list.components[1].seedX, 4);
}

TEST(ComponentList, ValuesBetweenZeroAndOneOfAnUntouchedMaskStay) {
    cv::Mat mask = (cv::Mat_<float>(1, 4) << 1, 0.5f, 0, 1);
    ComponentList list;
    const cv::Mat labels = list.LabelComponents(mask);
    EXPECT_EQ(list.components.size(), 2u);
    // The 0.5 keeps its value and is in no component, so the last pixel is the second one found
    // and gets 3.
    EXPECT_EQ(labels.at<float>(0, 1), 0.5f);
    EXPECT_EQ(labels.at<float>(0, 3), 3.0f);
}

TEST(ComponentList, SecondLabellingAppendsAndStartsAgainAtTwo) {
    cv::Mat a = (cv::Mat_<float>(1, 3) << 1, 0, 1);
    cv::Mat b = (cv::Mat_<float>(2, 2) << 0, 1, 0, 1);
    ComponentList list;
    list.LabelComponents(a);
    list.LabelComponents(b);
    ASSERT_EQ(list.components.size(), 3u);
    // Third in the list yet labelled 2, because numbering restarts with each call while the
    // components accumulate. The label matrix holds only the latest mask, so a list position no
    // longer gives the label.
    EXPECT_TRUE(Same(list.components[2], {2, 1, 0, 2}));
    EXPECT_EQ(list.labelMatrix.rows, 2);
    list.ClearComponents();
    EXPECT_TRUE(list.components.empty());
    EXPECT_TRUE(list.labelMatrix.empty());
}

TEST(ComponentList, EmptyMaskGivesNoComponent) {
    cv::Mat none(0, 0, CV_32F);
    cv::Mat zeros = cv::Mat::zeros(3, 4, CV_32F);
    ComponentList list;
    EXPECT_TRUE(list.LabelComponents(none).empty());
    list.LabelComponents(zeros);
    EXPECT_TRUE(list.components.empty());
}
