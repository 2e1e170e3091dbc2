/*
 * Checks how label images become colours: the label palette, the grey rendering, the painter that
 * draws labels over a picture, and the function that joins both into one image. Several painter
 * tests go through Paint, which fills a Canvas with one grey value, so a pixel that keeps this
 * value was not touched. Small hand-drawn images fix the contour rule, and random images then
 * compare the painter with a direct version of it. The last test takes its grey values from
 * RenderGrey and so counts on the grey tests.
 */
#include "data/overlay.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using Velmora::GetLabelColour;
using Velmora::LabelColour;
using Velmora::PaintLabelOverlay;
using Velmora::RenderGrey;
using RGB = tesk::RGB_generic<unsigned char>;

// ---- palette ----

struct ColourCase {
    std::string name;
    unsigned short label;
    LabelColour colour;
    friend void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }
};

class LabelColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(LabelColourTest, PaletteRow) {
    EXPECT_EQ(GetLabelColour(GetParam().label), GetParam().colour);
}

// Label 0 is black and stands outside the cycle of twelve; a label L from 1 up takes row (L - 1) %
// 12. 13 gives row 0, the red of label 1. 20000 gives 19999 % 12 = 7, the colour of label 8, and
// 65535 gives 65534 % 12 = 2, the green of label 3.
INSTANTIATE_TEST_SUITE_P(
    Labels, LabelColourTest,
    ::testing::Values(ColourCase{"background_black", 0, {0, 0, 0}},
                      ColourCase{"first_red", 1, {255, 0, 0}},
                      ColourCase{"second_yellow", 2, {255, 255, 0}},
                      ColourCase{"fourth_pink", 4, {255, 128, 255}},
                      ColourCase{"twelfth_violet", 12, {128, 0, 255}},
                      ColourCase{"wraps_at_13", 13, {255, 0, 0}},
                      ColourCase{"background_marker_value", 20000, {0, 128, 0}},
                      ColourCase{"largest", 65535, {0, 255, 0}}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return info.param.name; });

TEST(LabelColour, EveryLabelRepeatsTwelveLater) {
    // The bound keeps label + 12 within 16 bits: the last pair is 65523 and 65535. Label 0 is left
    // out, since its black is not part of the cycle.
    for (unsigned label = 1; label + 12 <= 65535; ++label)
        ASSERT_EQ(GetLabelColour(label), GetLabelColour(label + 12)) << label;
}

// ---- grey rendering ----

std::vector<unsigned char> Grey(const tesk::Image3d<float>& image) {
    // Filled with 77, a value the tests below do not expect, so a byte that RenderGrey leaves
    // unwritten shows up.
    std::vector<unsigned char> rgb(image.GetImageSize() * 3, 77);
    RenderGrey(image, rgb.data());
    return rgb;
}

TEST(RenderGrey, StretchesTheRangeAndTruncates) {
    tesk::Image3d<float> image(4, 1, 1);
    const float values[] = {10.0f, 15.0f, 20.0f, 12.0f};
    for (std::size_t i = 0; i < 4; ++i) image.SetVoxel(i, values[i]);
    const auto rgb = Grey(image);
    // The smallest value, 10, maps to 0 and the largest, 20, to 255. 15 lies halfway, and 0.5 *
    // 255 = 127.5 is cut to 127, where rounding would give 128.
    const unsigned char expected[] = {0, 127, 255, 51};  // 12 -> 0.2 * 255 = 51
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rgb[3 * i], expected[i]) << "pixel " << i;
        EXPECT_EQ(rgb[3 * i + 1], expected[i]);
        EXPECT_EQ(rgb[3 * i + 2], expected[i]);
    }
}

TEST(RenderGrey, ConstantImageIsBlack) {
    // The maximum equals the minimum, so there is no range to stretch and a plain division would
    // be by zero; black is expected whatever the value, also below zero.
    for (float v : {0.0f, 42.0f, -3.0f}) {
        const auto rgb = Grey(MakeFilled<float>(3, 2, v));
        for (unsigned char c : rgb) ASSERT_EQ(c, 0) << v;
    }
}

// ---- overlay ----

constexpr unsigned char kGrey = 100;

struct Canvas {
    std::size_t w, h;
    std::vector<unsigned char> rgb;
    Canvas(std::size_t w_, std::size_t h_) : w(w_), h(h_), rgb(w_ * h_ * 3, kGrey) {}
    // Looks at the red byte alone. This is enough for the labels tested with it, 1 and 2, whose
    // red is 255; a label colour with a red of 100 would pass as unpainted.
    bool Painted(std::size_t x, std::size_t y) const { return rgb[3 * (y * w + x)] != kGrey; }
    LabelColour At(std::size_t x, std::size_t y) const {
        const unsigned char* p = &rgb[3 * (y * w + x)];
        return {p[0], p[1], p[2]};
    }
};

Canvas Paint(const tesk::Image3d<unsigned short>& labels, bool onlyContours) {
    Canvas c(labels.GetWidth(), labels.GetHeight());
    PaintLabelOverlay(labels, 0, 0, int(c.w), int(c.h), onlyContours, c.rgb.data(), 3 * c.w);
    return c;
}

TEST(PaintLabelOverlay, FiveByFiveSquareShowsItsSixteenBorderPixelsInContourMode) {
    tesk::Image3d<unsigned short> labels(9, 9, 1);
    for (std::size_t y = 2; y < 7; ++y)
        for (std::size_t x = 2; x < 7; ++x) labels.SetVoxel(x, y, 0, 2);
    const Canvas c = Paint(labels, true);
    int painted = 0;
    for (std::size_t y = 0; y < 9; ++y)
        for (std::size_t x = 0; x < 9; ++x) {
            const bool border = labels.GetVoxel(x, y, 0) && (x == 2 || x == 6 || y == 2 || y == 6);
            EXPECT_EQ(c.Painted(x, y), border) << "(" << x << ", " << y << ")";
            if (border) {
                EXPECT_EQ(c.At(x, y), GetLabelColour(2));
            }
            painted += c.Painted(x, y);
        }
    // The square has 25 pixels, and its inner 3 x 3 pixels touch nothing but their own label,
    // which leaves 25 - 9 = 16.
    EXPECT_EQ(painted, 16);
}

TEST(PaintLabelOverlay, FilledModeColoursEveryLabelledPixelOpaque) {
    tesk::Image3d<unsigned short> labels(9, 9, 1);
    for (std::size_t y = 2; y < 7; ++y)
        for (std::size_t x = 2; x < 7; ++x) labels.SetVoxel(x, y, 0, 13);
    const Canvas c = Paint(labels, false);
    for (std::size_t y = 0; y < 9; ++y)
        for (std::size_t x = 0; x < 9; ++x)
            EXPECT_EQ(c.At(x, y), (labels.GetVoxel(x, y, 0) ? LabelColour{255, 0, 0}
                                                            : LabelColour{kGrey, kGrey, kGrey}));
}

struct BlendCase {
    const char* name;
    unsigned char colour, below;
    int alpha;
    unsigned char expected;
};

class Blend : public ::testing::TestWithParam<BlendCase> {};

// The rows follow (colour * alpha + below * (100 - alpha) + 50) / 100 in integers, where the added
// 50 does the rounding: "half_rounds_up" has 255 * 50 + 50 = 12800 and gives 128, not 127.
// "quarter" has 6375 + 7500 + 50 = 13925 and gives 139.
TEST_P(Blend, RoundsToTheNearestValue) {
    const BlendCase& c = GetParam();
    EXPECT_EQ(Velmora::BlendChannel(c.colour, c.below, c.alpha), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Blend,
                         ::testing::Values(BlendCase{"opaque", 255, 17, 100, 255},
                                           BlendCase{"invisible", 255, 17, 0, 17},
                                           BlendCase{"half_rounds_up", 255, 0, 50, 128},
                                           BlendCase{"quarter", 255, 100, 25, 139},
                                           BlendCase{"quarter_dark_colour", 0, 200, 25, 150}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PaintLabelOverlay, FillOpacityBlendsFilledRegionsButNotContours) {
    tesk::Image3d<unsigned short> labels(4, 4, 1);
    for (std::size_t y = 0; y < 3; ++y)
        for (std::size_t x = 0; x < 3; ++x) labels.SetVoxel(x, y, 0, 1);
    for (const bool contours : {false, true}) {
        std::vector<unsigned char> rgb(4 * 4 * 3, 100);
        // 12 is the row stride, 4 pixels of 3 bytes, and 25 the opacity in percent. Pixel (2, 2)
        // borders on the background, so contour mode draws it in full red, while filled mode
        // blends it.
        Velmora::PaintLabelOverlay(labels, 0, 0, 4, 4, contours, rgb.data(), 12, 25);
        // Label 1 is red: (255 * 25 + 100 * 75 + 50) / 100 = 139 and (100 * 75 + 50) / 100 = 75.
        const unsigned char* corner = rgb.data() + 3 * (2 * 4 + 2);  // pixel (2, 2), a contour
        if (contours) {
            EXPECT_EQ(corner[0], 255);
            EXPECT_EQ(corner[1], 0);
        } else {
            EXPECT_EQ(corner[0], 139);
            EXPECT_EQ(corner[1], 75);
            EXPECT_EQ(corner[2], 75);
        }
        EXPECT_EQ(rgb[3 * 15], 100);  // background pixel (3, 3)
    }
}

TEST(PaintLabelOverlay, IsolatedPixelIsShownInContourMode) {
    tesk::Image3d<unsigned short> labels(5, 5, 1);
    labels.SetVoxel(2, 2, 0, 7);
    const Canvas c = Paint(labels, true);
    // The neighbours hold 0, so a region of one pixel is its own contour and does not vanish from
    // the view.
    EXPECT_EQ(c.At(2, 2), GetLabelColour(7));
    EXPECT_TRUE(Velmora::IsContourPixel(labels, 2, 2));
}

TEST(PaintLabelOverlay, RegionTouchingTheEdgeHasNoContourAlongIt) {
    // Label 1 fills the left three columns; label 4 the rest of the top row.
    tesk::Image3d<unsigned short> labels(6, 5, 1);
    for (std::size_t y = 0; y < 5; ++y)
        for (std::size_t x = 0; x < 3; ++x) labels.SetVoxel(x, y, 0, 1);
    const Canvas c = Paint(labels, true);
    // Column 2 is the last labelled one and meets the background in column 3. Column 0 lies on the
    // image edge, and the missing neighbours beyond it do not count as a different label.
    for (std::size_t y = 0; y < 5; ++y) {
        EXPECT_FALSE(c.Painted(0, y)) << "left edge, row " << y;
        EXPECT_FALSE(c.Painted(1, y)) << "inside, row " << y;
        EXPECT_TRUE(c.Painted(2, y)) << "border with the background, row " << y;
    }
    // The whole image one label: nothing is a contour.
    const Canvas full = Paint(MakeFilled<unsigned short>(4, 3, 9), true);
    for (unsigned char v : full.rgb) ASSERT_EQ(v, kGrey);
}

// The obvious version of the contour rule, for comparison on random images.
bool NaiveContour(const tesk::Image3d<unsigned short>& labels, long x, long y) {
    const unsigned short L = labels.GetVoxel(x, y, 0);
    if (L == 0) return false;
    for (long dy = -1; dy <= 1; ++dy)
        for (long dx = -1; dx <= 1; ++dx) {
            const long nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= long(labels.GetWidth()) || ny >= long(labels.GetHeight()))
                continue;
            // Another label counts as much as background does, so two touching regions both get a
            // contour where they meet. The centre itself, dx = dy = 0, equals L and changes
            // nothing.
            if (labels.GetVoxel(nx, ny, 0) != L) return true;
        }
    return false;
}

TEST(PaintLabelOverlay, SubRectangleIntoStridedBufferMatchesTheNaiveRule) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        const std::size_t w = 1 + rng() % 12, h = 1 + rng() % 12;
        tesk::Image3d<unsigned short> labels(w, h, 1);
        for (unsigned short& v : labels)
            v = static_cast<unsigned short>(rng() % 4 == 0 ? 0 : rng() % 3 + 1);
        // A rectangle that may stick out of the image on any side.
        const int x0 = int(rng() % (w + 2)) - 1, y0 = int(rng() % (h + 2)) - 1;
        // x0 lies between -1 and w, and the width between 0 and w + 1, so the rectangle may also
        // be empty or lie wholly outside the image; then nothing may be painted.
        const int x1 = x0 + int(rng() % (w + 2)), y1 = y0 + int(rng() % (h + 2));
        const bool contours = trial % 2 == 0;
        // At least one pixel each way, so that an empty rectangle still has a buffer to pass and
        // to compare.
        const std::size_t bw = std::max(1, x1 - x0), bh = std::max(1, y1 - y0);
        const std::size_t stride = 3 * bw + 5;  // padded rows, as bitmaps have
        std::vector<unsigned char> buf(stride * bh, kGrey);
        const std::size_t xs = std::max(x0, 0), ys = std::max(y0, 0);
        std::vector<unsigned char> expected = buf;
        for (long y = long(ys); y < std::min<long>(y1, long(h)); ++y)
            for (long x = long(xs); x < std::min<long>(x1, long(w)); ++x) {
                const unsigned short L = labels.GetVoxel(x, y, 0);
                if (L == 0 || (contours && !NaiveContour(labels, x, y))) continue;
                const LabelColour col = GetLabelColour(L);
                // The buffer begins at (x0, y0) even when that corner is outside the image: with
                // x0 = -1, image column 0 lands at buffer pixel 1, which is byte 3 of its row.
                unsigned char* p = &expected[(y - y0) * stride + 3 * (x - x0)];
                p[0] = col.r, p[1] = col.g, p[2] = col.b;
            }
        PaintLabelOverlay(labels, x0, y0, x1, y1, contours, buf.data(), stride);
        ASSERT_EQ(buf, expected) << "trial " << trial;
        // Compared as sequences, so the contour pixels have to come row by row from the top, left
        // to right and once each; the order is part of the check.
        std::vector<std::array<int, 3>> visited, naive;
        Velmora::ForEachContourPixel(labels, x0, y0, x1, y1, [&](int x, int y, unsigned short L) {
            visited.push_back({x, y, L});
        });
        for (long y = long(ys); y < std::min<long>(y1, long(h)); ++y)
            for (long x = long(xs); x < std::min<long>(x1, long(w)); ++x)
                if (NaiveContour(labels, x, y))
                    naive.push_back({int(x), int(y), int(labels.GetVoxel(x, y, 0))});
        ASSERT_EQ(visited, naive) << "trial " << trial;
    }
}

// ---- the whole image ----

TEST(RenderOverlayImage, GreyWithTheOverlayForEachViewFlag) {
    tesk::Image3d<float> image(6, 4, 1);
    for (std::size_t i = 0; i < image.GetImageSize(); ++i) image.SetVoxel(i, float(i));
    image.SetResolution({672.0f, 672.0f, 1.0f, true});
    // Columns 1 to 4 are labelled over the full height, so just columns 1 and 4 have the
    // background as a neighbour. Label 3 has the palette's green, the same as the constant below.
    tesk::Image3d<unsigned short> labels(6, 4, 1);
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 1; x < 5; ++x) labels.SetVoxel(x, y, 0, 3);

    std::vector<unsigned char> grey(6 * 4 * 3);
    RenderGrey(image, grey.data());
    const auto greyAt = [&](std::size_t i) {
        return RGB{grey[3 * i], grey[3 * i + 1], grey[3 * i + 2]};
    };
    const RGB green{0, 255, 0};

    // The third argument asks for the plain image, and the labels are then ignored although they
    // are passed; the fourth chooses contours over filled regions. A null label pointer gives the
    // plain image as well, even with the third argument off.
    const auto raw = Velmora::RenderOverlayImage(image, &labels, true, false);
    const auto none = Velmora::RenderOverlayImage(image, nullptr, false, false);
    const auto filled = Velmora::RenderOverlayImage(image, &labels, false, false);
    const auto contours = Velmora::RenderOverlayImage(image, &labels, false, true);
    EXPECT_EQ(filled.GetSize(), image.GetSize());
    // The export carries the image's scale, in the ImageJ form other programs read.
    EXPECT_EQ(filled.GetResolution(), image.GetResolution());
    if (image.GetResolution().defined) {
        EXPECT_EQ(filled.GetDescription().at("ImageDescription"), "ImageJ=1.11a\nunit=micron\n");
    }
    for (std::size_t i = 0; i < image.GetImageSize(); ++i) {
        const auto p = image.GetPos(i);
        const bool labelled = labels.GetVoxel(i) != 0;
        const bool contour = labelled && (p.x == 1 || p.x == 4);  // top and bottom are edges
        EXPECT_EQ(raw.GetVoxel(i), greyAt(i));
        EXPECT_EQ(none.GetVoxel(i), greyAt(i));
        EXPECT_EQ(filled.GetVoxel(i), labelled ? green : greyAt(i)) << i;
        EXPECT_EQ(contours.GetVoxel(i), contour ? green : greyAt(i)) << i;
    }
}

}  // namespace
