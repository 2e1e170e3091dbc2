/*
 * Checks the library's line drawing, hole filling and flood filling on small 16-bit images. The
 * first tests use hand-made shapes whose exact result is known. Outlines for hole filling are
 * themselves drawn with the line routine, so a broken line also fails the hole tests. The later
 * tests draw seeded random images and require the library's fills to match simple pixel-stack
 * fills written here, voxel for voxel. The shapes are drawn onto newly sized images without
 * clearing them first, so the tests rely on such images starting at zero.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "imagelib/tesk.h"
#include "support/test_support.h"

namespace {

using tesk::Image3d;
using Point = tesk::Vector3d<long>;

// Looks at plane 0 only and returns the points row by row, so callers can compare counts and
// positions but not the order in which pixels were drawn.
std::vector<Point> SetPixels(const Image3d<unsigned short>& img, unsigned short v) {
    std::vector<Point> points;
    for (std::size_t y = 0; y < img.GetHeight(); ++y)
        for (std::size_t x = 0; x < img.GetWidth(); ++x)
            if (img.GetVoxel(x, y, 0) == v)
                points.push_back({static_cast<long>(x), static_cast<long>(y), 0});
    return points;
}

// Both ends must lie inside the 30 x 30 image of the test, because the test reads the end voxels
// directly.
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
    // The signs are kept here because the cross product below needs the direction; lengths use the
    // absolute values. For "steep_leftwards" dx is -7 and dy is 27, so 28 pixels are expected.
    const long dx = c.p2.x - c.p1.x, dy = c.p2.y - c.p1.y;
    // One pixel per step along the major axis: thin and without gaps.
    EXPECT_EQ(points.size(), static_cast<std::size_t>(std::max(std::labs(dx), std::labs(dy)) + 1));
    const double length = std::hypot(dx, dy);
    // The cross product divided by the longer extent is the offset along the minor axis. In
    // "shallow" (dx 26, dy 7) the pixel 13 steps along has an ideal offset of 3.5 rows; choosing 3
    // gives |13 * 7 - 3 * 26| / 26 = 0.5, which is exactly the limit. Either rounding of such a
    // tie is therefore accepted.
    for (const auto& p : points) {
        // Within half a pixel (along the minor axis) of the ideal line.
        const double cross = std::abs((p.x - c.p1.x) * dy - (p.y - c.p1.y) * dx);
        // A single point has no direction and both extents are zero, so the division must be
        // skipped.
        if (length > 0) {
            EXPECT_LE(cross / std::max(std::labs(dx), std::labs(dy)), 0.5 + 1e-9);
        }
        // 8-connected: every pixel but an end has a neighbour on each side.
        const auto neighbours = std::count_if(points.begin(), points.end(), [&](const Point& q) {
            // The pixel itself is in the list too and must not count as its own neighbour.
            return (q.x != p.x || q.y != p.y) && std::labs(q.x - p.x) <= 1 &&
                   std::labs(q.y - p.y) <= 1;
        });
        const bool end = (p == c.p1) || (p == c.p2);
        // A one-pixel line has no neighbours, so the rule of one at an end and two elsewhere
        // starts at two pixels. Asking for exactly two also rules out clumps, which a mere "at
        // least" would let through.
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
    // The line covers x = -5 to 14, which is 20 pixels, and only x = 0 to 9 fall in the image,
    // hence 10.
    tesk::DrawLineBres(img, {-5, 4, 0}, {14, 4, 0}, 1);
    EXPECT_EQ(SetPixels(img, 1).size(), 10u);
    // A different value is drawn, so the pixels left by the first line cannot be mistaken for this
    // one.
    tesk::DrawLineBres(img, {-3, -3, 0}, {-1, -8, 0}, 2);  // wholly outside
    EXPECT_TRUE(SetPixels(img, 2).empty());
}

TEST(DrawLineBres, EndsInDifferentPlanesThrow) {
    // Two planes, so that z = 0 and z = 1 both exist and the exception can only come from the ends
    // lying in different planes.
    Image3d<unsigned short> img(4, 4, 2);
    EXPECT_THROW(tesk::DrawLineBres(img, {0, 0, 0}, {1, 1, 1}, 1), tesk::LibException);
}

// Joins each corner to the next; the modulo leads the last corner back to the first, which closes
// the outline. Corners must be given in order around the shape.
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
            // The sides are exact diagonals, so outline and interior together are the points at
            // city-block distance 9 or less from (10, 10). The corner (10, 1) is at distance 9 and
            // belongs to it; (9, 1) is at 10 and must stay zero.
            const bool inside = std::labs(x - 10) + std::labs(y - 10) <= 9;
            EXPECT_EQ(filled.GetVoxel(x, y, 0), inside ? 65535 : 0) << x << ", " << y;
        }
}

TEST(Fillhole, OpenOutlineFillsNothingButItself) {
    auto mask = Outline(12, 12, {{2, 2, 0}, {9, 2, 0}, {9, 9, 0}, {2, 9, 0}});
    // The background now gets in by the straight steps (1, 5), (2, 5), (3, 5), so it reaches the
    // whole interior even when moving in 4 directions only.
    mask.SetVoxel(2, 5, 0, 0);  // a gap in the left side
    Image3d<unsigned short> filled;
    tesk::Fillhole(mask, filled);
    EXPECT_TRUE(ImagesEqual(filled, mask));
}

TEST(Fillhole, OutlineOnTheBorderAndNestedRings) {
    // The image frame itself is the outline; a second ring inside: everything is enclosed.
    auto mask = Outline(15, 11, {{0, 0, 0}, {14, 0, 0}, {14, 10, 0}, {0, 10, 0}});
    // The inner ring is drawn onto the same mask. The space between the rings and the space within
    // the inner one are both cut off from the outside, so no voxel may remain zero.
    for (const auto& [a, b] : {std::pair<Point, Point>{{4, 3, 0}, {10, 3, 0}},
                               {{10, 3, 0}, {10, 7, 0}},
                               {{10, 7, 0}, {4, 7, 0}},
                               {{4, 7, 0}, {4, 3, 0}}})
        tesk::DrawLineBres(mask, a, b, 65535);
    // Set after drawing and before the fill, to show that the output takes over the input's
    // resolution as well as its size.
    mask.SetResolution({100.0f, 100.0f, 1.0f, true});
    Image3d<unsigned short> filled;
    tesk::Fillhole(mask, filled);
    for (unsigned short v : filled) EXPECT_EQ(v, 65535);
    EXPECT_EQ(filled.GetResolution(), mask.GetResolution());
}

// The same output image serves all three calls, so each call must replace what the previous one
// left, including the size when the input is empty.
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
    // Row by row as in the sketch: index i is x + 5 * y, so the diagonal 3 at (3, 2) is entry 13.
    const unsigned short v[] = {3, 3, 0, 0, 5, 0, 0, 3, 0, 5, 5, 0, 0, 3, 0};
    for (std::size_t i = 0; i < 15; ++i) img.SetVoxel(i, v[i]);
    // The new value comes before the seed position. From (0, 0) the fill reaches (1, 0), then (2,
    // 1) and (3, 2) by diagonal steps, that is entries 0, 1, 7 and 13.
    tesk::FloodFill(img, 8, 0, 0, 0, tesk::nb2D_8);
    const unsigned short expected[] = {8, 8, 0, 0, 5, 0, 0, 8, 0, 5, 5, 0, 0, 8, 0};
    for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(img.GetVoxel(i), expected[i]) << i;

    // The background around it, diagonal steps included, and nothing of the other regions.
    tesk::FloodFill(img, 1, 2, 0, 0, tesk::nb2D_8);
    // The background crosses the chain of 8s at its corners, for example from (2, 0) to (1, 1),
    // while the 5s at entries 4, 9 and 10 keep their value.
    const unsigned short expected2[] = {8, 8, 1, 1, 5, 1, 1, 8, 1, 5, 5, 1, 1, 8, 1};
    for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(img.GetVoxel(i), expected2[i]) << i;
}

TEST(FloodFill, SameValueChangesNothingAndOutsideThrows) {
    auto img = MakeRamp16(6, 4);
    const auto before = img;
    tesk::FloodFill(img, img.GetVoxel(3, 2, 0), 3, 2, 0, tesk::nb2D_8);
    EXPECT_TRUE(ImagesEqual(img, before));
    // Valid x values run from 0 to 5 here, so 6 is the first one outside.
    EXPECT_THROW(tesk::FloodFill(img, 1, 6, 0, 0, tesk::nb2D_8), tesk::LibException);
}

// The region has 2,250,000 voxels; a fill that recursed once per voxel would need a call depth of
// that order. ASSERT stops at the first wrong voxel instead of reporting up to millions.
TEST(FloodFill, LargeRegionDoesNotExhaustTheStack) {
    auto img = MakeFilled<unsigned short>(1500, 1500, 0);
    tesk::FloodFill(img, 4, 700, 700, 0, tesk::nb2D_8);
    for (unsigned short v : img) ASSERT_EQ(v, 4);
}

// ---- Scanline fills against the plain pixel-stack versions --------------------------------------

// The plain pixel-stack flood fill that the scanline version replaced: obviously faithful, so
// the scanline fill must leave exactly the same image.
void PlainFloodFill(Image3d<unsigned short>& image, unsigned short v, std::size_t x, std::size_t y,
                    std::size_t z) {
    const std::size_t w = image.GetWidth(), h = image.GetHeight();
    // Treats the voxels as one block, plane after plane and row after row. The fill indexes only
    // this plane, so it cannot spread to another z. The seed is not checked; callers must pass one
    // inside the image.
    unsigned short* plane = image.GetFirstVoxelAddr() + z * w * h;
    const unsigned short old = plane[x + y * w];
    // Without this return a filled pixel would still equal `old`, be pushed again and again, and
    // the loop would never end.
    if (old == v) return;
    std::vector<std::size_t> stack{x + y * w};
    plane[x + y * w] = v;
    while (!stack.empty()) {
        const std::size_t p = stack.back();
        stack.pop_back();
        const std::size_t px = p % w, py = p / w;
        // The lower bound is clamped before subtracting because the indices are unsigned and 0 - 1
        // would wrap round. The centre pixel is visited too, but it already holds `v` and is
        // passed over.
        for (std::size_t ny = py > 0 ? py - 1 : 0; ny <= py + 1 && ny < h; ++ny)
            for (std::size_t nx = px > 0 ? px - 1 : 0; nx <= px + 1 && nx < w; ++nx) {
                const std::size_t q = nx + ny * w;
                if (plane[q] == old) {
                    // Marked when pushed, not when popped, so that a pixel enters the stack at
                    // most once however many neighbours see it.
                    plane[q] = v;
                    stack.push_back(q);
                }
            }
    }
}

// The plain pixel-stack hole filling: clears what the border reaches through 4-connected zeros.
Image3d<unsigned short> PlainFillhole(const Image3d<unsigned short>& in) {
    Image3d<unsigned short> result(in.GetWidth(), in.GetHeight(), in.GetDepth());
    // Starts with everything filled and then clears the reachable background. What stays at 65535
    // is the structure, whatever its label, plus the holes it encloses.
    for (unsigned short& r : result) r = 65535;
    const std::size_t w = in.GetWidth(), h = in.GetHeight();
    std::vector<std::size_t> stack;
    for (std::size_t z = 0; z < in.GetDepth(); ++z) {
        const unsigned short* src = in.GetFirstVoxelAddr() + z * w * h;
        unsigned short* dst = result.GetFirstVoxelAddr() + z * w * h;
        // `dst` doubles as the visited mark: a voxel is cleared and pushed only while it is still
        // set, so repeated calls for it do nothing.
        auto reach = [&](std::size_t i) {
            if (src[i] == 0 && dst[i] != 0) {
                dst[i] = 0;
                stack.push_back(i);
            }
        };
        // Seeds from all four edges. Corners are offered twice, and in a one-row image both calls
        // name the same pixel, which `reach` tolerates.
        for (std::size_t x = 0; x < w; ++x) reach(x), reach(x + (h - 1) * w);
        for (std::size_t y = 0; y < h; ++y) reach(y * w), reach(w - 1 + y * w);
        while (!stack.empty()) {
            const std::size_t p = stack.back();
            stack.pop_back();
            const std::size_t px = p % w, py = p / w;
            // The checks on px keep a step sideways from running into the neighbouring row, since
            // p - 1 at the left edge is the last pixel of the row above. No diagonal steps: they
            // would leak through 8-connected outlines.
            if (px > 0) reach(p - 1);
            if (px + 1 < w) reach(p + 1);
            if (py > 0) reach(p - w);
            if (py + 1 < h) reach(p + w);
        }
    }
    return result;
}

// Small deterministic generator; `Below(n)` is uniform enough for test images.
class Random {
  public:
    // The seed fixes the whole sequence. All draws share one state, so adding or removing a single
    // draw changes every later image of that case.
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // Returns a value from 0 to n - 1; n must not be zero. The multiplication wraps modulo 2^64 by
    // design, and the shift drops the low bits, which repeat with short periods in a generator of
    // this kind.
    std::size_t Below(std::size_t n) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>((state_ >> 33) % n);
    }

  private:
    std::uint64_t state_;
};

// Overlapping discs and rectangles of three labels on zero: equal labels touch, also diagonally.
void DrawBlobs(Image3d<unsigned short>& img, Random& rng) {
    const long w = static_cast<long>(img.GetWidth()), h = static_cast<long>(img.GetHeight());
    for (std::size_t z = 0; z < img.GetDepth(); ++z) {
        const std::size_t count = 1 + rng.Below(8);
        for (std::size_t k = 0; k < count; ++k) {
            const long cx = static_cast<long>(rng.Below(w)), cy = static_cast<long>(rng.Below(h));
            const long r = 1 + static_cast<long>(rng.Below(8));
            const bool disc = rng.Below(2) == 0;
            const auto label = static_cast<unsigned short>(1 + rng.Below(3));
            // Clamps the bounding box to the image, since centres may lie close to the edge. With
            // r = 1 a disc is a plus of 5 pixels and a rectangle a 3 x 3 square.
            for (long y = std::max(0L, cy - r); y < std::min(h, cy + r + 1); ++y)
                for (long x = std::max(0L, cx - r); x < std::min(w, cx + r + 1); ++x)
                    if (!disc || (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                        img.SetVoxel(x, y, z, label);
        }
    }
}

// Salt-and-pepper of a few values, about half of them zero: mazes of tiny regions.
void DrawNoise(Image3d<unsigned short>& img, Random& rng) {
    // Chosen once per image: with one label the non-zero voxels merge into larger regions, with
    // two they break up further.
    const std::size_t labels = 1 + rng.Below(2);
    for (unsigned short& v : img)
        v = static_cast<unsigned short>(rng.Below(2) == 0 ? 0 : 1 + rng.Below(labels));
}

// One-pixel-wide lines and rectangle outlines: diagonal steps and single-pixel gaps everywhere.
void DrawThin(Image3d<unsigned short>& img, Random& rng) {
    const long w = static_cast<long>(img.GetWidth()), h = static_cast<long>(img.GetHeight());
    for (long z = 0; z < static_cast<long>(img.GetDepth()); ++z) {
        const std::size_t count = 1 + rng.Below(6);
        for (std::size_t k = 0; k < count; ++k) {
            auto point = [&] {
                // Both ends take the z of the current plane because the line routine throws when
                // they differ. Braces evaluate from left to right, so x is always drawn before y.
                return Point{static_cast<long>(rng.Below(w)), static_cast<long>(rng.Below(h)), z};
            };
            const Point a = point(), b = point();
            const auto label = static_cast<unsigned short>(1 + rng.Below(2));
            if (rng.Below(2) == 0) {
                tesk::DrawLineBres(img, a, b, label);
            } else {
                // Goes round the rectangle with a and b as opposite corners. If they share a row
                // or column it collapses to a line, which is a valid image as well.
                tesk::DrawLineBres(img, a, {b.x, a.y, z}, label);
                tesk::DrawLineBres(img, {b.x, a.y, z}, b, label);
                tesk::DrawLineBres(img, b, {a.x, b.y, z}, label);
                tesk::DrawLineBres(img, {a.x, b.y, z}, a, label);
            }
        }
    }
}

// Width and height are drawn anew for each trial from 1 up to and including the maximum, while the
// depth is fixed. `draw` receives a fresh image and changes it in place.
struct RandomFillCase {
    std::string name;
    std::uint64_t seed;
    std::size_t maxWidth, maxHeight, depth;
    std::function<void(Image3d<unsigned short>&, Random&)> draw;
};

// Found by GoogleTest through argument-dependent lookup; otherwise it would print the raw bytes of
// the struct.
void PrintTo(const RandomFillCase& c, std::ostream* os) { *os << c.name; }

class ScanlineFillTable : public ::testing::TestWithParam<RandomFillCase> {};

TEST_P(ScanlineFillTable, MatchesThePlainPixelStackFill) {
    const auto& c = GetParam();
    Random rng(c.seed);
    for (int trial = 0; trial < 300; ++trial) {
        Image3d<unsigned short> img(1 + rng.Below(c.maxWidth), 1 + rng.Below(c.maxHeight), c.depth);
        c.draw(img, rng);
        // Adds the trial number and size to any failure below, enough to find the image again from
        // the fixed seed.
        SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(img.GetWidth()) +
                     " x " + std::to_string(img.GetHeight()));

        Image3d<unsigned short> filled;
        tesk::Fillhole(img, filled);
        ASSERT_TRUE(ImagesEqual(filled, PlainFillhole(img)));

        // Successive fills, so that later ones start from regions that earlier ones merged;
        // the new value is sometimes the old one, sometimes a neighbour's, sometimes fresh.
        auto fast = img, plain = img;
        // Six fills on two copies that start equal. ASSERT ends the test at the first difference,
        // as later fills would only compare images that have already diverged.
        for (int k = 0; k < 6; ++k) {
            const std::size_t x = rng.Below(img.GetWidth()), y = rng.Below(img.GetHeight());
            const std::size_t z = rng.Below(img.GetDepth());
            // Values 0 to 4: zero turns a region into background, and 4 is a label that none of
            // the drawing functions uses.
            const auto v = static_cast<unsigned short>(rng.Below(5));
            tesk::FloodFill(fast, v, x, y, z, tesk::nb2D_8);
            PlainFloodFill(plain, v, x, y, z);
            ASSERT_TRUE(ImagesEqual(fast, plain))
                << "fill " << k << " from " << x << ", " << y << ", " << z << " with " << v;
        }
    }
}

// The one-row and one-column cases put every voxel on the border, so hole filling must clear each
// zero there. The three-plane cases would show a fill that leaves its plane.
INSTANTIATE_TEST_SUITE_P(
    RandomImages, ScanlineFillTable,
    ::testing::Values(RandomFillCase{"blobs", 1, 40, 40, 1, DrawBlobs},
                      RandomFillCase{"noise", 2, 40, 40, 1, DrawNoise},
                      RandomFillCase{"thin_structures", 3, 40, 40, 1, DrawThin},
                      RandomFillCase{"single_row", 4, 200, 1, 1, DrawNoise},
                      RandomFillCase{"single_column", 5, 1, 200, 1, DrawNoise},
                      RandomFillCase{"thin_in_a_row", 6, 200, 1, 1, DrawThin},
                      RandomFillCase{"planes_of_blobs", 7, 30, 30, 3, DrawBlobs},
                      RandomFillCase{"planes_of_noise", 8, 30, 30, 3, DrawNoise},
                      RandomFillCase{"large_noise", 9, 160, 120, 1, DrawNoise}),
    [](const auto& info) { return info.param.name; });

}  // namespace
