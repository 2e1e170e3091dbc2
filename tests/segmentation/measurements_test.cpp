/*
 * Checks object measurements on drawn shapes whose pixel counts are known. A label image gets its
 * resolution and is split into 8-connected components, and then one component is measured by its
 * number, counted from 1. The diameter and roundness are recomputed from the returned area and
 * perimeter, which separates an error in the formulas from an error in the estimates.
 */
#include "segmentation/measurements.h"

#include <gtest/gtest.h>

#include <cmath>

#include "imagelib/tesk.h"
#include "support/test_support.h"

namespace {

using Velmora::MeasureObject;
using Velmora::MeasureObjectNm;
using Velmora::ObjectMeasures;

const tesk::Resolution kResolution672{672.0f, 672.0f, 1.0f, true};

tesk::LabeledImage3d<unsigned short, unsigned short> Components(
    tesk::Image3d<unsigned short> labels) {
    // MeasureObject receives no resolution argument, so it has to be set before the components are
    // built. The parameter is a copy, and the caller's image keeps its own resolution.
    labels.SetResolution(kResolution672);
    tesk::LabeledImage3d<unsigned short, unsigned short> C;
    tesk::CreateForegroundRegionsFF(labels, C, tesk::nb2D_8);
    return C;
}

// The formulas hold for whatever the two estimates return.
void ExpectConsistent(const ObjectMeasures& m) {
    // Exact equality holds only while both sides multiply and divide in the same order; regrouping
    // the factors can change the last bit.
    EXPECT_EQ(m.equivalentDiameter, std::sqrt((m.area * 4.0) / Velmora::measurementPi));
    EXPECT_EQ(m.roundness, ((m.area * 4.0) * Velmora::measurementPi) / (m.perimeter * m.perimeter));
}

TEST(MeasureObject, DiscOfRadius50At672IsAboutPoint149MicrometresAndRound) {
    const auto C = Components(MakeDisc(128, 128, 64, 64, 50, 1));
    ASSERT_EQ(C.components.size(), 1u);
    const ObjectMeasures m = MeasureObject(C, 1);
    ExpectConsistent(m);
    // 100 px across at 672 px/um: 0.1488 um; the digital disc is a hair smaller.
    EXPECT_NEAR(m.equivalentDiameter, 100.0 / 672.0, 0.001);
    // The perimeter of a pixel shape is an estimate, hence the 5 % margin, while the area below is
    // a plain pixel count divided by 672 squared.
    EXPECT_NEAR(m.roundness, 1.0, 0.05);
    EXPECT_DOUBLE_EQ(m.area, double(C.components.at(1).size) / (672.0 * 672.0));

    const ObjectMeasures nm = MeasureObjectNm(C, 1);
    EXPECT_NEAR(nm.equivalentDiameter, 148.8, 0.5);
    EXPECT_EQ(nm.perimeter, m.perimeter * 1000.0);
    EXPECT_EQ(nm.area, m.area * 1000000.0);
    ExpectConsistent(nm);
    // Units cancel in the roundness, but the two values come from differently rounded inputs, so a
    // tiny difference is allowed.
    EXPECT_NEAR(nm.roundness, m.roundness, 1e-12);
}

TEST(MeasureObject, ThinBarIsFarFromRound) {
    tesk::Image3d<unsigned short> labels(14, 5, 1);
    // Ten pixels in a row: with a perimeter of about 20 pixels the roundness is 4 * pi * 10 / 400,
    // about 0.31.
    for (std::size_t x = 2; x < 12; ++x) labels.SetVoxel(x, 2, 0, 1);
    const auto C = Components(labels);
    const ObjectMeasures m = MeasureObject(C, 1);
    ExpectConsistent(m);
    EXPECT_LT(m.roundness, 0.5);
    EXPECT_GT(m.perimeter, 0.0);
}

TEST(MeasureObject, TouchingLabelsAndSeparateRegionsAreSeparateObjects) {
    tesk::Image3d<unsigned short> labels(20, 8, 1);
    for (std::size_t y = 1; y < 7; ++y) {
        for (std::size_t x = 1; x < 5; ++x) labels.SetVoxel(x, y, 0, 3);  // 4 x 6
        for (std::size_t x = 5; x < 7; ++x) labels.SetVoxel(x, y, 0, 4);  // 2 x 6, touching 3
        for (std::size_t x = 10; x < 12; ++x) labels.SetVoxel(x, y, 0, 5);
        for (std::size_t x = 15; x < 18; ++x) labels.SetVoxel(x, y, 0, 5);  // a second 5
    }
    const auto C = Components(labels);
    ASSERT_EQ(C.components.size(), 4u);
    const double pixelArea = 1.0 / (672.0 * 672.0);
    // Also pins the numbering of the components, which follows the shapes from left to right; the
    // two regions of label 5 become components 3 and 4.
    const unsigned short values[] = {3, 4, 5, 5};
    const double pixels[] = {24, 12, 12, 18};
    for (unsigned short c = 1; c <= 4; ++c) {
        EXPECT_EQ(C.GetComponentValue(c), values[c - 1]) << "component " << c;
        const ObjectMeasures m = MeasureObject(C, c);
        EXPECT_DOUBLE_EQ(m.area, pixels[c - 1] * pixelArea) << "component " << c;
        ExpectConsistent(m);
    }
    // Measuring does not change the components.
    EXPECT_EQ(C.components.size(), 4u);
}

TEST(ToNanometres, ConvertsBeforeApplyingTheFormulas) {
    // 0.02 square micrometres become 20000 square nanometres, and the diameter is the root of
    // 80000 / pi, about 159.6 nm.
    const ObjectMeasures nm = Velmora::ToNanometres(0.5, 0.02);
    EXPECT_EQ(nm.perimeter, 500.0);
    EXPECT_EQ(nm.area, 20000.0);
    EXPECT_EQ(nm.equivalentDiameter, std::sqrt((20000.0 * 4.0) / Velmora::measurementPi));
    EXPECT_EQ(nm.roundness, ((20000.0 * 4.0) * Velmora::measurementPi) / (500.0 * 500.0));
}

}  // namespace
