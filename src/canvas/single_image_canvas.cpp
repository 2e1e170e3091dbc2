// Display of the current position: binding, the grey display image, painting, zoom geometry
// and key forwarding. Mouse editing lives in canvas_mouse.cpp.
#include "canvas/single_image_canvas.h"

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/overlay.h"

namespace Velmora {

namespace {

// The colour of the brush outline and of the contour being drawn: label 0 has no region colour.
wxColour DrawingColour(unsigned short label) {
    if (label == 0) return wxColour("white");
    const LabelColour c = GetLabelColour(label);
    return wxColour(c.r, c.g, c.b);
}

}  // namespace

SingleImageCanvas::SingleImageCanvas(wxWindow* parent, CanvasHost* canvasHost)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxHSCROLL | wxVSCROLL | wxSUNKEN_BORDER),
      host(canvasHost) {
    // One scroll unit equals one screen pixel, so the values of GetViewStart and Scroll can be
    // used as pixel offsets everywhere below. Another rate would need a conversion in
    // GetViewTransform, ZoomChanged and Render.
    SetScrollRate(1, 1);
    // The arrow, page and home keys belong to the frame's key table, not to the scroll helper.
    DisableKeyboardScrolling();
    Bind(wxEVT_ERASE_BACKGROUND, &SingleImageCanvas::OnEraseBackground, this);
    Bind(wxEVT_MOTION, &SingleImageCanvas::OnMouse, this);
    Bind(wxEVT_LEAVE_WINDOW, &SingleImageCanvas::OnMouse, this);
    Bind(wxEVT_LEFT_DOWN, &SingleImageCanvas::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &SingleImageCanvas::OnMouse, this);
    Bind(wxEVT_RIGHT_DOWN, &SingleImageCanvas::OnMouse, this);
    Bind(wxEVT_RIGHT_UP, &SingleImageCanvas::OnMouse, this);
    Bind(wxEVT_MOUSEWHEEL, &SingleImageCanvas::OnMouseWheel, this);
    Bind(wxEVT_SET_FOCUS, &SingleImageCanvas::OnSetFocus, this);
    Bind(wxEVT_CHAR, &SingleImageCanvas::OnKey, this);
}

// The display image is the only object deleted here; image, label image and host are borrowed
// pointers.
SingleImageCanvas::~SingleImageCanvas() { delete displayImage; }

// Keeps the pointer and converts its values once, so later changes to the pixels show only after
// another call. Clearing displayImage before the early return matters: a null or empty image then
// leaves no dangling pointer for the destructor, and OnDraw takes its empty path.
void SingleImageCanvas::SetImage(const tesk::Image3d<float>* newImage) {
    delete displayImage;
    displayImage = nullptr;
    image = newImage;
    if (!image || image->IsEmpty()) return;
    const int w = static_cast<int>(image->GetWidth());
    const int h = static_cast<int>(image->GetHeight());
    // The false skips zeroing the buffer, so RenderGrey has to fill every pixel.
    displayImage = new wxImage(w, h, false);
    RenderGrey(*image, displayImage->GetData());
}

void SingleImageCanvas::SetLabels(tesk::Image3d<unsigned short>* labels) { labelImage = labels; }

// Deliberately empty: OnDraw clears the background itself, and erasing beforehand would only add
// flicker.
void SingleImageCanvas::OnEraseBackground(wxEraseEvent&) {}

void SingleImageCanvas::OnSetFocus(wxFocusEvent& event) {
    // The frame cannot hold the focus on GTK; the canvas keeps it and forwards keys (OnKey).
    event.Skip();
}

void SingleImageCanvas::OnKey(wxKeyEvent& event) { host->OnChar(event); }

void SingleImageCanvas::OnMouseWheel(wxMouseEvent& event) { host->OnMouseWheel(event); }

ViewTransform SingleImageCanvas::GetViewTransform() const {
    ViewTransform view;
    GetViewStart(&view.viewX, &view.viewY);
    view.scale = host->GetCanvasState().zoomScale;
    return view;
}

// Asks for the current mouse position instead of using an event, because repaints and zoom changes
// have none. The result can be negative or beyond the client area, so callers check it.
wxPoint SingleImageCanvas::PointerPosition() const { return ScreenToClient(wxGetMousePosition()); }

// Call this after the host has taken over the new zoom: the new scale is read from the host, and
// only the old one is passed in. The pointer is the anchor of the zoom, or the middle of the
// window when the pointer is outside it.
void SingleImageCanvas::ZoomChanged(float oldScale) {
    if (!image) return;
    const wxPoint mouse = PointerPosition();
    int mx = mouse.x, my = mouse.y;
    int cw = 0, ch = 0;
    GetClientSize(&cw, &ch);
    if (mx < 0 || my < 0 || mx >= cw || my >= ch) {
        mx = cw / 2;
        my = ch / 2;
    }
    ViewTransform before = GetViewTransform();
    // GetViewTransform pairs the still unchanged scroll position with the new scale; putting the
    // old scale back makes the transform describe the view as it was before the zoom.
    before.scale = oldScale;
    const float scale = host->GetCanvasState().zoomScale;
    // The virtual size has to grow before Scroll is called, since scrolling is limited to the
    // current virtual size and a start further out would be cut off.
    SetVirtualSize(static_cast<int>(static_cast<float>(image->GetWidth()) * scale),
                   static_cast<int>(static_cast<float>(image->GetHeight()) * scale));
    // Never -1: the toolkit reads it as "keep this coordinate".
    const PixelPoint start = ViewStartAfterZoom(before, mx, my, scale);
    Scroll(start.x, start.y);
}

// The device context arrives already shifted by the scroll position. With the user scale set,
// everything is drawn in image coordinates, and Render must hand the same scale back for the brush
// outline that follows it.
void SingleImageCanvas::OnDraw(wxDC& dc) {
    const CanvasState state = host->GetCanvasState();
    const float scale = state.zoomScale;
    dc.SetUserScale(scale, scale);
    dc.SetBackground(wxBrush(wxColour(150, 150, 150)));
    dc.Clear();
    if (!displayImage) {
        // The empty store shows its empty status texts, also after a loading found nothing.
        host->UpdateStatusBar();
        return;
    }
    Render(dc, false);
    host->UpdateStatusBar();

    const wxPoint mouse = PointerPosition();
    int cw = 0, ch = 0;
    GetClientSize(&cw, &ch);
    if (mouse.x < 0 || mouse.y < 0 || mouse.x >= cw || mouse.y >= ch) return;
    const PixelPoint p = GetViewTransform().PixelAt(mouse.x, mouse.y);
    dc.SetPen(wxPen(DrawingColour(state.currentLabel), 1, wxPENSTYLE_SOLID));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    // Centre and radius are in image pixels and grow with the zoom: a radius of 10 at scale 2
    // covers 20 screen pixels. In contour mode a circle of radius 1 marks the pixel instead.
    dc.DrawCircle(p.x, p.y, state.contourMode ? 1 : state.brushRadius);
}

void SingleImageCanvas::DrawEnlarged(wxDC& dc, const wxRect& area,
                                     const tesk::Image3d<unsigned short>* labels,
                                     bool onlyContours, int fillOpacityPercent) {
    // Only the visible part (plus a margin) is copied, overlaid and converted per repaint; the
    // user scale of `dc` enlarges it in one call.
    wxImage part(area.width, area.height, false);
    unsigned char* dst = part.GetData();
    const unsigned char* src = displayImage->GetData();
    const std::size_t bw = static_cast<std::size_t>(displayImage->GetWidth());
    const std::size_t rowBytes = static_cast<std::size_t>(area.width) * 3;
    // Copies row by row with 3 bytes per pixel and no bounds check, so the area must lie inside
    // the display image. With an image 100 wide and an area starting at (5, 2), the first row is
    // read from byte (2 * 100 + 5) * 3 = 615.
    for (int r = 0; r < area.height; ++r)
        std::memcpy(dst + r * rowBytes, src + ((area.y + r) * bw + area.x) * 3, rowBytes);
    // GetRight and GetBottom are inclusive, so adding 1 gives the exclusive end: x = 5 and width
    // 10 give right 14 and end 15.
    if (labels)
        PaintLabelOverlay(*labels, area.x, area.y, area.GetRight() + 1, area.GetBottom() + 1,
                          onlyContours, dst, rowBytes, fillOpacityPercent);
    dc.DrawBitmap(wxBitmap(part, 24), area.x, area.y, false);
}

void SingleImageCanvas::DrawShrunk(wxDC& dc, const wxRect& area, double sx, double sy,
                                   const tesk::Image3d<unsigned short>* labels,
                                   bool onlyContours, int fillOpacityPercent) {
    // Below one screen pixel per image pixel the picture is built at screen resolution: each
    // screen pixel shows the image pixel it starts in (filled labels included), and every
    // contour pixel then marks the screen pixel it falls on, so one-pixel contours stay
    // visible. Building it here instead of shrinking the full-size part keeps a repaint of a
    // large image fast.
    const int dx0 = static_cast<int>(std::floor(area.x * sx));
    const int dy0 = static_cast<int>(std::floor(area.y * sy));
    const int dx1 = static_cast<int>(std::ceil((area.GetRight() + 1) * sx));
    const int dy1 = static_cast<int>(std::ceil((area.GetBottom() + 1) * sy));
    const int dw = dx1 - dx0, dh = dy1 - dy0;
    if (dw <= 0 || dh <= 0) return;

    // The source column of each screen pixel is worked out once and reused for all rows. In the
    // example above the columns are 2, 4 and 6; the first lies just left of the area but still
    // inside the image, because area.x is not negative. The upper limit protects against rounding
    // in the division.
    std::vector<int> column(static_cast<std::size_t>(dw));
    for (int u = 0; u < dw; ++u)
        column[u] = std::min(area.GetRight(), static_cast<int>((dx0 + u) / sx));
    wxImage part(dw, dh, false);
    unsigned char* dst = part.GetData();
    const unsigned char* src = displayImage->GetData();
    const std::size_t bw = static_cast<std::size_t>(displayImage->GetWidth());
    for (int v = 0; v < dh; ++v) {
        const std::size_t y =
            static_cast<std::size_t>(std::min(area.GetBottom(), static_cast<int>((dy0 + v) / sy)));
        // Image and label row are addressed by the same y and column, which relies on Render
        // passing labels only when their size equals the image's.
        const unsigned char* row = src + y * bw * 3;
        const unsigned short* labelRow =
            labels ? labels->begin() + y * labels->GetWidth() : nullptr;
        unsigned char* out = dst + static_cast<std::size_t>(v) * dw * 3;
        for (int u = 0; u < dw; ++u, out += 3) {
            const unsigned char* p = row + static_cast<std::size_t>(column[u]) * 3;
            out[0] = p[0], out[1] = p[1], out[2] = p[2];
            if (labelRow && !onlyContours && labelRow[column[u]] != 0) {
                const LabelColour c = Velmora::GetLabelColour(labelRow[column[u]]);
                out[0] = BlendChannel(c.r, out[0], fillOpacityPercent);
                out[1] = BlendChannel(c.g, out[1], fillOpacityPercent);
                out[2] = BlendChannel(c.b, out[2], fillOpacityPercent);
            }
        }
    }
    // Runs after the grey pixels are complete, because it overwrites them. At scale 0.25 the image
    // columns 8 to 11 fall on one screen column, and the contour pixel visited last decides its
    // colour. Contours are written opaque; the fill opacity does not apply to them.
    if (labels && onlyContours) {
        ForEachContourPixel(*labels, area.x, area.y, area.GetRight() + 1, area.GetBottom() + 1,
                            [&](int x, int y, unsigned short label) {
                                const int u = static_cast<int>(x * sx) - dx0;
                                const int v = static_cast<int>(y * sy) - dy0;
                                if (u < 0 || v < 0 || u >= dw || v >= dh) return;
                                const LabelColour c = Velmora::GetLabelColour(label);
                                unsigned char* out =
                                    dst + (static_cast<std::size_t>(v) * dw + u) * 3;
                                out[0] = c.r, out[1] = c.g, out[2] = c.b;
                            });
    }
    // The picture is already at screen resolution and dx0, dy0 are screen units, so it is drawn at
    // scale 1. The previous scale is restored because the caller goes on drawing in image
    // coordinates.
    dc.SetUserScale(1.0, 1.0);
    dc.DrawBitmap(wxBitmap(part, 24), dx0, dy0, false);
    dc.SetUserScale(sx, sy);
}

// Takes the scale from the device context, not from the host. With wholeImage the scroll position
// and window size are replaced by (0, 0) and the image size, which covers the whole image as long
// as the scale is not above 1.
void SingleImageCanvas::Render(wxDC& dc, bool wholeImage) {
    if (!image || !displayImage) return;
    double sx = 1.0, sy = 1.0;
    dc.GetUserScale(&sx, &sy);

    int vx = 0, vy = 0, cw = 0, ch = 0;
    if (wholeImage) {
        cw = static_cast<int>(image->GetWidth());
        ch = static_cast<int>(image->GetHeight());
    } else {
        GetViewStart(&vx, &vy);
        GetClientSize(&cw, &ch);
    }
    const int bw = displayImage->GetWidth(), bh = displayImage->GetHeight();
    // Converts the visible window to image pixels. Scroll 105 at scale 2 gives fx = 52.5 and x0 =
    // 52; a window 200 wide spans 100 image pixels, up to 152.5. The margin of 2 makes up for the
    // truncation, so columns 52 to 153 are drawn, unless the image ends earlier.
    const double fx = vx / sx, fy = vy / sy;
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const int w = std::min(static_cast<int>(cw / sx), static_cast<int>(bw - fx));
    const int h = std::min(static_cast<int>(ch / sy), static_cast<int>(bh - fy));
    const int subW = std::min(bw - x0, w + 2), subH = std::min(bh - y0, h + 2);

    const tesk::Image3d<unsigned short>* labels = labelImage;
    // Labels of another size are left out entirely, since the drawing methods use one set of
    // coordinates for both images.
    const bool labelsUsable = labels && labels->GetWidth() == image->GetWidth() &&
                              labels->GetHeight() == image->GetHeight();
    const CanvasState state = host->GetCanvasState();
    const bool overlay = !state.onlyRawImageData && labelsUsable;

    // Skips the bitmap when the view starts beyond the image, where the size would be zero or
    // negative.
    if (subW > 0 && subH > 0 && x0 >= 0 && y0 >= 0) {
        // Enlarged pixels stay sharp squares instead of being smoothed.
        if (wxGraphicsContext* gc = dc.GetGraphicsContext())
            gc->SetInterpolationQuality(wxINTERPOLATION_NONE);
        const wxRect area(x0, y0, subW, subH);
        if (sx >= 1.0)
            DrawEnlarged(dc, area, overlay ? labels : nullptr, state.onlyContours,
                         state.fillOpacityPercent);
        else
            DrawShrunk(dc, area, sx, sy, overlay ? labels : nullptr, state.onlyContours,
                       state.fillOpacityPercent);
    }

    // A static empty list lets the reference bind without copying the host's points on each
    // repaint.
    static const std::vector<std::uint64_t> noPoints;
    const std::vector<std::uint64_t>& points = state.contourPoints ? *state.contourPoints : noPoints;
    if (state.contourMode && !points.empty()) {
        dc.SetPen(wxPen(DrawingColour(state.currentLabel), 1, wxPENSTYLE_SOLID));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        auto position = [&](std::uint64_t index) {
            const auto p = image->GetPos(static_cast<std::size_t>(index));
            return wxPoint(static_cast<int>(p.x), static_cast<int>(p.y));
        };
        // The contour is drawn open, without a line from last to first point. Writing i + 1 < size
        // avoids an unsigned wrap-around, and a single point draws no line at all.
        for (std::size_t i = 0; i + 1 < points.size(); ++i)
            dc.DrawLine(position(points[i]), position(points[i + 1]));
        // DrawLine leaves out its end point, so the last pixel is set separately; this also makes
        // a contour of one point visible.
        dc.DrawPoint(position(points.back()));
    }

    // "Only raw image data" shows the image without anything of the labels, numbers included.
    if (state.labelNumbers && overlay && !labels->IsEmpty()) {
        // At scale 1 the font keeps its size at every zoom; positions are therefore multiplied by
        // the scale by hand below.
        dc.SetUserScale(1.0, 1.0);
        // One pass for all centroids: the sums per label give the same truncated means as a
        // pass per label.
        std::vector<std::uint64_t> count(65536, 0), sumX(65536, 0), sumY(65536, 0);
        // Only the first slice is summed. The tables have an entry for every unsigned short value,
        // so indexing by label needs no check; the background is counted too and skipped by
        // starting at label 1.
        const std::size_t lw = labels->GetWidth(), lh = labels->GetHeight();
        const unsigned short* v = labels->begin();
        for (std::size_t y = 0; y < lh; ++y)
            for (std::size_t x = 0; x < lw; ++x, ++v) {
                ++count[*v];
                sumX[*v] += x;
                sumY[*v] += y;
            }
        dc.SetFont(wxFont(10, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false));
        for (std::size_t label = 1; label < count.size(); ++label) {
            // Skips unused labels and thereby prevents a division by zero.
            if (count[label] == 0) continue;
            const std::uint64_t cx = sumX[label] / count[label];
            const std::uint64_t cy = sumY[label] / count[label];
            const wxString text = wxString::Format("%d", static_cast<int>(label));
            wxCoord tw = 0, th = 0;
            dc.GetTextExtent(text, &tw, &th);
            // Centres the text on the centroid: cx = 50 at scale 2 with text 14 wide starts at 100
            // - 7 = 93.
            const double tx = static_cast<double>(cx) * sx - tw / 2;
            const double ty = static_cast<double>(cy) * sy - th / 2;
            // A black copy one pixel to the right and below, drawn first, keeps the white number
            // readable on bright regions.
            dc.SetTextForeground(*wxBLACK);
            dc.DrawText(text, static_cast<int>(tx + 1), static_cast<int>(ty + 1));
            dc.SetTextForeground(*wxWHITE);
            dc.DrawText(text, static_cast<int>(tx), static_cast<int>(ty));
        }
        // OnDraw still draws the brush outline in image coordinates after this, so the scale has
        // to be put back.
        dc.SetUserScale(sx, sy);
    }
}

}  // namespace Velmora
