// The canvas display: grey rendering, label overlay painted into a memory DC, palette, zoom
// arithmetic, wheel and the visible-part geometry.
#include <cstring>

#include "data/overlay.h"
#include "gui_support.h"

namespace {

using namespace Velmora;
using guitest::AddPosition;
using guitest::FrameTest;
using guitest::Pump;
using guitest::PumpUntil;
using guitest::RenderWholeImage;

struct Colour {
    int r, g, b;
    friend bool operator==(const Colour&, const Colour&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Colour& c) {
        return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
    }
};

Colour At(const wxImage& image, int x, int y) {
    return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

Colour Of(const Rgb& c) { return {c.red, c.green, c.blue}; }

class CanvasTest : public FrameTest {
  protected:
    // Shows an image of w x h, every value `value`, as the only position.
    void ShowFlat(std::size_t w, std::size_t h, float value = 0.0f) {
        tesk::Image3d<float> image(w, h, 1);
        for (float& v : image) v = value;
        AddPosition(*frame, std::move(image), "/tmp/flat.tif");
        frame->ShowPosition(0);
    }
    tesk::Image3d<unsigned short>& Labels() { return frame->labels[0]; }
    // Fills the square [x0, x0 + n) x [y0, y0 + n) of the current labels with `label`, rebinding
    // so the canvas sees it.
    void Square(int x0, int y0, int n, unsigned short label) {
        for (int y = y0; y < y0 + n; ++y)
            for (int x = x0; x < x0 + n; ++x) Labels().SetVoxel(x, y, 0, label);
    }
    int CountColour(const wxImage& image, Colour c) {
        int n = 0;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x) n += At(image, x, y) == c;
        return n;
    }
};

TEST_F(CanvasTest, GreyStretchesMinimumToMaximum) {
    tesk::Image3d<float> image(3, 1, 1);
    image.SetVoxel(0, 0, 0, 10.0f);
    image.SetVoxel(1, 0, 0, 15.0f);
    image.SetVoxel(2, 0, 0, 20.0f);
    AddPosition(*frame, std::move(image), "/tmp/a.tif");
    frame->ShowPosition(0);
    const wxImage shown = RenderWholeImage(*frame);
    EXPECT_EQ(At(shown, 0, 0), (Colour{0, 0, 0}));
    EXPECT_EQ(At(shown, 1, 0), (Colour{127, 127, 127}));
    EXPECT_EQ(At(shown, 2, 0), (Colour{255, 255, 255}));
}

TEST_F(CanvasTest, ConstantImageIsBlack) {
    ShowFlat(4, 3, 42.0f);
    const wxImage shown = RenderWholeImage(*frame);
    EXPECT_EQ(CountColour(shown, {0, 0, 0}), 12);
}

TEST_F(CanvasTest, ContoursColourTheBorderOfASquare) {
    ShowFlat(9, 9);
    Square(2, 2, 5, 1);
    const Colour red{255, 0, 0};
    wxImage shown = RenderWholeImage(*frame);
    EXPECT_EQ(CountColour(shown, red), 16);
    for (int y = 3; y <= 5; ++y)
        for (int x = 3; x <= 5; ++x) EXPECT_EQ(At(shown, x, y), (Colour{0, 0, 0})) << x << "," << y;
    EXPECT_EQ(At(shown, 2, 2), red);
    EXPECT_EQ(At(shown, 6, 4), red);

    frame->onlyContours = false;
    shown = RenderWholeImage(*frame);
    EXPECT_EQ(CountColour(shown, red), 25);

    frame->onlyRawImageData = true;
    shown = RenderWholeImage(*frame);
    EXPECT_EQ(CountColour(shown, red), 0);
}

TEST_F(CanvasTest, RegionAtTheEdgeHasNoContourAlongIt) {
    ShowFlat(6, 6);
    Square(0, 0, 3, 2);             // touches the top and left edges
    Labels().SetVoxel(5, 5, 0, 3);  // an isolated pixel in the corner
    const wxImage shown = RenderWholeImage(*frame);
    const Colour yellow = Of(frame->GetLabelColour(2));
    // Contour pixels: the right column and bottom row of the square (5 pixels).
    EXPECT_EQ(CountColour(shown, yellow), 5);
    EXPECT_EQ(At(shown, 0, 0), (Colour{0, 0, 0}));
    EXPECT_EQ(At(shown, 2, 0), yellow);
    EXPECT_EQ(At(shown, 5, 5), Of(frame->GetLabelColour(3)));
}

TEST_F(CanvasTest, PaletteWrapsAfterTwelveLabels) {
    EXPECT_EQ(Of(frame->GetLabelColour(0)), (Colour{0, 0, 0}));
    EXPECT_EQ(Of(frame->GetLabelColour(1)), (Colour{255, 0, 0}));
    EXPECT_EQ(Of(frame->GetLabelColour(12)), (Colour{128, 0, 255}));
    EXPECT_EQ(Of(frame->GetLabelColour(13)), Of(frame->GetLabelColour(1)));
    EXPECT_EQ(Of(frame->GetLabelColour(65535)), Of(frame->GetLabelColour((65535 - 1) % 12 + 1)));

    ShowFlat(3, 1);
    Labels().SetVoxel(0, 0, 0, 13);
    Labels().SetVoxel(2, 0, 0, 12);
    const wxImage shown = RenderWholeImage(*frame);
    EXPECT_EQ(At(shown, 0, 0), (Colour{255, 0, 0}));
    EXPECT_EQ(At(shown, 2, 0), (Colour{128, 0, 255}));
}

TEST_F(CanvasTest, ShrunkContoursAreDrawnAsPoints) {
    ShowFlat(40, 40);
    Square(10, 10, 20, 1);
    const Colour red{255, 0, 0};
    // At half scale the bitmap alone would lose most one-pixel contours; the points keep a
    // closed outline: every device row and column crossing the square shows red.
    const wxImage shown = RenderWholeImage(*frame, 0.5);
    ASSERT_EQ(shown.GetWidth(), 20);
    for (int d = 6; d <= 13; ++d) {
        EXPECT_EQ(At(shown, 5, d), red) << "left edge, row " << d;
        EXPECT_EQ(At(shown, 14, d), red) << "right edge, row " << d;
    }
    EXPECT_EQ(At(shown, 10, 10), (Colour{0, 0, 0}));
}

// Label numbers: white text with a black shadow around the centroid.
TEST_F(CanvasTest, LabelNumbersSitAtTheCentroid) {
    ShowFlat(120, 60, 7.0f);  // black
    Square(60, 10, 40, 5);    // centroid (79, 29)
    frame->labelNumbers = true;
    const wxImage shown = RenderWholeImage(*frame);
    int white = 0, whiteAway = 0;
    for (int y = 0; y < shown.GetHeight(); ++y)
        for (int x = 0; x < shown.GetWidth(); ++x) {
            if (At(shown, x, y) != (Colour{255, 255, 255})) continue;
            ++white;
            if (std::abs(x - 79) > 12 || std::abs(y - 29) > 12) ++whiteAway;
        }
    EXPECT_GT(white, 5);
    EXPECT_EQ(whiteAway, 0);
}

// "Only raw image data" hides the label numbers as well: the image alone, pixel for pixel.
TEST_F(CanvasTest, RawImageDataShowsNoLabelNumbers) {
    ShowFlat(120, 60, 7.0f);
    Square(60, 10, 40, 5);
    frame->onlyRawImageData = true;
    const wxImage raw = RenderWholeImage(*frame);
    frame->labelNumbers = true;
    const wxImage rawWithNumbers = RenderWholeImage(*frame);
    EXPECT_EQ(CountColour(rawWithNumbers, {255, 255, 255}), 0);
    ASSERT_EQ(raw.GetWidth(), rawWithNumbers.GetWidth());
    EXPECT_EQ(0, std::memcmp(raw.GetData(), rawWithNumbers.GetData(),
                             static_cast<std::size_t>(raw.GetWidth()) * raw.GetHeight() * 3));
}

TEST_F(CanvasTest, ZoomLevelsAndTheirScales) {
    ShowFlat(100, 100);
    frame->SetZoomLevel(2);
    EXPECT_EQ(frame->zoomScale, 1.2f * 1.2f);
    frame->SetZoomLevel(1);
    EXPECT_EQ(frame->zoomScale, 1.2f);
    frame->SetZoomLevel(99);
    EXPECT_EQ(frame->zoomLevel, 13);
    EXPECT_EQ(frame->zoomScale, std::pow(1.2f, 13.0f));
    // (The toolkit reports at least the client size, so check where the image is larger.)
    const int side = static_cast<int>(100.0f * frame->zoomScale);
    EXPECT_EQ(side, 1069);
    EXPECT_EQ(frame->canvas->GetVirtualSize(), wxSize(side, side));
    frame->SetZoomLevel(-99);
    EXPECT_EQ(frame->zoomLevel, -13);
    EXPECT_NEAR(frame->zoomScale, 0.0935, 0.0005);
    frame->SetZoomLevel(0);
    EXPECT_EQ(frame->zoomScale, 1.0f);
}

// A wheel event as the toolkit delivers it to the canvas.
void Wheel(wxWindow* canvas, int rotation, wxMouseWheelAxis axis = wxMOUSE_WHEEL_VERTICAL) {
    wxMouseEvent event(wxEVT_MOUSEWHEEL);
    event.SetEventObject(canvas);
    event.m_wheelRotation = rotation;
    event.m_wheelDelta = 120;
    event.m_linesPerAction = 3;
    event.m_wheelAxis = axis;
    canvas->ProcessWindowEvent(event);
}

TEST_F(CanvasTest, WheelStepsOneLevelPerEvent) {
    ShowFlat(3000, 3000);
    Wheel(frame->canvas, 360);
    EXPECT_EQ(frame->zoomLevel, 1);
    Wheel(frame->canvas, -120);
    Wheel(frame->canvas, -120);
    EXPECT_EQ(frame->zoomLevel, -1);
    Wheel(frame->canvas, 120, wxMOUSE_WHEEL_HORIZONTAL);
    EXPECT_EQ(frame->zoomLevel, -1);
    frame->SetZoomLevel(13);
    Wheel(frame->canvas, 120);
    EXPECT_EQ(frame->zoomLevel, 13);
    EXPECT_EQ(frame->zoomScale, std::pow(1.2f, 13.0f));
}

TEST_F(CanvasTest, WheelWithoutPositionsDoesNothing) {
    Wheel(frame->canvas, 120);
    EXPECT_EQ(frame->zoomLevel, 0);
}

// Moves the real pointer to client point `p` of the canvas and waits until the toolkit sees it.
bool PointerTo(wxWindow* canvas, wxPoint p) {
    wxUIActionSimulator sim;
    const wxPoint screen = canvas->ClientToScreen(p);
    sim.MouseMove(screen);
    return PumpUntil([&] { return wxGetMousePosition() == screen; });
}

TEST_F(CanvasTest, ZoomKeepsThePointUnderThePointer) {
    ShowFlat(4000, 4000);
    Pump();
    ASSERT_TRUE(PointerTo(frame->canvas, wxPoint(100, 50)));
    frame->SetZoomLevel(1);
    EXPECT_EQ(frame->canvas->GetViewStart(), wxPoint(20, 10));
}

TEST_F(CanvasTest, ZoomWithThePointerOutsideKeepsTheCentre) {
    ShowFlat(4000, 4000);
    Pump();
    const wxRect r = frame->canvas->GetScreenRect();
    wxUIActionSimulator sim;
    const wxPoint outside(r.GetRight() + 200, r.GetBottom() + 100);
    sim.MouseMove(outside);
    ASSERT_TRUE(PumpUntil([&] { return wxGetMousePosition() == outside; }));
    frame->canvas->Scroll(300, 200);
    const wxSize client = frame->canvas->GetClientSize();
    const int mx = client.x / 2, my = client.y / 2;
    Wheel(frame->canvas, 120);  // the wheel zooms and must not scroll as well
    const int ix = static_cast<int>(std::ceil(static_cast<float>(300 + mx)));
    const int iy = static_cast<int>(std::ceil(static_cast<float>(200 + my)));
    EXPECT_EQ(frame->canvas->GetViewStart(),
              wxPoint(static_cast<int>(static_cast<float>(ix) * 1.2f - mx),
                      static_cast<int>(static_cast<float>(iy) * 1.2f - my)));
}

TEST_F(CanvasTest, UnboundCanvasPaintsBackgroundOnly) {
    EXPECT_EQ(frame->canvas->GetImage(), nullptr);
    wxBitmap bitmap(10, 10, 24);
    {
        wxMemoryDC dc(bitmap);
        frame->canvas->OnDraw(dc);
    }
    const wxImage shown = bitmap.ConvertToImage();
    EXPECT_EQ(At(shown, 0, 0), (Colour{150, 150, 150}));
    EXPECT_EQ(At(shown, 9, 9), (Colour{150, 150, 150}));
}

// The visible-part mode takes only what the window shows, from the scrolled origin.
TEST_F(CanvasTest, VisiblePartStartsAtTheViewStart) {
    tesk::Image3d<float> image(1000, 1000, 1);
    for (std::size_t y = 0; y < 1000; ++y)
        for (std::size_t x = 0; x < 1000; ++x) image.SetVoxel(x, y, 0, x < 400 ? 0.0f : 255.0f);
    AddPosition(*frame, std::move(image), "/tmp/a.tif");
    frame->ShowPosition(0);
    Labels().SetVoxel(405, 300, 0, 1);
    frame->onlyContours = false;
    Pump();
    frame->canvas->Scroll(398, 299);
    const wxSize client = frame->canvas->GetClientSize();
    wxBitmap bitmap(client.x, client.y, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(wxColour(150, 150, 150)));
        dc.Clear();
        // A scrolled paint DC has its origin moved by the view start.
        dc.SetDeviceOrigin(-398, -299);
        frame->canvas->Render(dc, false);
    }
    const wxImage shown = bitmap.ConvertToImage();
    EXPECT_EQ(At(shown, 0, 0), (Colour{0, 0, 0}));
    EXPECT_EQ(At(shown, 1, 5), (Colour{0, 0, 0}));
    EXPECT_EQ(At(shown, 2, 5), (Colour{255, 255, 255}));
    EXPECT_EQ(At(shown, 7, 1), (Colour{255, 0, 0}));
}

}  // namespace
