// What the canvas needs from the window that owns it: the drawing and view state it shows, and
// the calls its mouse and key handlers make. The main frame implements it; the canvas knows
// nothing else of the frame.
#pragma once

#include <cstdint>
#include <vector>

class wxKeyEvent;
class wxMouseEvent;

namespace Velmora {

// The state a repaint and a mouse event read. `contourPoints` (voxel indices of the label image,
// in drawing order) points into the host and stays valid until the host's next change.
struct CanvasState {
    float zoomScale = 1.0f;
    bool onlyRawImageData = false;
    bool onlyContours = true;
    bool labelNumbers = false;
    bool contourMode = false;
    unsigned short currentLabel = 1;
    int brushRadius = 10;
    // Opacity of filled regions over the image, in percent (100 = opaque).
    int fillOpacityPercent = 100;
    const std::vector<std::uint64_t>* contourPoints = nullptr;
};

class CanvasHost {
  public:
    virtual CanvasState GetCanvasState() const = 0;
    // False while the host keeps the user out (loading, analysis): mouse editing does nothing.
    virtual bool AcceptsCanvasInput() const = 0;

    // Right button released with no contour in progress: the label under the pointer (0 beside
    // the image) becomes the current label.
    virtual void PickLabel(unsigned short label) = 0;
    // Left button pressed inside the client area: a stroke starts (one undo step).
    virtual void BeginStroke() = 0;
    // Left button held in brush mode at image pixel (x, y), which may lie outside the image.
    virtual void PaintAt(int x, int y) = 0;
    // Left button held in contour mode over the image: the voxel index under the pointer.
    virtual void AddContourPoint(std::uint64_t index) = 0;
    // Left button released inside the client area.
    virtual void EndStroke() = 0;

    // Repaint request without erasing the background.
    virtual void RefreshFrame() = 0;
    // Rewrites the status fields; every repaint calls it.
    virtual void UpdateStatusBar() = 0;
    // Keys and wheel events that reach the canvas (it holds the focus on GTK).
    virtual void OnChar(wxKeyEvent& event) = 0;
    virtual void OnMouseWheel(wxMouseEvent& event) = 0;

  protected:
    ~CanvasHost() = default;
};

}  // namespace Velmora
