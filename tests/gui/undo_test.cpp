// Strokes, "Delete object" and the undo history with real pointer and key events through the
// display server: a fast drag paints one connected object, Del removes the object under the
// pointer, Ctrl+Z and the redo keys step through each position's own history (also after
// switching positions), and a click that changes nothing records no step.
#include <gtest/gtest.h>
#include <wx/menu.h>

#include "canvas_events.h"
#include "data/label_files.h"
#include "editing/label_editing.h"

namespace guitest {
namespace {

using Velmora::ID_Redo;
using Velmora::ID_Undo;

class UndoTest : public LoadedFrameTest {
  protected:
    void SetUp() override { LoadPositions(2); }

    // A real press at client (x0, y0), one jump of the pointer to (x1, y1), a real release.
    void RealDrag(int x0, int y0, int x1, int y1) {
        MovePointer(x0, y0);
        wxUIActionSimulator sim;
        sim.MouseDown();
        ASSERT_TRUE(PumpUntil([&] { return wxGetMouseState().LeftIsDown(); }));
        Pump();
        MovePointer(x1, y1);
        Pump();
        sim.MouseUp();
        ASSERT_TRUE(PumpUntil([] { return !wxGetMouseState().LeftIsDown(); }));
        Pump();
    }

    // A real key, then pumping until `done` holds.
    template <class F>
    bool Type(int key, int modifiers, F&& done) {
        wxUIActionSimulator sim;
        sim.Char(key, modifiers);
        return PumpUntil(done);
    }

    std::size_t Undos() { return frame->HistoryOf(frame->currentPosition).UndoCount(); }
    std::size_t Redos() { return frame->HistoryOf(frame->currentPosition).RedoCount(); }
    wxString MenuText(int id) { return frame->GetMenuBar()->FindItem(id)->GetItemLabelText(); }
};

TEST_F(UndoTest, FastDragPaintsOneConnectedObject) {
    frame->brushRadius = 3;
    frame->currentLabel = 2;
    // 45 pixels in one motion event.
    RealDrag(5, 5, 50, 26);
    ASSERT_EQ(frame->objectCount, 1u);
    EXPECT_EQ(Current().GetVoxel(5, 5, 0), 2);
    EXPECT_EQ(Current().GetVoxel(50, 26, 0), 2);
    // Erasing the region from its start removes every pixel of the label: one 8-connected piece.
    LabelImage copy = Current();
    Velmora::EraseObject(copy, 5, 5);
    EXPECT_EQ(CountValue(copy, 2), 0u);
    // The whole drag is one step.
    EXPECT_EQ(Undos(), 1u);
    ASSERT_TRUE(FocusCanvasForKeys());
    ASSERT_TRUE(Type('z', wxMOD_CONTROL, [&] { return frame->objectCount == 0; }));
    EXPECT_EQ(CountValue(Current(), 2), 0u);
}

TEST_F(UndoTest, DelRemovesAnObjectAndCtrlZRestoresItAfterSwitchingPositions) {
    LabelImage labels(W, H, 1);
    Velmora::StampBrush(labels, 15, 15, 4, 4);
    Velmora::StampBrush(labels, 40, 30, 4, 3);  // a second object of the same label
    SetLabels(labels);
    ASSERT_EQ(frame->objectCount, 1u);
    ASSERT_TRUE(FocusCanvasForKeys());
    MovePointer(15, 15);
    ASSERT_TRUE(Type(WXK_DELETE, wxMOD_NONE, [&] { return Current().GetVoxel(15, 15, 0) == 0; }));
    EXPECT_EQ(Current().GetVoxel(40, 30, 0), 4);  // only the component under the pointer
    EXPECT_EQ(Undos(), 1u);
    EXPECT_EQ(MenuText(ID_Undo), "Undo: 1");
    EXPECT_TRUE(frame->GetMenuBar()->IsEnabled(ID_Undo));
    EXPECT_FALSE(frame->GetMenuBar()->IsEnabled(ID_Redo));

    // To the other position, where there is nothing to undo, and back.
    ASSERT_TRUE(Type(WXK_PAGEDOWN, wxMOD_NONE, [&] { return frame->currentPosition == 1; }));
    EXPECT_EQ(MenuText(ID_Undo), "Undo: 0");
    EXPECT_FALSE(frame->GetMenuBar()->IsEnabled(ID_Undo));
    ASSERT_TRUE(Type(WXK_PAGEUP, wxMOD_NONE, [&] { return frame->currentPosition == 0; }));
    EXPECT_EQ(MenuText(ID_Undo), "Undo: 1");

    ASSERT_TRUE(Type('z', wxMOD_CONTROL, [&] { return Current().GetVoxel(15, 15, 0) == 4; }));
    EXPECT_TRUE(ImagesEqual(Current(), labels));
    EXPECT_EQ(frame->objectCount, 1u);
    EXPECT_EQ(MenuText(ID_Redo), "Redo: 1");

    // Redo with Ctrl+Y, undo again, redo with Ctrl+Shift+Z.
    ASSERT_TRUE(Type('y', wxMOD_CONTROL, [&] { return Current().GetVoxel(15, 15, 0) == 0; }));
    ASSERT_TRUE(Type(WXK_BACK, wxMOD_NONE, [&] { return Current().GetVoxel(15, 15, 0) == 4; }));
    ASSERT_TRUE(Type('z', wxMOD_CONTROL | wxMOD_SHIFT,
                     [&] { return Current().GetVoxel(15, 15, 0) == 0; }));
    EXPECT_EQ(Current().GetVoxel(40, 30, 0), 4);
    EXPECT_EQ(Undos(), 1u);
    EXPECT_EQ(Redos(), 0u);
}

TEST_F(UndoTest, ClickThatChangesNothingDoesNotConsumeUndo) {
    frame->brushRadius = 2;
    frame->currentLabel = 3;
    MovePointer(20, 20);
    wxUIActionSimulator sim;
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return Undos() == 1; }));
    const LabelImage painted = Current();
    // The same label on the same pixels: nothing changes, nothing is recorded.
    sim.MouseClick();
    Pump(20);
    EXPECT_TRUE(ImagesEqual(Current(), painted));
    EXPECT_EQ(Undos(), 1u);
    // Ctrl+Z still undoes the real click.
    ASSERT_TRUE(FocusCanvasForKeys());
    MovePointer(20, 20);
    ASSERT_TRUE(Type('z', wxMOD_CONTROL, [&] { return CountValue(Current(), 3) == 0; }));
    EXPECT_EQ(Undos(), 0u);
}

TEST_F(UndoTest, ClearIsAStepOfItsPosition) {
    LabelImage labels(W, H, 1);
    Velmora::StampBrush(labels, 15, 15, 4, 4);
    SetLabels(labels);
    SendMenu(frame, Velmora::ID_ClearCurrentPosition);
    EXPECT_EQ(CountValue(Current(), 4), 0u);
    EXPECT_EQ(Undos(), 1u);
    // Clearing an empty position again changes nothing and is no step.
    SendMenu(frame, Velmora::ID_ClearCurrentPosition);
    EXPECT_EQ(Undos(), 1u);
    SendChar(frame, WXK_BACK);
    EXPECT_TRUE(ImagesEqual(Current(), labels));
    EXPECT_EQ(frame->objectCount, 1u);
}

// The undo memory of all positions has one budget: the oldest steps go first, whichever
// position they belong to, and the current position keeps its last step.
TEST_F(UndoTest, BudgetOverAllPositionsDropsTheOldestStepsFirst) {
    frame->brushRadius = 5;  // a click is a 9 x 9 step of 162 bytes
    frame->currentLabel = 3;
    frame->historyBudgetBytes = 400;
    wxUIActionSimulator sim;
    const auto click = [&](int x, int y, std::size_t undos) {
        PumpUntil([&] { return frame->IsEnabled(); });
        MovePointer(x, y);
        sim.MouseClick();
        return PumpUntil([&] { return Undos() == undos; });
    };
    // Clicks far apart: two at one place in quick succession would be a double click.
    ASSERT_TRUE(click(15, 15, 1));
    ASSERT_TRUE(FocusCanvasForKeys());
    ASSERT_TRUE(Type(WXK_PAGEDOWN, wxMOD_NONE, [&] { return frame->currentPosition == 1; }));
    ASSERT_TRUE(click(45, 12, 1));
    EXPECT_EQ(frame->HistoryOf(0).UndoCount(), 1u);  // 324 bytes: both fit
    ASSERT_TRUE(click(40, 30, 2));
    EXPECT_EQ(frame->HistoryOf(0).UndoCount(), 0u);  // the oldest step went
    EXPECT_EQ(MenuText(ID_Undo), "Undo: 2");

    // Back at the first position its paint stays, with nothing left to undo.
    ASSERT_TRUE(FocusCanvasForKeys());
    ASSERT_TRUE(Type(WXK_PAGEUP, wxMOD_NONE, [&] { return frame->currentPosition == 0; }));
    EXPECT_EQ(MenuText(ID_Undo), "Undo: 0");
    SendChar(frame, WXK_BACK);
    EXPECT_EQ(Current().GetVoxel(15, 15, 0), 3);

    // Nothing fits: the current position still keeps the step of its last click.
    frame->historyBudgetBytes = 0;
    ASSERT_TRUE(Type(WXK_PAGEDOWN, wxMOD_NONE, [&] { return frame->currentPosition == 1; }));
    frame->currentLabel = 4;
    ASSERT_TRUE(click(15, 30, 1));
    EXPECT_EQ(MenuText(ID_Undo), "Undo: 1");
    ASSERT_TRUE(FocusCanvasForKeys());
    MovePointer(15, 30);
    ASSERT_TRUE(Type('z', wxMOD_CONTROL, [&] { return CountValue(Current(), 4) == 0; }));
    EXPECT_EQ(Current().GetVoxel(40, 30, 0), 3);  // the earlier click, no longer undoable
    EXPECT_EQ(Undos(), 0u);
}

}  // namespace
}  // namespace guitest
