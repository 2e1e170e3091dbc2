// Mouse editing on the canvas: brush strokes, contour drawing, label picking. The canvas turns
// events into image positions; what they do to the labels is the host's business.
#include "canvas/single_image_canvas.h"

namespace Velmora {

void SingleImageCanvas::OnMouse(wxMouseEvent& event) {
    if (!host->AcceptsCanvasInput() || image == nullptr || labelImage == nullptr) return;
    const wxSize client = GetClientSize();
    const int ex = event.GetX(), ey = event.GetY();
    // Most leave events lie outside the client area and end here.
    if (ex < 0 || ey < 0 || ex >= client.x || ey >= client.y) return;

    const CanvasState state = host->GetCanvasState();
    const ViewTransform view = GetViewTransform();
    const ImagePoint f = view.ToImage(ex, ey);
    const PixelPoint p = view.PixelAt(ex, ey);
    const bool inImage = LiesInImage(f, labelImage->GetWidth(), labelImage->GetHeight());
    const bool noContour = state.contourPoints == nullptr || state.contourPoints->empty();

    if (event.RightUp() && noContour) {
        // Beside the image (the grey area) picks the background.
        host->PickLabel(inImage ? labelImage->GetVoxel(static_cast<unsigned>(p.x),
                                                       static_cast<unsigned>(p.y), 0)
                                : 0);
    }
    if (event.LeftDown()) host->BeginStroke();
    if (event.LeftIsDown()) {
        if (!state.contourMode)
            host->PaintAt(p.x, p.y);
        else if (inImage)
            host->AddContourPoint(
                labelImage->GetIndex(static_cast<unsigned>(p.x), static_cast<unsigned>(p.y), 0));
    }
    if (event.LeftUp()) host->EndStroke();
    host->RefreshFrame();
}

}  // namespace Velmora
