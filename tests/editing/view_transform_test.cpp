// The client <-> image mapping of the canvas at every zoom level the frame offers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "editing/view_transform.h"

namespace Velmora {
namespace {

// The frame's scale for a zoom level: 1.2 squared at level 2, the single-precision power else.
float ScaleOfLevel(int level) {
    return level == 2 ? 1.2f * 1.2f : std::pow(1.2f, static_cast<float>(level));
}

class EveryZoomLevel : public ::testing::TestWithParam<int> {};

// Client -> image -> client: every image pixel has a first client pixel on it (at scales below 1
// several image pixels share one, and that client pixel shows the first of them), and the
// client pixel just before it lies on an earlier pixel.
TEST_P(EveryZoomLevel, ClientOfIsTheFirstClientPixelOnTheImagePixel) {
    for (const int viewStart : {0, 1, 37, 5000}) {
        const ViewTransform view{viewStart, viewStart / 2, ScaleOfLevel(GetParam())};
        const PixelPoint first = view.PixelAt(0, 0);
        for (int x = first.x + 1; x < first.x + 600; ++x) {
            const PixelPoint c = view.ClientOf(x, x);
            const PixelPoint on = view.PixelAt(c.x, c.y);
            const PixelPoint before = view.PixelAt(c.x - 1, c.y - 1);
            ASSERT_GE(on.x, x) << "x " << x;
            ASSERT_GE(on.y, x) << "y " << x;
            ASSERT_LT(before.x, x) << "x " << x;
            ASSERT_LT(before.y, x) << "y " << x;
            if (view.scale >= 1.0f) {
                ASSERT_EQ(on, (PixelPoint{x, x}));
            }
        }
    }
}

// Image -> client -> image over the client area: every client pixel maps to an image pixel
// whose first client pixel is not after it, and the mapping never goes backwards.
TEST_P(EveryZoomLevel, PixelAtIsMonotoneAndMatchesToImage) {
    const ViewTransform view{123, 45, ScaleOfLevel(GetParam())};
    PixelPoint previous = view.PixelAt(-1, -1);
    for (int e = 0; e < 1500; ++e) {
        const PixelPoint p = view.PixelAt(e, e);
        const ImagePoint f = view.ToImage(e, e);
        ASSERT_EQ(p.x, static_cast<int>(f.x));
        ASSERT_EQ(p.y, static_cast<int>(f.y));
        ASSERT_GE(p.x, previous.x);
        ASSERT_LE(view.ClientOf(p.x, p.y).x, e);
        previous = p;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, EveryZoomLevel, ::testing::Range(-13, 14),
                         [](const ::testing::TestParamInfo<int>& info) {
                             const int level = info.param;
                             return (level < 0 ? "minus_" : "plus_") +
                                    std::to_string(std::abs(level));
                         });

TEST(ViewTransform, ToImageDividesTheScrolledPositionByTheScale) {
    const ViewTransform view{30, 10, 2.0f};
    const ImagePoint f = view.ToImage(5, 7);
    EXPECT_EQ(f.x, 17.5f);
    EXPECT_EQ(f.y, 8.5f);
    // Truncation toward zero: just left of the image still reads column 0.
    const ViewTransform origin{0, 0, 4.0f};
    EXPECT_EQ(origin.PixelAt(-3, -1), (PixelPoint{0, 0}));
    EXPECT_EQ(origin.PixelAt(-4, 3), (PixelPoint{-1, 0}));
}

TEST(ViewTransform, LiesInImageExcludesTheFarEdges) {
    EXPECT_TRUE(LiesInImage({0.0f, 0.0f}, 4, 3));
    EXPECT_TRUE(LiesInImage({3.99f, 2.5f}, 4, 3));
    EXPECT_FALSE(LiesInImage({4.0f, 1.0f}, 4, 3));
    EXPECT_FALSE(LiesInImage({1.0f, 3.0f}, 4, 3));
    EXPECT_FALSE(LiesInImage({-0.01f, 1.0f}, 4, 3));
}

TEST(ViewStartAfterZoom, KeepsThePixelUnderTheMouse) {
    // At scale 1 with the view at the origin and the mouse at (100, 50), one step in.
    EXPECT_EQ(ViewStartAfterZoom({0, 0, 1.0f}, 100, 50, 1.2f), (PixelPoint{20, 10}));
    // Zooming out near the origin clamps to it instead of scrolling before the image.
    EXPECT_EQ(ViewStartAfterZoom({10, 10, 1.2f}, 100, 50, 1.0f), (PixelPoint{0, 0}));
    // Through the levels and back, the pixel under the mouse stays under it.
    ViewTransform view{500, 300, 1.0f};
    for (int level = 1; level <= 13; ++level) {
        const PixelPoint before = view.PixelAt(200, 100);
        const float scale = ScaleOfLevel(level);
        const PixelPoint start = ViewStartAfterZoom(view, 200, 100, scale);
        view = {start.x, start.y, scale};
        const PixelPoint after = view.PixelAt(200, 100);
        EXPECT_NEAR(after.x, before.x, 1) << "level " << level;
        EXPECT_NEAR(after.y, before.y, 1) << "level " << level;
    }
}

}  // namespace
}  // namespace Velmora
