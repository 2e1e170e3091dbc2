// The scrolled canvas that shows the current position: grey image, label overlay, label numbers,
// the contour being drawn and the brush outline; it forwards mouse editing to its host.
#pragma once

#include <wx/scrolwin.h>

#include "canvas/canvas_host.h"
#include "editing/view_transform.h"
#include "imagelib/image3d.h"

class wxDC;
class wxImage;

namespace Velmora {

class SingleImageCanvas : public wxScrolledWindow {
  public:
    // A child of `parent`; `host` supplies the state to show and takes the editing calls.
    SingleImageCanvas(wxWindow* parent, CanvasHost* host);
    ~SingleImageCanvas() override;

    // Binds an image (null unbinds) and rebuilds the grey display image. Does not repaint.
    void SetImage(const tesk::Image3d<float>* image);
    // Binds the label image; nothing else.
    void SetLabels(tesk::Image3d<unsigned short>* labels);
    const tesk::Image3d<float>* GetImage() const { return image; }
    tesk::Image3d<unsigned short>* GetLabels() const { return labelImage; }

    // Draws the bound image and labels at the user scale `dc` already has: the visible part,
    // or with wholeImage the whole image from (0, 0).
    void Render(wxDC& dc, bool wholeImage);
    void OnDraw(wxDC& dc) override;
    // Keeps the image point under the mouse in place after zoomScale changed from oldScale.
    void ZoomChanged(float oldScale);
    // The mapping of client pixels to image pixels at the current scroll position and scale.
    ViewTransform GetViewTransform() const;
    // Client position of the mouse pointer, wherever it is.
    wxPoint PointerPosition() const;

  private:
    // Render's image and label part for `area` (image pixels) at scale >= 1 and below 1;
    // `labels` null draws no overlay.
    void DrawEnlarged(wxDC& dc, const wxRect& area, const tesk::Image3d<unsigned short>* labels,
                      bool onlyContours, int fillOpacityPercent);
    void DrawShrunk(wxDC& dc, const wxRect& area, double sx, double sy,
                    const tesk::Image3d<unsigned short>* labels, bool onlyContours,
                    int fillOpacityPercent);

    void OnEraseBackground(wxEraseEvent& event);
    void OnMouse(wxMouseEvent& event);  // editing, canvas_mouse.cpp
    void OnSetFocus(wxFocusEvent& event);
    void OnKey(wxKeyEvent& event);  // forwards keys to the frame (GTK keeps focus on the child)
    void OnMouseWheel(wxMouseEvent& event);

    CanvasHost* host = nullptr;
    const tesk::Image3d<float>* image = nullptr;
    tesk::Image3d<unsigned short>* labelImage = nullptr;
    // Grey rendering of `image`, one RGB pixel per image pixel, built once per binding; each
    // repaint copies the visible part out of it. Null when no image is bound.
    wxImage* displayImage = nullptr;
};

}  // namespace Velmora
