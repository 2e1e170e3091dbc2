/*
 * Checks the perimeter and area estimates for labelled components against shapes whose true
 * measures are known. Each test draws a shape, labels it into components and then asks for an
 * estimate by component number. Discs and rotated bars test accuracy, with tolerances that allow
 * for digitisation. Other tests cover the effect of resolution, touching and border components,
 * and invalid requests. Resolution is set on the input before labelling, so most scaling tests
 * also depend on the labelling passing it on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imagelib/tesk.h"
#include "support/test_support.h"

namespace {

using tesk::Image3d;
using Labeled = tesk::LabeledImage3d<unsigned short, unsigned short>;

constexpr double kPi = 3.141592653589793;

// Components are numbered from 1 and not by input value: the tests below find the region drawn
// with label 3 as component 1.
Labeled Label(const Image3d<unsigned short>& in) {
    Labeled lab;
    tesk::CreateForegroundRegionsFF(in, lab, tesk::nb2D_8);
    return lab;
}

// Computes 4 * pi * area / perimeter^2, which is 1 for an ideal circle and smaller for other
// shapes: pi r^2 * 4 pi / (2 pi r)^2 = 1. The component must exist, since a missing one has a
// perimeter of 0 and would make this 0 / 0.
double Roundness(const Labeled& lab, unsigned short n) {
    const double p = tesk::MC_Estimate(lab, n, tesk::McPerimeter);
    const double a = tesk::MC_Estimate(lab, n, tesk::McArea);
    return a * 4 * kPi / (p * p);
}

struct DiscCase {
    double radius;
    double cx, cy;  // centre; fractional centres give other digitisations of the same disc
    double minRoundness, maxRoundness;
    friend void PrintTo(const DiscCase& c, std::ostream* os) {
        *os << "radius " << c.radius << " at (" << c.cx << ", " << c.cy << ")";
    }
};

// Test names must be unique and may hold only letters, digits and underscores, so fractional
// centres become a suffix. Radius 20 at (25.5, 25.25) gives "radius_20_off_grid". A second
// fractional centre for the same radius would clash.
std::string DiscName(const ::testing::TestParamInfo<DiscCase>& info) {
    const auto& c = info.param;
    std::string name = "radius_" + std::to_string(static_cast<int>(c.radius));
    if (c.cx != std::floor(c.cx) || c.cy != std::floor(c.cy)) name += "_off_grid";
    return name;
}

class DiscRoundness : public ::testing::TestWithParam<DiscCase> {};

TEST_P(DiscRoundness, IsNearOne) {
    const auto& c = GetParam();
    // Puts the centre near the middle: cx = 15 gives 31 pixels, 0 to 30. Only cx is used, so cy
    // must lie close to it, as it does in the cases below.
    const auto size = static_cast<std::size_t>(std::ceil(2 * c.cx)) + 1;
    const auto lab = Label(MakeDisc(size, size, c.cx, c.cy, c.radius));
    // A disc that fell into several pieces would make the measure of component 1 meaningless, so
    // the test stops here.
    ASSERT_EQ(lab.components.size(), 1u);
    const double r = Roundness(lab, 1);
    EXPECT_GE(r, c.minRoundness);
    EXPECT_LE(r, c.maxRoundness);
}

// Every radius comes with a centre on a pixel and one between pixels. Radius 10 gets a looser
// lower bound because coarse pixels distort a small disc more; the margin of about 5 pixels keeps
// the discs off the border.
std::vector<DiscCase> DiscCases() {
    std::vector<DiscCase> cases{{10, 15, 15, 0.92, 1.04}, {10, 15.3, 15.7, 0.92, 1.04}};
    for (double r : {20.0, 30.0, 50.0, 75.0, 100.0}) {
        cases.push_back({r, r + 5, r + 5, 0.96, 1.04});
        cases.push_back({r, r + 5.5, r + 5.25, 0.96, 1.04});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Discs, DiscRoundness, ::testing::ValuesIn(DiscCases()), DiscName);

TEST(MC_Estimate, DiscPerimeterApproachesTheCircumference) {
    const auto lab = Label(MakeDisc(221, 221, 110, 110, 100));
    const double p = tesk::MC_Estimate(lab, 1, tesk::McPerimeter);
    // The true value is about 628.3, so the 1 per cent tolerance allows roughly 6.3 either way.
    EXPECT_NEAR(p, 2 * kPi * 100, 2 * kPi * 100 * 0.01);
}

TEST(MC_Estimate, AreaIsThePixelCountTimesThePixelArea) {
    auto in = MakeDisc(30, 30, 15, 15, 9);
    // With 2 and 4 pixels per unit, one pixel covers 1/2 * 1/4 = 1/8. The axes differ on purpose:
    // squaring one of them would give 1/4 or 1/16 instead.
    in.SetResolution({2.0f, 4.0f, 1.0f, true});
    const auto lab = Label(in);
    EXPECT_DOUBLE_EQ(tesk::MC_Estimate(lab, 1, tesk::McArea),
                     static_cast<double>(lab.components.at(1).size) / 8.0);
}

TEST(MC_Estimate, EquivalentDiameterOfAReferenceDisc) {
    auto in = MakeDisc(121, 121, 60, 60, 50);
    in.SetResolution({672.0f, 672.0f, 1.0f, true});
    const auto lab = Label(in);
    const double a = tesk::MC_Estimate(lab, 1, tesk::McArea);
    // Inverts A = pi d^2 / 4 to get the diameter. The disc is 100 pixels across at 672 pixels per
    // unit, and 100 / 672 is about 0.1488.
    EXPECT_NEAR(std::sqrt(a * 4 / kPi), 0.149, 0.0005);
    EXPECT_NEAR(Roundness(lab, 1), 1.0, 0.04);
}

TEST(MC_Estimate, UndefinedResolutionMeansOnePixelPerMicrometre) {
    const auto lab = Label(MakeDisc(40, 40, 20, 20, 12));
    ASSERT_FALSE(lab.GetResolution().defined);
    EXPECT_DOUBLE_EQ(tesk::MC_Estimate(lab, 1, tesk::McArea),
                     static_cast<double>(lab.components.at(1).size));
}

TEST(MC_Estimate, PerimeterScalesWithThePixelSize) {
    auto in = MakeDisc(60, 60, 30, 30, 20);
    const double p1 = tesk::MC_Estimate(Label(in), 1, tesk::McPerimeter);
    in.SetResolution({500.0f, 500.0f, 1.0f, true});
    // Only the resolution changes between the two labellings, so the pixel outline is identical
    // and the tolerance needs to cover rounding alone.
    EXPECT_NEAR(tesk::MC_Estimate(Label(in), 1, tesk::McPerimeter), p1 / 500.0, 1e-12);
}

TEST(MC_Estimate, ThinBarIsFarFromRound) {
    Image3d<unsigned short> in(14, 5, 1);
    for (std::size_t x = 2; x < 12; ++x) in.SetVoxel(x, 2, 0, 1);
    const auto lab = Label(in);
    // With area 10 and a perimeter near 20 the roundness is about 4 * pi * 10 / 400 = 0.31.
    EXPECT_LT(Roundness(lab, 1), 0.5);
    // A 1 x 10 bar is 10 long on each side; its outline estimate lies near 20.
    EXPECT_NEAR(tesk::MC_Estimate(lab, 1, tesk::McPerimeter), 20.0, 2.0);
}

// A 60 x 8 bar digitised at several angles: the estimate stays within a few per cent of the
// true outline (136) in every direction, where counting pixel edges would give up to sqrt(2)
// times the truth at 45 degrees.
class RotatedBar : public ::testing::TestWithParam<int> {};

TEST_P(RotatedBar, OutlineIsEstimatedInEveryDirection) {
    const double t = GetParam() * kPi / 180.0, c = std::cos(t), s = std::sin(t);
    Image3d<unsigned short> in(80, 80, 1);
    for (std::size_t y = 0; y < 80; ++y)
        for (std::size_t x = 0; x < 80; ++x) {
            // 39.5 is the middle of the pixel range 0 to 79, so the bar is centred between pixels.
            // Its corners reach about 30.3 from there and stay inside the image at every angle.
            const double dx = x - 39.5, dy = y - 39.5;
            // Rotates the pixel into the bar's own axes, u along its length and v across it. At 0
            // degrees the limits select 60 by 8 pixels, with an outline of 2 * (60 + 8) = 136.
            const double u = dx * c + dy * s, v = -dx * s + dy * c;
            if (std::abs(u) <= 30 && std::abs(v) <= 4) in.SetVoxel(x, y, 0, 1);
        }
    const auto lab = Label(in);
    ASSERT_EQ(lab.components.size(), 1u);
    EXPECT_NEAR(tesk::MC_Estimate(lab, 1, tesk::McPerimeter), 136.0, 136.0 * 0.07);
}

INSTANTIATE_TEST_SUITE_P(Angles, RotatedBar, ::testing::Values(0, 10, 22, 30, 45, 60, 77, 90),
                         [](const auto& info) { return "degrees_" + std::to_string(info.param); });

TEST(MC_Estimate, TouchingComponentsAreMeasuredSeparately) {
    // Labels 3 and 4 side by side: each half is measured on its own, the same as alone.
    Image3d<unsigned short> both(40, 20, 1), left(40, 20, 1);
    for (std::size_t y = 5; y < 15; ++y)
        for (std::size_t x = 5; x < 35; ++x) {
            // The halves touch along x = 19 and 20 without a gap; only their different values keep
            // them apart. Each is 15 by 10 pixels, hence the area of 150.
            both.SetVoxel(x, y, 0, x < 20 ? 3 : 4);
            if (x < 20) left.SetVoxel(x, y, 0, 3);
        }
    const auto lab = Label(both);
    ASSERT_EQ(lab.components.size(), 2u);
    const auto alone = Label(left);
    EXPECT_DOUBLE_EQ(tesk::MC_Estimate(lab, 1, tesk::McPerimeter),
                     tesk::MC_Estimate(alone, 1, tesk::McPerimeter));
    EXPECT_DOUBLE_EQ(tesk::MC_Estimate(lab, 1, tesk::McArea), 150.0);
}

TEST(MC_Estimate, ComponentsOnTheImageBorderAndWithoutRecords) {
    // A component touching the border is measured as if the outside were background; an image
    // labelled by hand (no records) gives the same numbers as the labelling's output.
    auto in = MakeDisc(30, 30, 0, 0, 12);
    const auto lab = Label(in);
    Labeled byHand;
    // Assigning through the base class copies only the image part, which leaves the component
    // records of `byHand` empty.
    static_cast<Image3d<unsigned short>&>(byHand) = lab;
    EXPECT_TRUE(byHand.components.empty());
    for (int type : {tesk::McPerimeter, tesk::McArea})
        EXPECT_DOUBLE_EQ(tesk::MC_Estimate(byHand, 1, type), tesk::MC_Estimate(lab, 1, type));
    // The quarter arc alone is about 18.8 long; the estimate must exceed it because the sides on
    // the border count as outline too.
    EXPECT_GT(tesk::MC_Estimate(lab, 1, tesk::McPerimeter), 2 * kPi * 12 / 4);
}

TEST(MC_Estimate, MissingComponentAndBadArguments) {
    const auto lab = Label(MakeDisc(10, 10, 5, 5, 2));
    // Asking for a component that does not exist, or for the background 0, yields zero, whereas an
    // unknown estimate type is an error.
    EXPECT_EQ(tesk::MC_Estimate(lab, 2, tesk::McPerimeter), 0.0);
    EXPECT_EQ(tesk::MC_Estimate(lab, 0, tesk::McArea), 0.0);
    EXPECT_THROW(tesk::MC_Estimate(lab, 1, 2), tesk::LibException);
    auto bad = lab;
    // The resolution is marked as defined but is zero in x, so no pixel size can be derived from
    // it and the call must throw.
    bad.SetResolution({0.0f, 1.0f, 1.0f, true});
    EXPECT_THROW(tesk::MC_Estimate(bad, 1, tesk::McArea), tesk::LibException);
}

}  // namespace
