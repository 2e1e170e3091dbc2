// Mouse input for the editing tests: real wxMouseEvent objects delivered to the canvas, the
// pointer moved with wxUIActionSimulator where the program reads the real pointer, and a fixture
// with one loaded position whose labels a test sets directly.
#pragma once

#include <wx/uiaction.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "gui_support.h"

namespace guitest {

using LabelImage = tesk::Image3d<unsigned short>;

// Delivers one mouse event at client position (x, y) of the canvas; `leftDown` is the state of
// the left button during the event.
inline void SendMouse(wxWindow* canvas, wxEventType type, int x, int y, bool leftDown) {
    wxMouseEvent event(type);
    event.SetEventObject(canvas);
    event.SetId(canvas->GetId());
    event.m_x = x;
    event.m_y = y;
    event.m_leftDown = leftDown;
    canvas->ProcessWindowEvent(event);
}

inline std::size_t CountValue(const LabelImage& labels, unsigned short value) {
    return static_cast<std::size_t>(std::count(labels.begin(), labels.end(), value));
}

// A frame with one (or more) loaded grey positions of 64 x 48 pixels, shown at scale 1 in a
// client area larger than the image, so that the canvas has a grey margin beside the image.
class LoadedFrameTest : public FrameTest {
  public:
    static constexpr int W = 64, H = 48;

  protected:
    void SetUp() override { LoadPositions(1); }

    void LoadPositions(int count) {
        FrameTest::SetUp();
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i)
            paths.push_back(WriteGrey8("p" + std::to_string(i) + ".tif", W, H));
        OpenImages(paths);
        ASSERT_EQ(frame->images.size(), static_cast<std::size_t>(count));
        frame->SetClientSize(260, 200);
        Pump();
        canvas = frame->canvas;
        ASSERT_GT(canvas->GetClientSize().x, 2 * W);
        ASSERT_GT(canvas->GetClientSize().y, H);
    }

    // Replaces the labels of the current position, as a file load would, and recounts.
    void SetLabels(const LabelImage& labels) {
        frame->labels[frame->currentPosition] = labels;
        frame->labelPixelCounts.clear();
        frame->UpdateObjectCount();
    }
    LabelImage& Current() { return frame->labels[frame->currentPosition]; }

    void Press(int x, int y) { SendMouse(canvas, wxEVT_LEFT_DOWN, x, y, true); }
    void Drag(int x, int y) { SendMouse(canvas, wxEVT_MOTION, x, y, true); }
    void Release(int x, int y) { SendMouse(canvas, wxEVT_LEFT_UP, x, y, false); }
    void Click(int x, int y) { Press(x, y), Release(x, y); }
    void RightClick(int x, int y) {
        SendMouse(canvas, wxEVT_RIGHT_DOWN, x, y, false);
        SendMouse(canvas, wxEVT_RIGHT_UP, x, y, false);
    }

    // Moves the real pointer over client position (x, y) of the canvas.
    void MovePointer(int x, int y) {
        const wxPoint screen = canvas->ClientToScreen(wxPoint(x, y));
        wxUIActionSimulator sim;
        sim.MouseMove(screen);
        PumpUntil([&] { return wxGetMousePosition() == screen; });
    }

    // Status field `i` as the canvas repaint writes it.
    wxString RepaintedStatus(int i) {
        frame->Refresh(false);
        frame->Update();
        Pump();
        return Status(i);
    }

    Velmora::SingleImageCanvas* canvas = nullptr;
};

}  // namespace guitest
