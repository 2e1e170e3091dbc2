// Mouse editing on the canvas: brush strokes, contour drawing, label picking.
#include "app/mainframe.h"
#include "canvas/single_image_canvas.h"

namespace Velmora {

void SingleImageCanvas::OnMouse(wxMouseEvent& event) {
    if (!frame->IsEnabled() || image == nullptr || labelImage == nullptr) return;
    const wxSize client = GetClientSize();
    const int ex = event.GetX(), ey = event.GetY();
    // Most leave events lie outside the client area and end here.
    if (ex < 0 || ey < 0 || ex >= client.x || ey >= client.y) return;

    const wxPoint view = CalcUnscrolledPosition(wxPoint(0, 0));
    const float s = frame->zoomScale;
    const float fx = static_cast<float>(view.x + ex) / s;
    const float fy = static_cast<float>(view.y + ey) / s;
    const bool inImage = fx >= 0.0f && fy >= 0.0f &&
                         fx < static_cast<float>(labelImage->GetWidth()) &&
                         fy < static_cast<float>(labelImage->GetHeight());

    if (event.RightUp() && frame->contourPoints.empty()) {
        // Beside the image (the grey area) picks the background.
        frame->currentLabel =
            inImage ? labelImage->GetVoxel(static_cast<unsigned>(fx), static_cast<unsigned>(fy), 0)
                    : 0;
    }
    // Every press makes the undo copy, so that a whole stroke is undone at once.
    if (event.LeftDown()) frame->SaveUndo();
    if (event.LeftIsDown()) {
        if (!frame->contourMode) {
            // One disc per event, nothing interpolated between events.
            frame->StampBrush(static_cast<int>(fx), static_cast<int>(fy), frame->currentLabel,
                              frame->brushRadius);
            frame->UpdateObjectCount();
        } else if (inImage) {
            frame->contourPoints.push_back(
                labelImage->GetIndex(static_cast<unsigned>(fx), static_cast<unsigned>(fy), 0));
        }
    }
    if (event.LeftUp() && frame->contourMode) frame->FillContour();
    frame->RefreshFrame();
}

}  // namespace Velmora
