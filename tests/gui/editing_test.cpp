// Label editing on the canvas with real mouse and key events: brush strokes, erasing, label
// picking, undo, contour drawing, component repaint and the contour-mode key.
#include <gtest/gtest.h>

#include <string>

#include "canvas_events.h"
#include "dialog_expectations.h"

namespace guitest {
namespace {

using Velmora::ID_ContourMode;

// A label image of the test size with the given pixels set.
LabelImage LabelsWith(std::initializer_list<std::tuple<int, int, unsigned short>> pixels) {
    // The image has a single slice, hence z is 0 below. A pixel listed twice keeps the later
    // value.
    LabelImage labels(LoadedFrameTest::W, LoadedFrameTest::H, 1);
    for (auto [x, y, v] : pixels) labels.SetVoxel(x, y, 0, v);
    return labels;
}

class Editing : public LoadedFrameTest {};

// ---- Brush ----------------------------------------------------------------------------------

TEST_F(Editing, RealClickWithRadius1ChangesOnePixel) {
    frame->brushRadius = 1;
    frame->currentLabel = 2;
    MovePointer(10, 12);
    wxUIActionSimulator sim;
    sim.MouseClick();
    // A simulated click arrives through the event queue, so the test waits for the first painted
    // pixel. The Pump after it lets any remaining events run, so that extra pixels would show in
    // the exact count.
    ASSERT_TRUE(PumpUntil([&] { return CountValue(Current(), 2) > 0; }));
    Pump();
    EXPECT_EQ(CountValue(Current(), 2), 1u);
    EXPECT_EQ(Current().GetVoxel(10, 12, 0), 2);
    EXPECT_EQ(frame->objectCount, 1u);
}

TEST_F(Editing, RealStrokeIsUndoneAsAWhole) {
    frame->brushRadius = 2;
    frame->currentLabel = 5;
    MovePointer(10, 10);
    wxUIActionSimulator sim;
    sim.MouseDown();
    // The press must have been handled before the pointer moves; otherwise the stroke might not
    // start at this pixel.
    ASSERT_TRUE(PumpUntil([&] { return Current().GetVoxel(10, 10, 0) == 5; }));
    MovePointer(40, 30);
    ASSERT_TRUE(PumpUntil([&] { return Current().GetVoxel(40, 30, 0) == 5; }));
    sim.MouseUp();
    // Waits until the system reports the button as up, so that a button still held does not
    // disturb this test or the next one.
    PumpUntil([] { return !wxGetMouseState().LeftIsDown(); });
    Pump();
    EXPECT_EQ(frame->objectCount, 1u);

    // One Backspace has to remove the press, the motion between and the end point together.
    SendChar(frame, WXK_BACK);
    EXPECT_EQ(CountValue(Current(), 5), 0u);
    EXPECT_EQ(frame->objectCount, 0u);
}

// A brush radius and the number of pixels that one click with it must change.
struct RadiusCase {
    int radius;
    std::size_t pixels;
    friend void PrintTo(const RadiusCase& c, std::ostream* os) { *os << "radius_" << c.radius; }
};

class BrushClick : public LoadedFrameTest, public ::testing::WithParamInterface<RadiusCase> {};

TEST_P(BrushClick, ChangesTheDiscOfItsRadius) {
    frame->brushRadius = GetParam().radius;
    frame->currentLabel = 3;
    Click(30, 20);
    EXPECT_EQ(CountValue(Current(), 3), GetParam().pixels);
    EXPECT_EQ(Current().GetVoxel(30, 20, 0), 3);
}

// A pixel belongs to the disc when its squared distance from the centre is less than the squared
// radius. Radius 1 leaves the centre, 2 gives 3 x 3 = 9, and 3 gives 5 x 5 = 25 because the
// corners have 8 < 9. Radius 4 gives 7 x 7 less the four corners (18 is not below 16), which is
// 45.
INSTANTIATE_TEST_SUITE_P(Radii, BrushClick,
                         ::testing::Values(RadiusCase{1, 1}, RadiusCase{2, 9}, RadiusCase{3, 25},
                                           RadiusCase{4, 45}),
                         [](const auto& info) {
                             return "radius_" + std::to_string(info.param.radius);
                         });

TEST_F(Editing, DiscAtTheTopLeftCornerIsClippedToTheImage) {
    frame->brushRadius = 10;
    frame->currentLabel = 1;
    Click(1, 2);
    std::size_t inside = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Works out the disc independently of the brush and compares the whole image, so
            // pixels that wrapped round to another row or the far side would be found too.
            const bool inDisc = (x - 1) * (x - 1) + (y - 2) * (y - 2) < 100;
            inside += inDisc;
            ASSERT_EQ(Current().GetVoxel(x, y, 0), inDisc ? 1 : 0) << x << ", " << y;
        }
    EXPECT_LT(inside, 314u / 2);  // well below a whole disc
}

TEST_F(Editing, ErasingTheLastPixelOfALabelLowersTheCount) {
    SetLabels(LabelsWith({{20, 20, 5}, {40, 10, 6}, {41, 10, 6}}));
    EXPECT_EQ(RepaintedStatus(4), "Objects: 2");
    // Label 0 is the background, so drawing with it erases.
    frame->currentLabel = 0;
    frame->brushRadius = 1;
    Click(40, 10);
    EXPECT_EQ(frame->objectCount, 2u);  // label 6 keeps a pixel
    Click(20, 20);
    EXPECT_EQ(frame->objectCount, 1u);
    EXPECT_EQ(RepaintedStatus(4), "Objects: 1");
    EXPECT_EQ(CountValue(Current(), 5), 0u);
}

TEST_F(Editing, FastStrokeIsContinuous) {
    frame->brushRadius = 2;
    frame->currentLabel = 4;
    // A single drag event jumps 20 columns, so the pixels between the two points have to be filled
    // in by the stroke itself.
    Press(10, 10);
    Drag(30, 10);
    Release(30, 10);
    // 3 x 3 discs at every centre from column 10 to 30: columns 9 to 31, rows 9 to 11.
    EXPECT_EQ(CountValue(Current(), 4), 23u * 3u);
    EXPECT_EQ(Current().GetVoxel(20, 10, 0), 4);
}

TEST_F(Editing, MotionWithoutTheButtonDrawsNothing) {
    SendMouse(canvas, wxEVT_MOTION, 15, 15, false);
    // No press came before, so there is no stroke for either event to continue; the undo count
    // below also shows that no empty step was stored.
    SendMouse(canvas, wxEVT_LEAVE_WINDOW, -1, 15, true);
    EXPECT_EQ(CountValue(Current(), 0), std::size_t(W * H));
    EXPECT_EQ(frame->HistoryOf(0).UndoCount(), 0u);
}

// ---- Picking --------------------------------------------------------------------------------

TEST_F(Editing, RightClickPicksTheLabelUnderThePointer) {
    SetLabels(LabelsWith({{12, 8, 5}}));
    // 9 occurs nowhere in the image, so the picked label differs from the starting one. It is set
    // again further down because the second pick has already left 0.
    frame->currentLabel = 9;
    RightClick(12, 8);
    EXPECT_EQ(frame->currentLabel, 5);
    RightClick(13, 8);  // background
    EXPECT_EQ(frame->currentLabel, 0);
    frame->currentLabel = 9;
    RightClick(W + 30, 8);  // the grey area beside the image
    EXPECT_EQ(frame->currentLabel, 0);
}

TEST_F(Editing, RightClickDuringAContourChangesNothing) {
    SetLabels(LabelsWith({{12, 8, 5}}));
    SendMenu(frame, ID_ContourMode);
    frame->currentLabel = 2;
    Press(5, 5);
    Drag(6, 6);
    RightClick(12, 8);
    EXPECT_EQ(frame->currentLabel, 2);
}

// ---- Undo -----------------------------------------------------------------------------------

TEST_F(Editing, BackspaceUndoesTheWholeStrokeOnce) {
    // Kept for the comparison after the undo, which must bring back the object that was there
    // before the stroke as well as remove the new pixels.
    const LabelImage before = LabelsWith({{50, 30, 1}});
    SetLabels(before);
    frame->currentLabel = 7;
    frame->brushRadius = 3;
    Press(10, 10);
    Drag(14, 10);
    Drag(18, 12);
    Release(18, 12);
    ASSERT_EQ(frame->objectCount, 2u);

    SendChar(frame, WXK_BACK);
    EXPECT_TRUE(ImagesEqual(Current(), before));
    EXPECT_EQ(frame->objectCount, 1u);
    EXPECT_EQ(RepaintedStatus(4), "Objects: 1");
    EXPECT_EQ(frame->HistoryOf(0).UndoCount(), 0u);
    // The undone stroke moves to the redo side instead of being dropped.
    EXPECT_EQ(frame->HistoryOf(0).RedoCount(), 1u);

    // With nothing left to undo, a second Backspace changes nothing.
    SendChar(frame, WXK_BACK);
    EXPECT_TRUE(ImagesEqual(Current(), before));
}

// ---- Contours -------------------------------------------------------------------------------

TEST_F(Editing, ContourLoopIsFilledWithItsOutline) {
    SendMenu(frame, ID_ContourMode);
    ASSERT_TRUE(frame->contourMode);
    frame->currentLabel = 3;
    // The press and each drag add one point, four in all, and the release closes the loop along
    // column 10. Both ends count, so the rectangle is 30 - 10 + 1 = 21 columns by 25 - 10 + 1 = 16
    // rows, 336 pixels.
    Press(10, 10);
    Drag(30, 10);
    Drag(30, 25);
    Drag(10, 25);
    EXPECT_EQ(frame->contourPoints.size(), 4u);
    EXPECT_EQ(CountValue(Current(), 3), 0u);  // nothing is filled before the release
    Release(10, 25);
    EXPECT_TRUE(frame->contourPoints.empty());
    EXPECT_EQ(CountValue(Current(), 3), 21u * 16u);
    for (int y = 10; y <= 25; ++y)
        for (int x = 10; x <= 30; ++x) ASSERT_EQ(Current().GetVoxel(x, y, 0), 3);
    EXPECT_EQ(frame->objectCount, 1u);

    SendChar(frame, WXK_BACK);
    EXPECT_EQ(CountValue(Current(), 3), 0u);
}

TEST_F(Editing, ContourClickWithoutMovementLabelsOnePixel) {
    SendMenu(frame, ID_ContourMode);
    frame->currentLabel = 6;
    frame->brushRadius = 10;  // unused in contour mode
    Click(7, 9);
    EXPECT_EQ(CountValue(Current(), 6), 1u);
    EXPECT_EQ(Current().GetVoxel(7, 9, 0), 6);
}

TEST_F(Editing, ContourPointsBesideTheImageAreNotRecorded) {
    SendMenu(frame, ID_ContourMode);
    Press(W + 20, 10);
    Drag(W + 25, 12);
    EXPECT_TRUE(frame->contourPoints.empty());
    // The contour can still begin once the pointer reaches the image with the button held; this is
    // the first point recorded.
    Drag(5, 5);
    EXPECT_EQ(frame->contourPoints.size(), 1u);
}

TEST_F(Editing, KeyCDuringAContourDropsIt) {
    const LabelImage before = LabelsWith({{3, 3, 2}});
    SetLabels(before);
    SendMenu(frame, ID_ContourMode);
    Press(10, 10);
    Drag(20, 10);
    Drag(20, 20);
    ASSERT_FALSE(frame->contourPoints.empty());
    // The key is sent while the button is still down, in the middle of the contour.
    SendChar(frame, 'c');
    EXPECT_FALSE(frame->contourMode);
    EXPECT_TRUE(frame->contourPoints.empty());
    Release(20, 20);  // now in brush mode: a release draws nothing
    EXPECT_TRUE(ImagesEqual(Current(), before));
}

// ---- Component repaint ----------------------------------------------------------------------

TEST_F(Editing, KeyRRepaintsTheObjectUnderThePointerAndUndoRestoresIt) {
    // A diagonal (8-connected) object of label 3 and a separate one of the same label.
    const LabelImage before =
        LabelsWith({{20, 20, 3}, {21, 21, 3}, {22, 22, 3}, {23, 22, 3}, {40, 30, 3}});
    SetLabels(before);
    frame->currentLabel = 4;
    // The key event carries no position of its own for the repaint, so the pointer has to be
    // placed on the object first.
    MovePointer(21, 21);
    SendChar(frame, 'r');
    // The four touching pixels change, including those joined just by a corner. The pixel at (40,
    // 30) keeps label 3 because it belongs to another object, and labels 3 and 4 then make two
    // objects.
    EXPECT_EQ(CountValue(Current(), 4), 4u);
    EXPECT_EQ(Current().GetVoxel(40, 30, 0), 3);
    EXPECT_EQ(frame->objectCount, 2u);

    SendChar(frame, WXK_BACK);
    EXPECT_TRUE(ImagesEqual(Current(), before));
}

TEST_F(Editing, KeyRBesideTheImageChangesNothing) {
    SetLabels(LabelsWith({{20, 20, 3}}));
    frame->currentLabel = 4;
    MovePointer(W + 30, 20);
    SendChar(frame, 'r');
    EXPECT_EQ(CountValue(Current(), 4), 0u);
    // A key press that repaints nothing must not leave a step to undo.
    EXPECT_EQ(frame->HistoryOf(0).UndoCount(), 0u);
}

// ---- Position switches during a contour -----------------------------------------------------

class EditingTwoPositions : public LoadedFrameTest {
  protected:
    // Replaces the base fixture's loading, because switching needs a second position to go to.
    void SetUp() override { LoadPositions(2); }
};

TEST_F(EditingTwoPositions, SwitchesAreRefusedWhileAContourIsPending) {
    SendMenu(frame, ID_ContourMode);
    Press(10, 10);
    Drag(20, 15);
    // The contour stays pending through the loop, so each key is tried in the same state. Home
    // would stay at position 0 in any case; for it the check that the contour survives is the one
    // that counts.
    for (int key : {WXK_PAGEDOWN, WXK_END, WXK_HOME}) {
        SendChar(frame, key);
        EXPECT_EQ(frame->currentPosition, 0u) << key;
        EXPECT_FALSE(frame->contourPoints.empty());
    }
    // Leaves contour mode and drops the points, after which the same PageDown is accepted.
    SendChar(frame, 'c');
    SendChar(frame, WXK_PAGEDOWN);
    EXPECT_EQ(frame->currentPosition, 1u);
}

TEST_F(EditingTwoPositions, AnEditAfterASwitchCountsTheNewPosition) {
    // The first position holds two objects; the tally must not carry them over.
    SetLabels(LabelsWith({{5, 5, 1}, {9, 9, 2}}));
    frame->brushRadius = 1;
    frame->currentLabel = 1;
    // An edit at the first position, so that a count for it is in use before the switch; label 1
    // is already present there. After the switch one click must give 1, not 3.
    Click(30, 30);
    SendChar(frame, WXK_PAGEDOWN);
    ASSERT_EQ(frame->currentPosition, 1u);
    Click(12, 12);
    EXPECT_EQ(frame->objectCount, 1u);
    EXPECT_EQ(RepaintedStatus(4), "Objects: 1");
}

}  // namespace
}  // namespace guitest
