#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagelib/tesk.h"
#include "support/test_support.h"

namespace {

using tesk::Image3d;
using Point = tesk::Vector3d<long>;

std::vector<Point> SetPixels(const Image3d<unsigned short>& img, unsigned short v) {
    std::vector<Point> points;
    for (std::size_t y = 0; y < img.GetHeight(); ++y)
        for (std::size_t x = 0; x < img.GetWidth(); ++x)
            if (img.GetVoxel(x, y, 0) == v)
                points.push_back({static_cast<long>(x), static_cast<long>(y), 0});
    return points;
}

struct LineCase {
    std::string name;
    Point p1, p2;
};

class LineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTable, IsAThinEightConnectedLineThroughBothEnds) {
    const auto& c = GetParam();
    Image3d<unsigned short> img(30, 30, 1);
    tesk::DrawLineBres(img, c.p1, c.p2, 500);
    EXPECT_EQ(img.GetVoxel(c.p1.x, c.p1.y, 0), 500);
    EXPECT_EQ(img.GetVoxel(c.p2.x, c.p2.y, 0), 500);
    const auto points = SetPixels(img, 500);
    const long dx = c.p2.x - c.p1.x, dy = c.p2.y - c.p1.y;
    // One pixel per step along the major axis: thin and without gaps.
    EXPECT_EQ(points.size(), static_cast<std::size_t>(std::max(std::labs(dx), std::labs(dy)) + 1));
    const double length = std::hypot(dx, dy);
    for (const auto& p : points) {
        // Within half a pixel (along the minor axis) of the ideal line.
        const double cross = std::abs((p.x - c.p1.x) * dy - (p.y - c.p1.y) * dx);
        if (length > 0) {
            EXPECT_LE(cross / std::max(std::labs(dx), std::labs(dy)), 0.5 + 1e-9);
        }
        // 8-connected: every pixel but an end has a neighbour on each side.
        const auto neighbours = std::count_if(points.begin(), points.end(), [&](const Point& q) {
            return (q.x != p.x || q.y != p.y) && std::labs(q.x - p.x) <= 1 &&
                   std::labs(q.y - p.y) <= 1;
        });
        const bool end = (p == c.p1) || (p == c.p2);
        if (points.size() > 1) {
            EXPECT_EQ(neighbours, end ? 1 : 2) << p.x << ", " << p.y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, LineTable,
                         ::testing::Values(LineCase{"single_point", {4, 5, 0}, {4, 5, 0}},
                                           LineCase{"horizontal", {2, 3, 0}, {20, 3, 0}},
                                           LineCase{"vertical_upwards", {7, 25, 0}, {7, 1, 0}},
                                           LineCase{"diagonal", {0, 0, 0}, {29, 29, 0}},
                                           LineCase{"shallow", {1, 2, 0}, {27, 9, 0}},
                                           LineCase{"steep_leftwards", {20, 1, 0}, {13, 28, 0}},
                                           LineCase{
                                               "anti_diagonal_backwards", {25, 3, 0}, {4, 24, 0}}),
                         [](const auto& info) { return info.param.name; });

TEST(DrawLineBres, PixelsOutsideTheImageAreSkipped) {
    Image3d<unsigned short> img(10, 10, 1);
    tesk::DrawLineBres(img, {-5, 4, 0}, {14, 4, 0}, 1);
    EXPECT_EQ(SetPixels(img, 1).size(), 10u);
    tesk::DrawLineBres(img, {-3, -3, 0}, {-1, -8, 0}, 2);  // wholly outside
    EXPECT_TRUE(SetPixels(img, 2).empty());
}

TEST(DrawLineBres, EndsInDifferentPlanesThrow) {
    Image3d<unsigned short> img(4, 4, 2);
    EXPECT_THROW(tesk::DrawLineBres(img, {0, 0, 0}, {1, 1, 1}, 1), tesk::LibException);
}

Image3d<unsigned short> Outline(std::size_t w, std::size_t h, const std::vector<Point>& corners) {
    Image3d<unsigned short> mask(w, h, 1);
    for (std::size_t i = 0; i < corners.size(); ++i)
        tesk::DrawLineBres(mask, corners[i], corners[(i + 1) % corners.size()], 65535);
    return mask;
}

TEST(Fillhole, ClosedEightConnectedOutlineHoldsItsInterior) {
    // A diamond: its diagonal sides touch only at corners, which 4-connected background cannot
    // pass.
    const auto mask = Outline(21, 21, {{10, 1, 0}, {19, 10, 0}, {10, 19, 0}, {1, 10, 0}});
    Image3d<unsigned short> filled;
    tesk::Fillhole(mask, filled);
    for (long y = 0; y < 21; ++y)
        for (long x = 0; x < 21; ++x) {
            const bool inside = std::labs(x - 10) + std::labs(y - 10) <= 9;
            EXPECT_EQ(filled.GetVoxel(x, y, 0), inside ? 65535 : 0) << x << ", " << y;
        }
}

TEST(Fillhole, OpenOutlineFillsNothingButItself) {
    auto mask = Outline(12, 12, {{2, 2, 0}, {9, 2, 0}, {9, 9, 0}, {2, 9, 0}});
    mask.SetVoxel(2, 5, 0, 0);  // a gap in the left side
    Image3d<unsigned short> filled;
    tesk::Fillhole(mask, filled);
    EXPECT_TRUE(ImagesEqual(filled, mask));
}

TEST(Fillhole, OutlineOnTheBorderAndNestedRings) {
    // The image frame itself is the outline; a second ring inside: everything is enclosed.
    auto mask = Outline(15, 11, {{0, 0, 0}, {14, 0, 0}, {14, 10, 0}, {0, 10, 0}});
    for (const auto& [a, b] : {std::pair<Point, Point>{{4, 3, 0}, {10, 3, 0}},
                               {{10, 3, 0}, {10, 7, 0}},
                               {{10, 7, 0}, {4, 7, 0}},
                               {{4, 7, 0}, {4, 3, 0}}})
        tesk::DrawLineBres(mask, a, b, 65535);
    mask.SetResolution({100.0f, 100.0f, 1.0f, true});
    Image3d<unsigned short> filled;
    tesk::Fillhole(mask, filled);
    for (unsigned short v : filled) EXPECT_EQ(v, 65535);
    EXPECT_EQ(filled.GetResolution(), mask.GetResolution());
}

TEST(Fillhole, SinglePixelAndEmptyMask) {
    Image3d<unsigned short> mask(5, 5, 1), filled;
    tesk::Fillhole(mask, filled);
    EXPECT_TRUE(SetPixels(filled, 65535).empty());
    mask.SetVoxel(2, 2, 0, 65535);
    tesk::Fillhole(mask, filled);
    EXPECT_TRUE(ImagesEqual(filled, mask));
    tesk::Fillhole(Image3d<unsigned short>(), filled);
    EXPECT_TRUE(filled.IsEmpty());
}

TEST(FloodFill, FillsTheEightConnectedRegionOfEqualValue) {
    // 3 3 0 0 5
    // 0 0 3 0 5
    // 5 0 0 3 0
    Image3d<unsigned short> img(5, 3, 1);
    const unsigned short v[] = {3, 3, 0, 0, 5, 0, 0, 3, 0, 5, 5, 0, 0, 3, 0};
    for (std::size_t i = 0; i < 15; ++i) img.SetVoxel(i, v[i]);
    tesk::FloodFill(img, 8, 0, 0, 0, tesk::nb2D_8);
    const unsigned short expected[] = {8, 8, 0, 0, 5, 0, 0, 8, 0, 5, 5, 0, 0, 8, 0};
    for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(img.GetVoxel(i), expected[i]) << i;

    // The background around it, diagonal steps included, and nothing of the other regions.
    tesk::FloodFill(img, 1, 2, 0, 0, tesk::nb2D_8);
    const unsigned short expected2[] = {8, 8, 1, 1, 5, 1, 1, 8, 1, 5, 5, 1, 1, 8, 1};
    for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(img.GetVoxel(i), expected2[i]) << i;
}

TEST(FloodFill, SameValueChangesNothingAndOutsideThrows) {
    auto img = MakeRamp16(6, 4);
    const auto before = img;
    tesk::FloodFill(img, img.GetVoxel(3, 2, 0), 3, 2, 0, tesk::nb2D_8);
    EXPECT_TRUE(ImagesEqual(img, before));
    EXPECT_THROW(tesk::FloodFill(img, 1, 6, 0, 0, tesk::nb2D_8), tesk::LibException);
}

TEST(FloodFill, LargeRegionDoesNotExhaustTheStack) {
    auto img = MakeFilled<unsigned short>(1500, 1500, 0);
    tesk::FloodFill(img, 4, 700, 700, 0, tesk::nb2D_8);
    for (unsigned short v : img) ASSERT_EQ(v, 4);
}

}  // namespace
