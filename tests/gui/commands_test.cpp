// The drawing and view commands: label limits and their messages, the unique label, the brush
// radius limits, contour mode, clearing one or all positions and the mouse-state guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "canvas_events.h"
#include "dialog_expectations.h"

namespace guitest {
namespace {

using namespace Velmora;

// The two ClearAll tests that open the confirmation, one cancelling and one accepting, both match
// the dialog against this text, so a change of wording needs editing only here.
const wxString clearAllText =
    "All unsaved results will be irretrievably lost for all positions! Do you really want to "
    "continue?";

// The inherited SetUp loads a single 64 x 48 position, so each test here begins with one image.
class Commands : public LoadedFrameTest {};

// ---- Labels ---------------------------------------------------------------------------------

TEST_F(Commands, PreviousLabelStopsAtZero) {
    // Starting at 1, the first command reaches 0; the second would have to step below the range of
    // an unsigned short label and must leave 0 in place without a dialog.
    frame->currentLabel = 1;
    SendMenu(frame, ID_PreviousLabel);
    EXPECT_EQ(frame->currentLabel, 0);
    EXPECT_NO_DIALOG(SendMenu(frame, ID_PreviousLabel));
    EXPECT_EQ(frame->currentLabel, 0);
}

TEST_F(Commands, NextLabelStopsAt65535WithAMessage) {
    // 65535 is the largest value an unsigned short label can hold. Starting one below it separates
    // the silent step that reaches the limit from the next one, which must show the message and
    // keep the label.
    frame->currentLabel = 65534;
    EXPECT_NO_DIALOG(SendMenu(frame, ID_NextLabel));
    EXPECT_EQ(frame->currentLabel, 65535);
    wxTEST_DIALOG(
        SendMenu(frame, ID_NextLabel),
        ExpectMessage("The maximum number of labels reached!", wxMessageBoxCaptionStr, wxID_OK));
    EXPECT_EQ(frame->currentLabel, 65535);
    // The canvas repaint writes this field, so the test forces a repaint before reading it.
    EXPECT_EQ(RepaintedStatus(2), "Label: 65535");
}

TEST_F(Commands, EmptyLabelSelectsTheBackground) {
    frame->currentLabel = 12;
    SendMenu(frame, ID_EmptyLabel);
    EXPECT_EQ(frame->currentLabel, 0);
}

struct UniqueCase {
    std::string name;
    // Labels that each get one pixel in the image; an empty list leaves only background.
    std::vector<unsigned short> present;
    // The label selected before the command; it must have no influence on the result.
    unsigned short current;
    unsigned short expected;
    // GoogleTest finds this by argument-dependent lookup and prints the case name in failure
    // messages.
    friend void PrintTo(const UniqueCase& c, std::ostream* os) { *os << c.name; }
};

// The fixture already derives from the GoogleTest base class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in that base a second time.
class UniqueLabel : public LoadedFrameTest, public ::testing::WithParamInterface<UniqueCase> {};

TEST_P(UniqueLabel, SelectsTheSmallestAbsentLabel) {
    LabelImage labels(W, H, 1);
    int x = 0;
    // x grows before each write, so the labels land at x = 3, 6, 9 and so on in row 5. Four labels
    // reach x = 12, well inside the width of 64.
    for (unsigned short v : GetParam().present) labels.SetVoxel(x += 3, 5, 0, v);
    SetLabels(labels);
    frame->currentLabel = GetParam().current;
    EXPECT_NO_DIALOG(SendMenu(frame, ID_UniqueLabel));
    EXPECT_EQ(frame->currentLabel, GetParam().expected);
}

// The last argument turns the case name into the test name, so names must be unique and hold only
// letters, digits and underscores. With {1, 2, 3, 5} the smallest absent label is 4; with {2, 3}
// it is 1, although the current label is 9.
INSTANTIATE_TEST_SUITE_P(Cases, UniqueLabel,
                         ::testing::Values(UniqueCase{"gap_at_4", {1, 2, 3, 5}, 1, 4},
                                           UniqueCase{"no_labels", {}, 7, 1},
                                           UniqueCase{"labels_2_3_current_9", {2, 3}, 9, 1}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Commands, UniqueLabelAfterEditsSeesTheEditedLabels) {
    frame->brushRadius = 1;
    // The clicks fall at x = 5, 10 and 15, far enough apart at radius 1 that no label overwrites
    // another.
    for (unsigned short label : {1, 2, 3}) {
        frame->currentLabel = label;
        Click(5 * label, 5);
    }
    SendMenu(frame, ID_UniqueLabel);
    EXPECT_EQ(frame->currentLabel, 4);
    frame->currentLabel = 0;
    Click(10, 5);  // erases label 2
    SendMenu(frame, ID_UniqueLabel);
    EXPECT_EQ(frame->currentLabel, 2);
}

TEST_F(Commands, UniqueLabelWithEveryLabelInUseShowsAMessage) {
    // 256 x 256 pixels hold the background and each of the 65535 labels once.
    frame->images.clear(), frame->labels.clear(), frame->imagePaths.clear();
    // The position vectors were emptied together above, so this image becomes index 0 and
    // labels[0] belongs to it.
    AddPosition(*frame, tesk::Image3d<float>(256, 256, 1), "all-labels.tif");
    // The linear index doubles as the label: voxel 0 stays background and voxel 65535 gets label
    // 65535. The counter is wider than the label type because an unsigned short could not reach
    // 65536 to end the loop.
    for (std::size_t i = 0; i < 65536; ++i)
        frame->labels[0].SetVoxel(i, static_cast<unsigned short>(i));
    frame->ShowPosition(0);
    frame->currentLabel = 17;
    wxTEST_DIALOG(
        SendMenu(frame, ID_UniqueLabel),
        ExpectMessage("Maximum number of labels reached!", wxMessageBoxCaptionStr, wxID_OK));
    EXPECT_EQ(frame->currentLabel, 17);
}

// ---- Brush radius and mode ------------------------------------------------------------------

TEST_F(Commands, BrushRadiusStaysWithin1And99) {
    // Each limit is tested by a step against it and then a step away, 99 to 98 and 1 to 2, which
    // shows that the commands still work at the limit.
    frame->brushRadius = 99;
    SendMenu(frame, ID_IncreaseBrushRadius);
    EXPECT_EQ(frame->brushRadius, 99);
    SendMenu(frame, ID_DecreaseBrushRadius);
    EXPECT_EQ(frame->brushRadius, 98);
    frame->brushRadius = 1;
    SendMenu(frame, ID_DecreaseBrushRadius);
    EXPECT_EQ(frame->brushRadius, 1);
    SendMenu(frame, ID_IncreaseBrushRadius);
    EXPECT_EQ(frame->brushRadius, 2);
}

TEST_F(Commands, ContourModeFreezesTheRadiusAndShowsRadius1) {
    // The stored radius must stay 10 throughout; only the status field shows 1 while contour mode
    // is on, so leaving the mode brings 10 back.
    frame->brushRadius = 10;
    SendMenu(frame, ID_ContourMode);
    ASSERT_TRUE(frame->contourMode);
    SendMenu(frame, ID_IncreaseBrushRadius);
    SendMenu(frame, ID_DecreaseBrushRadius);
    EXPECT_EQ(frame->brushRadius, 10);
    frame->UpdateStatusBar();
    EXPECT_EQ(Status(3), "Radius: 1");
    EXPECT_EQ(Status(5), "Mode: Contour");
    SendMenu(frame, ID_ContourMode);
    frame->UpdateStatusBar();
    EXPECT_EQ(Status(3), "Radius: 10");
    EXPECT_EQ(Status(5), "Mode: Brush");
}

TEST_F(Commands, ContourModeDuringAStrokeDropsTheOutline) {
    // No Release is sent, so the outline is still open when the mode is switched off. Its points
    // must be discarded and all 64 * 48 = 3072 label pixels stay 0.
    SendMenu(frame, ID_ContourMode);
    Press(10, 10);
    Drag(20, 10);
    Drag(20, 20);
    SendMenu(frame, ID_ContourMode);
    EXPECT_FALSE(frame->contourMode);
    EXPECT_TRUE(frame->contourPoints.empty());
    EXPECT_EQ(CountValue(Current(), 0), std::size_t(W * H));
}

TEST_F(Commands, ViewTogglesFlipTheirFlags) {
    // The starting values are read from the frame, so the test does not depend on the defaults.
    const bool numbers = frame->labelNumbers, raw = frame->onlyRawImageData,
               contours = frame->onlyContours;
    SendMenu(frame, ID_LabelNumbers);
    SendMenu(frame, ID_OnlyRawImageData);
    SendMenu(frame, ID_OnlyContours);
    EXPECT_EQ(frame->labelNumbers, !numbers);
    EXPECT_EQ(frame->onlyRawImageData, !raw);
    EXPECT_EQ(frame->onlyContours, !contours);
    // Toggling raw display back must leave the contour flag as it was set, since the two are
    // independent.
    SendMenu(frame, ID_OnlyRawImageData);
    EXPECT_EQ(frame->onlyRawImageData, raw);
    EXPECT_EQ(frame->onlyContours, !contours);
}

// Two renderings with the same pixels.
bool SameImage(const wxImage& a, const wxImage& b) {
    // The size comparison comes first and short-circuits, so std::equal cannot read past the end
    // of a smaller b. wxImage stores three bytes per pixel.
    return a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + a.GetWidth() * a.GetHeight() * 3, b.GetData());
}

TEST_F(Commands, OnlyRawImageDataHidesAndRestoresTheColours) {
    const wxImage grey = RenderWholeImage(*frame);  // no labels yet
    LabelImage labels(W, H, 1);
    // The square covers 10 to 14 in both directions, so (10, 10) lies on its border and (12, 12)
    // in its interior.
    for (int y = 10; y < 15; ++y)
        for (int x = 10; x < 15; ++x) labels.SetVoxel(x, y, 0, 1);
    SetLabels(labels);
    ASSERT_TRUE(frame->onlyContours);
    auto pixel = [](const wxImage& image, int x, int y) {
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    };
    const wxImage contours = RenderWholeImage(*frame);
    EXPECT_EQ(pixel(contours, 10, 10), wxColour(255, 0, 0));  // label 1 is red
    EXPECT_EQ(pixel(contours, 12, 12), pixel(grey, 12, 12));  // interior stays grey

    SendMenu(frame, ID_OnlyRawImageData);
    EXPECT_TRUE(SameImage(RenderWholeImage(*frame), grey));
    SendMenu(frame, ID_OnlyRawImageData);
    EXPECT_TRUE(SameImage(RenderWholeImage(*frame), contours));

    // With contours off the whole region is filled, so the interior pixel that was grey above
    // turns red.
    SendMenu(frame, ID_OnlyContours);
    EXPECT_EQ(pixel(RenderWholeImage(*frame), 12, 12), wxColour(255, 0, 0));
}

// ---- Clearing -------------------------------------------------------------------------------

TEST_F(Commands, ClearCurrentPositionIsUndoneByBackspace) {
    LabelImage labels(W, H, 1);
    labels.SetVoxel(3, 4, 0, 2);
    labels.SetVoxel(30, 40, 0, 5);
    SetLabels(labels);
    frame->currentLabel = 9;
    EXPECT_NO_DIALOG(SendMenu(frame, ID_ClearCurrentPosition));
    EXPECT_EQ(CountValue(Current(), 0), std::size_t(W * H));
    // Clearing must zero the label image at its full size, not replace it with an empty one.
    EXPECT_EQ(Current().GetWidth(), std::size_t(W));
    EXPECT_EQ(frame->objectCount, 0u);
    EXPECT_EQ(frame->currentLabel, 1);
    EXPECT_EQ(RepaintedStatus(4), "Objects: 0");

    // Undo has to bring back the exact pixels and also the object count, here labels 2 and 5.
    SendChar(frame, WXK_BACK);
    EXPECT_TRUE(ImagesEqual(Current(), labels));
    EXPECT_EQ(frame->objectCount, 2u);
    EXPECT_EQ(RepaintedStatus(4), "Objects: 2");
}

// Two positions, each with one pixel of label 4, at (1, 1) in the first and (2, 1) in the second.
class ClearAll : public LoadedFrameTest {
  protected:
    void SetUp() override {
        LoadPositions(2);
        for (std::size_t p = 0; p < 2; ++p) {
            frame->labels[p].SetVoxel(p + 1, 1, 0, 4);
            frame->LabelsChanged(p);  // unsaved, as after an edit
        }
        // The voxels were written directly, so the cached counts are dropped and rebuilt; the
        // current position then has one object.
        frame->labelPixelCounts.clear();
        frame->UpdateObjectCount();
        // Clearing selects label 1, so a value of 8 reveals whether the command ran.
        frame->currentLabel = 8;
    }
};

TEST_F(ClearAll, CancelChangesNothing) {
    const std::vector<LabelImage> before = frame->labels;
    wxTEST_DIALOG(SendMenu(frame, ID_ClearAllPositions),
                  ExpectConfirmation(wxID_CANCEL, clearAllText));
    for (std::size_t p = 0; p < 2; ++p) EXPECT_TRUE(ImagesEqual(frame->labels[p], before[p]));
    EXPECT_EQ(frame->currentLabel, 8);
    EXPECT_EQ(frame->objectCount, 1u);
}

TEST_F(ClearAll, OkZeroesEveryPositionAndIsUndoneStepByStep) {
    frame->brushRadius = 1;
    frame->currentLabel = 6;
    // Radius 1 paints a single pixel, so the current position now holds labels 4 and 6, the two
    // objects expected after the first undo.
    Click(20, 20);  // one step: label 6 painted over label 4
    wxTEST_DIALOG(SendMenu(frame, ID_ClearAllPositions), ExpectConfirmation(wxID_OK, clearAllText));
    for (const LabelImage& labels : frame->labels) {
        EXPECT_EQ(labels.GetWidth(), std::size_t(W));
        EXPECT_EQ(labels.GetHeight(), std::size_t(H));
        EXPECT_EQ(CountValue(labels, 0), std::size_t(W * H));
    }
    EXPECT_EQ(frame->currentLabel, 1);
    EXPECT_EQ(RepaintedStatus(4), "Objects: 0");

    // Backspace undoes the clearing, a second one the click.
    SendChar(frame, WXK_BACK);
    EXPECT_EQ(Current().GetVoxel(1, 1, 0), 4);
    EXPECT_EQ(CountValue(Current(), 6), 1u);
    EXPECT_EQ(frame->objectCount, 2u);
    SendChar(frame, WXK_BACK);
    EXPECT_EQ(CountValue(Current(), 6), 0u);
    EXPECT_EQ(frame->objectCount, 1u);
}

TEST_F(ClearAll, DoesNothingWhileTheLeftButtonIsHeld) {
    const std::vector<LabelImage> before = frame->labels;
    // The press falls on the status bar, so that it paints nothing.
    const wxRect bar = frame->GetStatusBar()->GetScreenRect();
    // The button is pressed through the simulator because wxGetMouseState reports the real button,
    // which an event sent straight to the canvas does not change.
    wxUIActionSimulator sim;
    sim.MouseMove(bar.GetLeft() + 10, bar.GetTop() + bar.GetHeight() / 2);
    sim.MouseDown();
    // The command must not be sent until the toolkit reports the button as down, or the press
    // might not yet count.
    ASSERT_TRUE(PumpUntil([] { return wxGetMouseState().LeftIsDown(); }));
    EXPECT_NO_DIALOG(SendMenu(frame, ID_ClearAllPositions));
    sim.MouseUp();
    // Waiting for the release keeps a held button from reaching later tests.
    PumpUntil([] { return !wxGetMouseState().LeftIsDown(); });
    for (std::size_t p = 0; p < 2; ++p) EXPECT_TRUE(ImagesEqual(frame->labels[p], before[p]));
    EXPECT_EQ(frame->currentLabel, 8);
}

// ---- Empty store ----------------------------------------------------------------------------

class EmptyStore : public FrameTest {};

TEST_F(EmptyStore, PositionCommandsDoNothing) {
    frame->currentLabel = 5;
    // With no position loaded, the three commands must return without a dialog, a label change or
    // an undo history.
    EXPECT_NO_DIALOG({
        SendMenu(frame, ID_UniqueLabel);
        SendMenu(frame, ID_ClearCurrentPosition);
        SendMenu(frame, ID_ClearAllPositions);
    });
    EXPECT_EQ(frame->currentLabel, 5);
    EXPECT_TRUE(frame->histories.empty());
    // The commands that only change frame members still work.
    SendMenu(frame, ID_NextLabel);
    EXPECT_EQ(frame->currentLabel, 6);
}

}  // namespace
}  // namespace guitest
