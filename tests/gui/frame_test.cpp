// The main frame: start state, menus, status bar, closing with and without positions, and the
// keyboard path from the canvas to the frame's key table.
#include <wx/menu.h>

#include "gui_support.h"

namespace {

using namespace Velmora;
using guitest::AddPosition;
using guitest::ExpectConfirmation;
using guitest::FrameTest;
using guitest::Pump;
using guitest::PumpUntil;

// The two literals join into one string with a line break between the sentences. Closing the
// window and choosing Quit must both ask with this same text.
const char* const closeQuestion =
    "After terminating the application, all unsaved results will be irretrievably lost!\n"
    "Do you really want to continue?";

// One menu item as the user sees it.
struct MenuItemCase {
    // The key for looking the item up in the menu bar, so the order of the table need not follow
    // the order of the menus.
    int id;
    const char* label;  // with the accelerator after the tab
    const char* help;
    // True for check items and radio items alike, because wxMenuItem::IsCheckable does not tell
    // the two apart.
    bool checkable;
};

// clang-format off
const MenuItemCase menuItems[] = {
    {ID_OpenImages, "Open images...\tCtrl+O", "Select images to be analyzed.", false},
    {ID_LoadSegmentationResults, "Load segmentation results\tCtrl+L", "Load segmentation results for individual positions.", false},
    {ID_LoadSegmentationResultsFromFolder, "Load segmentation results from folder...\tCtrl+Shift+L", "Load segmentation results for individual positions from a folder.", false},
    {ID_SaveSegmentationResults, "Save segmentation results\tCtrl+S", "Save segmentation results for individual positions.", false},
    {ID_SaveSegmentationResultsToFolder, "Save segmentation results to folder...\tCtrl+Shift+S", "Save segmentation results for individual positions to a folder.", false},
    {ID_ExportQuantitativeResults, "Export quantitative results...\tCtrl+E", "Export quantitative results to a text file.", false},
    {ID_ExportSizeSummary, "Export size summary...", "Export the size distribution of every position to a text file.", false},
    {ID_ExportImageResults, "Export image results\tCtrl+I", "Export image results.", false},
    {ID_ExportImageResultsToFolder, "Export image results to folder...\tCtrl+Shift+I", "Export image results.", false},
    {ID_Quit, "Quit\tCtrl+Q", "Quit the application.", false},
    {ID_LabelNumbers, "Label numbers\tF5", "Display label numbers.", true},
    {ID_OnlyRawImageData, "Only raw image data\tF6", "Display only raw image data without labels.", true},
    {ID_OnlyContours, "Only contours\tF7", "Display either contours or complete components", true},
    {ID_ContourMode, "Contour mode\tC", "Switch between the Contour and Brush modes.", true},
    {ID_PreviousLabel, "Previous label\tF1", "", false},
    {ID_NextLabel, "Next label\tF2", "", false},
    {ID_EmptyLabel, "Empty label\tE", "", false},
    {ID_UniqueLabel, "Unique label\tU", "Find a label not used at the current position.", false},
    {ID_DecreaseBrushRadius, "Decrease brush radius\tF3", "", false},
    {ID_IncreaseBrushRadius, "Increase brush radius\tF4", "", false},
    {ID_Undo, "Undo: 0\tCtrl+Z", "Undo the last change of the labels.", false},
    {ID_Redo, "Redo: 0\tCtrl+Y", "Redo the last undone change of the labels.", false},
    {ID_DeleteObject, "Delete object\tDel", "Remove the object under the mouse pointer.", false},
    {ID_ClearCurrentPosition, "Clear current position\tCtrl+Del", "Discard all labels from the current position.", false},
    {ID_ClearAllPositions, "Clear all positions\tShift+Del", "Discard all labels from all positions.", false},
    {ID_FillOpacity25, "25 %", "", true},
    {ID_FillOpacity50, "50 %", "", true},
    {ID_FillOpacity100, "100 %", "", true},
    {ID_Parameters, "Parameters...\tCtrl+P", "Set the parameters of the detection and segmentation routines.", false},
    {ID_SetPixelSize, "Set pixel size...", "Give images without a calibration their pixel size in nanometres.", false},
    {ID_DetectExosomesSingle, "Detect exosomes (current position)\tCtrl+D", "Run the automatic exosome detection routine for the current position.", false},
    {ID_DetectExosomesEmpty, "Detect exosomes (empty positions)\tCtrl+Alt+D", "Run the automatic exosome detection routine for all empty positions.", false},
    {ID_DetectExosomesAll, "Detect exosomes (all positions)\tCtrl+Shift+D", "Run the automatic exosome detection routine for all positions.", false},
    {ID_SegmentExosomesSingle, "Segment exosomes (current position)\tCtrl+R", "Run the automatic exosome segmentation routine for the current position.", false},
    {ID_SegmentExosomesAll, "Segment exosomes (all positions)\tCtrl+Shift+R", "Run the automatic exosome segmentation routine for all positions.", false},
    {ID_SizeDistribution, "Size distribution...", "Show the histogram of the object diameters.", false},
    {ID_Controls, "Controls", "Show the list of predefined actions.", false},
    {ID_About, "About", "Display information about this application.", false},
};
// clang-format on

TEST_F(FrameTest, StartsEmptyWithTitleStatusAndMarks) {
    EXPECT_EQ(frame->GetTitle(), "TEM Velmora");
    EXPECT_TRUE(frame->images.empty());
    EXPECT_EQ(frame->canvas->GetImage(), nullptr);

    wxStatusBar* bar = frame->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetFieldsCount(), 6);
    // In wxWidgets a negative width marks a field that takes the remaining space. Entry 0 is
    // therefore no minimum, and the loop below starts at 1.
    const int widths[] = {-1, 120, 60, 60, 80, 100};
    // The widths are lower bounds, since a field may be made wider to fit its text. A field that
    // became variable would fail here too, as its width would be negative.
    for (int i = 1; i < 6; ++i) EXPECT_GE(bar->GetStatusWidth(i), widths[i]) << "field " << i;
    EXPECT_EQ(bar->GetStatusWidth(0), -1);
    EXPECT_EQ(Status(0), "");
    // A dash stands for "no position shown". An image that is loaded but has no calibration gives
    // "unknown" instead, see PixelSizeTest.
    EXPECT_EQ(Status(1), "Pixel size: -");
    EXPECT_EQ(Status(2), "Label: -");
    EXPECT_EQ(Status(3), "Radius: -");
    EXPECT_EQ(Status(4), "Objects: -");
    EXPECT_EQ(Status(5), "Mode: -");

    wxMenuBar* menus = frame->GetMenuBar();
    EXPECT_FALSE(menus->IsChecked(ID_OnlyRawImageData));
    // Contours are the one display option that is on from the start, so a test that needs filled
    // objects has to switch it off itself.
    EXPECT_TRUE(menus->IsChecked(ID_OnlyContours));
    EXPECT_FALSE(menus->IsChecked(ID_LabelNumbers));
    EXPECT_FALSE(menus->IsChecked(ID_ContourMode));
}

// Walks the expected table and looks each entry up in the menu bar. An item that is in a menu but
// not in the table goes unnoticed by that loop; for the File menu the list comparison at the end
// catches it.
TEST_F(FrameTest, MenusHoldEveryCommandWithItsTexts) {
    wxMenuBar* menus = frame->GetMenuBar();
    ASSERT_EQ(menus->GetMenuCount(), 5u);
    const char* titles[] = {"&File", "&View", "&Drawing", "&Analysis", "&Help"};
    // GetMenuLabel keeps the mnemonic ampersand, so the expected titles have to contain it as
    // well.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(menus->GetMenuLabel(i), titles[i]);
    EXPECT_EQ(menus->FindItem(20011), nullptr);

    for (const MenuItemCase& c : menuItems) {
        // All table rows share the same checks, so the trace is what tells which item a failure
        // belongs to.
        SCOPED_TRACE(c.label);
        wxMenuItem* item = menus->FindItem(c.id);
        // The assertion ends the whole test, because the next lines dereference the item. Rows
        // after a missing item are then not checked in that run.
        ASSERT_NE(item, nullptr);
        // GetItemLabel returns the text with its tab and accelerator, so a changed shortcut fails
        // here just like a changed wording.
        EXPECT_EQ(item->GetItemLabel(), c.label);
        EXPECT_EQ(item->GetHelp(), c.help);
        EXPECT_EQ(item->IsCheckable(), c.checkable);
    }
    // Item order within the menus, separators included.
    const wxMenuItemList& file = menus->GetMenu(0)->GetMenuItems();
    // Separators are entered as 0 to give them a fixed value in the expected list, whatever id the
    // toolkit assigns to them.
    std::vector<int> ids;
    for (wxMenuItem* item : file) ids.push_back(item->IsSeparator() ? 0 : item->GetId());
    // Comparing whole vectors checks order and number together: an added, missing or moved File
    // item or separator fails, so a new command has to be entered here at its place.
    EXPECT_EQ(ids,
              (std::vector<int>{ID_OpenImages, 0, ID_LoadSegmentationResults,
                                ID_LoadSegmentationResultsFromFolder, ID_SaveSegmentationResults,
                                ID_SaveSegmentationResultsToFolder, 0, ID_ExportQuantitativeResults,
                                ID_ExportSizeSummary, ID_ExportImageResults, ID_ExportImageResultsToFolder, 0, ID_Quit}));
}

// With no image loaded the commands that need one are greyed; the others stay available.
TEST_F(FrameTest, CommandsNeedingAnImageAreGreyedUntilOneIsLoaded) {
    // A command that works on loaded images belongs in this list and one that is usable at once in
    // the next. Ids in neither, such as ID_Undo, are not looked at by this test.
    const int needing[] = {ID_LoadSegmentationResults, ID_LoadSegmentationResultsFromFolder,
                           ID_SaveSegmentationResults, ID_SaveSegmentationResultsToFolder,
                           ID_ExportQuantitativeResults, ID_ExportImageResults,
                           ID_ExportImageResultsToFolder, ID_ClearCurrentPosition,
                           ID_ClearAllPositions, ID_UniqueLabel, ID_DetectExosomesSingle,
                           ID_DetectExosomesAll, ID_DetectExosomesEmpty,
                           ID_SegmentExosomesSingle, ID_SegmentExosomesAll, ID_DeleteObject,
                           ID_SetPixelSize};
    const int always[] = {ID_OpenImages,     ID_Quit,          ID_Parameters,
                          ID_Controls,       ID_About,         ID_ContourMode,
                          ID_LabelNumbers,   ID_OnlyRawImageData, ID_OnlyContours,
                          ID_FillOpacity25,  ID_FillOpacity100};
    wxMenuBar* menus = frame->GetMenuBar();
    // The label is printed on failure because the bare id would not tell which command is meant.
    for (int id : needing) EXPECT_FALSE(menus->IsEnabled(id)) << menus->GetLabel(id);
    for (int id : always) EXPECT_TRUE(menus->IsEnabled(id)) << menus->GetLabel(id);

    AddPosition(*frame, tesk::Image3d<float>(8, 8, 1), "/tmp/a.tif");
    frame->ShowPosition(0);
    // There is no Pump() between ShowPosition and these checks, so the enabled states must already
    // be up to date when ShowPosition returns.
    for (int id : needing) EXPECT_TRUE(menus->IsEnabled(id)) << menus->GetLabel(id);
    for (int id : always) EXPECT_TRUE(menus->IsEnabled(id)) << menus->GetLabel(id);
}

TEST_F(FrameTest, KeysDoNothingWithoutPositions) {
    // Passed on (so that the menu accelerators still get them), but nothing changes.
    for (int key : {int('+'), int('c'), int(WXK_PAGEDOWN), int(WXK_END), int(WXK_BACK)}) {
        EXPECT_FALSE(guitest::SendChar(frame->canvas, key)) << key;
    }
    // Had the keys acted, '+' would have raised the zoom level and 'c' switched the mode. The
    // empty log shows that they are not answered with a message either.
    EXPECT_EQ(frame->zoomLevel, 0);
    EXPECT_FALSE(frame->contourMode);
    EXPECT_EQ(frame->GetTitle(), "TEM Velmora");
    EXPECT_TRUE(log->records.empty());
}

struct PixelSizeCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and consist
    // of letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // Pixels per micrometre in x, y and z, followed by a flag that tells whether the values are
    // defined at all.
    tesk::Resolution resolution;
    const char* text;
};

// FrameTest supplies the frame and WithParamInterface supplies GetParam(), which lets the
// parametrised cases use the same fixture as the plain tests.
class PixelSizeTest : public FrameTest, public ::testing::WithParamInterface<PixelSizeCase> {};

// The field shows 1000 divided by the pixels per micrometre, x before y, with one decimal.
TEST_P(PixelSizeTest, StatusShowsNanometresPerPixel) {
    tesk::Image3d<float> image(20, 10, 1);
    image.SetResolution(GetParam().resolution);
    AddPosition(*frame, std::move(image), "/tmp/a.tif");
    frame->ShowPosition(0);
    frame->UpdateStatusBar();
    EXPECT_EQ(Status(1), GetParam().text);
}

// Worked through: 1000 / 2.5 = 400.0, and 1000 / 3 = 333.33 is shown as 333.3. The anisotropic
// case, 2 and 4 pixels per micrometre, gives 500.0x250.0 and would reveal swapped axes. The
// undefined case has the valid-looking value 1, which would read 1000.0x1000.0, so the flag alone
// must lead to "unknown".
INSTANTIATE_TEST_SUITE_P(
    Resolutions, PixelSizeTest,
    ::testing::Values(
        PixelSizeCase{"quarter_micrometre", {2.5f, 2.5f, 1.0f, true}, "Pixel size: 400.0x400.0 nm"},
        PixelSizeCase{"thirds", {3.0f, 3.0f, 1.0f, true}, "Pixel size: 333.3x333.3 nm"},
        PixelSizeCase{"anisotropic", {2.0f, 4.0f, 1.0f, true}, "Pixel size: 500.0x250.0 nm"},
        PixelSizeCase{"undefined", {1.0f, 1.0f, 1.0f, false}, "Pixel size: unknown"}),
    [](const ::testing::TestParamInfo<PixelSizeCase>& info) { return info.param.name; });

TEST_F(FrameTest, StatusFollowsLabelModeAndObjects) {
    tesk::Image3d<float> image(10, 10, 1);
    AddPosition(*frame, std::move(image), "/tmp/a.tif");
    frame->labels[0].SetVoxel(1, 1, 0, 1);
    frame->labels[0].SetVoxel(5, 5, 0, 2);
    frame->labels[0].SetVoxel(8, 2, 0, 7);
    // This voxel touches the previous one and has the same label, so both form one object. The
    // expected count of 3 thus differs from the number of labelled voxels, 4, and from the highest
    // label, 7.
    frame->labels[0].SetVoxel(8, 3, 0, 7);
    frame->ShowPosition(0);
    frame->currentLabel = 4;
    frame->brushRadius = 17;
    // The members above were set directly, without a command that would refresh the display, so
    // the status bar has to be updated by hand.
    frame->UpdateStatusBar();
    EXPECT_EQ(Status(2), "Label: 4");
    EXPECT_EQ(Status(3), "Radius: 17");
    EXPECT_EQ(Status(4), "Objects: 3");
    EXPECT_EQ(Status(5), "Mode: Brush");

    frame->contourMode = true;
    frame->UpdateStatusBar();
    // Contour mode displays a radius of 1 without touching brushRadius. That is why 17 comes back
    // below when the mode is switched off again.
    EXPECT_EQ(Status(3), "Radius: 1");
    EXPECT_EQ(Status(5), "Mode: Contour");
    frame->contourMode = false;
    frame->UpdateStatusBar();
    EXPECT_EQ(Status(3), "Radius: 17");
}

// The widest text of every field is shown whole (the status bar marks a field it had to cut),
// in a window of a usual width.
TEST_F(FrameTest, StatusFieldsShowTheirWidestTextsWhole) {
    tesk::Image3d<float> image(10, 10, 1);
    // One pixel per micrometre gives 1000.0 nm per axis, the widest text expected of the pixel
    // size field.
    image.SetResolution({1.0f, 1.0f, 1.0f, true});
    AddPosition(*frame, std::move(image), "/tmp/a.tif");
    frame->labels[0].SetVoxel(1, 1, 0, 1);
    frame->ShowPosition(0);
    frame->SetSize(1360, 600);
    // The largest value an unsigned short label can hold, hence five digits.
    frame->currentLabel = 65535;
    frame->brushRadius = 99;
    // Set after ShowPosition and far from the single labelled voxel: UpdateStatusBar is expected
    // to print the stored count, not to count again.
    frame->objectCount = 65535;
    frame->contourMode = true;
    frame->UpdateStatusBar();
    wxStatusBar* bar = frame->GetStatusBar();
    // The status bar notes whether it had to cut a field while drawing it, so it must be repainted
    // with the new texts before IsEllipsized means anything.
    bar->Refresh();
    bar->Update();
    Pump();
    EXPECT_EQ(Status(1), "Pixel size: 1000.0x1000.0 nm");
    EXPECT_EQ(Status(2), "Label: 65535");
    EXPECT_EQ(Status(4), "Objects: 65535");
    EXPECT_EQ(Status(5), "Mode: Contour");
    // Field 0 is left out because it has no fixed width; it takes what the others leave.
    for (int i = 1; i < 6; ++i)
        EXPECT_FALSE(bar->GetField(i).IsEllipsized())
            << "field " << i << " cut: " << Status(i) << " in " << bar->GetStatusWidth(i) << " px";
    // A second pass is needed because no single mode shows all the widest texts: "Contour" is
    // longer than "Brush", but contour mode shows the radius as 1 and hides the two digits of 99.
    frame->contourMode = false;
    frame->UpdateStatusBar();
    bar->Refresh();
    bar->Update();
    Pump();
    EXPECT_EQ(Status(3), "Radius: 99");
    EXPECT_FALSE(bar->GetField(3).IsEllipsized()) << Status(3);
}

TEST_F(FrameTest, RepaintRewritesTheStatusBar) {
    tesk::Image3d<float> image(10, 10, 1);
    AddPosition(*frame, std::move(image), "/tmp/a.tif");
    frame->ShowPosition(0);
    // Written past the frame's own update, so the text can disappear only if the status bar is
    // really rewritten.
    frame->SetStatusText("stale", 2);
    frame->currentLabel = 9;
    // UpdateStatusBar is deliberately not called here. The repaint arrives through the event loop,
    // which is why the result is waited for and not read at once.
    frame->RefreshFrame();
    EXPECT_TRUE(PumpUntil([this] { return Status(2) == "Label: 9"; })) << Status(2);
}

TEST_F(FrameTest, CloseWithoutPositionsAsksNothing) {
    // No dialog is expected, so the call stands outside wxTEST_DIALOG, where nothing would answer
    // a question.
    frame->Close();
    // Close() does not delete a top-level window at once; wxWidgets destroys it later from the
    // event loop. The frame pointer turns null when that has happened.
    EXPECT_TRUE(PumpUntil([this] { return !frame; }));
}

TEST_F(FrameTest, CloseWithPositionsAsksAndCancelKeepsEverything) {
    AddPosition(*frame, tesk::Image3d<float>(8, 8, 1), "/tmp/a.tif");
    frame->ShowPosition(0);
    frame->labels[0].SetVoxel(2, 2, 0, 5);
    // SetVoxel changes the label image without the frame knowing. This call reports the change for
    // position 0, so that there is something unsaved to ask about.
    frame->LabelsChanged(0);  // as an edit would
    wxTEST_DIALOG(frame->Close(), ExpectConfirmation(wxID_CANCEL, closeQuestion));
    // Gives a destruction that was scheduled in spite of Cancel the time to happen, so the next
    // check would notice it.
    Pump();
    // An assertion, since the lines below dereference the frame.
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->images.size(), 1u);
    EXPECT_EQ(frame->labels[0].GetVoxel(2, 2, 0), 5);
    EXPECT_TRUE(frame->IsShown());
}

// Quits twice on the same frame: Cancel must leave it open with its unsaved state, so the second
// attempt asks the same question again, and OK then closes it.
TEST_F(FrameTest, QuitAsksLikeClosingAndOkEnds) {
    AddPosition(*frame, tesk::Image3d<float>(8, 8, 1), "/tmp/a.tif");
    frame->ShowPosition(0);
    frame->LabelsChanged(0);  // something unsaved
    wxTEST_DIALOG(guitest::SendMenu(frame, ID_Quit),
                  ExpectConfirmation(wxID_CANCEL, closeQuestion));
    Pump();
    ASSERT_TRUE(frame);
    wxTEST_DIALOG(guitest::SendMenu(frame, ID_Quit), ExpectConfirmation(wxID_OK, closeQuestion));
    EXPECT_TRUE(PumpUntil([this] { return !frame; }));
}

// Keys typed while the canvas has the focus reach the frame's key table exactly once.
TEST_F(FrameTest, CanvasForwardsKeysToTheFrame) {
    // Much larger than the canvas, so that there is room to scroll in both directions in the
    // second half of the test.
    AddPosition(*frame, tesk::Image3d<float>(2000, 2000, 1), "/tmp/a.tif");
    frame->ShowPosition(0);
    Pump();
    EXPECT_TRUE(guitest::SendChar(frame->canvas, '+'));
    // A key handled both by the canvas and by the frame would give 2 here.
    EXPECT_EQ(frame->zoomLevel, 1);
    EXPECT_TRUE(guitest::SendChar(frame->canvas, '-'));
    // The second press takes the level from 0 to -1, showing that zooming out continues below the
    // original size.
    EXPECT_TRUE(guitest::SendChar(frame->canvas, '-'));
    EXPECT_EQ(frame->zoomLevel, -1);
    EXPECT_TRUE(guitest::SendChar(frame->canvas, '0'));
    EXPECT_EQ(frame->zoomLevel, 0);
    // Level 0 means original size, so the scale must be back at 1 and not merely close to it after
    // the steps up and down.
    EXPECT_FLOAT_EQ(frame->zoomScale, 1.0f);

    // Arrows scroll by scrollStep, once per key (from the origin: zooming moved the view).
    frame->canvas->Scroll(0, 0);
    EXPECT_TRUE(guitest::SendChar(frame->canvas, WXK_RIGHT));
    EXPECT_TRUE(guitest::SendChar(frame->canvas, WXK_DOWN));
    EXPECT_TRUE(guitest::SendChar(frame->canvas, WXK_DOWN));
    // One step right and two down at 50 units each.
    EXPECT_EQ(frame->canvas->GetViewStart(), wxPoint(50, 100));
    EXPECT_TRUE(guitest::SendChar(frame->canvas, WXK_LEFT));
    EXPECT_TRUE(guitest::SendChar(frame->canvas, WXK_LEFT));
    EXPECT_TRUE(guitest::SendChar(frame->canvas, WXK_UP));
    // The first Left returns from 50 to 0 and the second stays at the edge, while one Up goes from
    // 100 to 50.
    EXPECT_EQ(frame->canvas->GetViewStart(), wxPoint(0, 50));

    // Upper-case C and other keys outside the table are passed on.
    EXPECT_FALSE(guitest::SendChar(frame->canvas, 'C'));
    EXPECT_FALSE(guitest::SendChar(frame->canvas, 'x'));
    EXPECT_FALSE(frame->contourMode);
}

// A new user's first keys: the shortcuts of the menus work before any image is loaded.
TEST_F(FrameTest, TypedShortcutsWorkWithoutPositions) {
    // Simulated keys go to whichever window has the focus, so without it the checks below would
    // say nothing about the shortcuts.
    ASSERT_TRUE(FocusCanvasForKeys()) << "the canvas did not get the keyboard focus";
    wxUIActionSimulator sim;
    sim.Char('o', wxMOD_CONTROL);
    EXPECT_TRUE(PumpUntil([this] { return choosers->imageCalls == 1; }))
        << "Ctrl+O did not ask for images";
    // A disabled frame ignores keys, so the next shortcut is sent only after the frame accepts
    // input again. The focus is then set anew, as it may have moved meanwhile.
    ASSERT_TRUE(PumpUntil([this] { return frame->IsEnabled(); }));
    ASSERT_TRUE(FocusCanvasForKeys());
    sim.Char('q', wxMOD_CONTROL);
    // Nothing is loaded, so the frame closes without the question about unsaved results.
    EXPECT_TRUE(PumpUntil([this] { return !frame; })) << "Ctrl+Q did not close the frame";
}

TEST_F(FrameTest, DisabledFrameIgnoresKeys) {
    AddPosition(*frame, tesk::Image3d<float>(100, 100, 1), "/tmp/a.tif");
    frame->ShowPosition(0);
    frame->Disable();
    // True means that the key was consumed. A frame without positions passes its keys on, but a
    // disabled one swallows them, and the zoom level stays at 0.
    EXPECT_TRUE(guitest::SendChar(frame->canvas, '+'));
    EXPECT_EQ(frame->zoomLevel, 0);
    frame->Enable();
}

// Real key presses through the display server: the focus sits on the canvas (GTK does not let
// the frame keep it), and the keys still reach the frame's key table.
TEST_F(FrameTest, TypedKeysReachTheKeyTable) {
    // With three positions the keys can be told apart: Home must go from 2 straight to 0, which a
    // single step back would not do.
    for (const char* name : {"/tmp/a.tif", "/tmp/b.tif", "/tmp/c.tif"})
        AddPosition(*frame, tesk::Image3d<float>(600, 600, 1), name);
    frame->ShowPosition(0);
    ASSERT_TRUE(FocusCanvasForKeys()) << "the canvas did not get the keyboard focus";
    wxUIActionSimulator sim;
    sim.Char(WXK_PAGEDOWN);
    // The key travels through the display server and takes effect later. Waiting for each result
    // before sending the next key keeps the steps in order.
    EXPECT_TRUE(PumpUntil([this] { return frame->currentPosition == 1; }));
    sim.Char(WXK_END);
    EXPECT_TRUE(PumpUntil([this] { return frame->currentPosition == 2; }));
    sim.Char('-');  // ("+" needs a shift level that depends on the keyboard map)
    EXPECT_TRUE(PumpUntil([this] { return frame->zoomLevel == -1; }));
    sim.Char(WXK_HOME);
    EXPECT_TRUE(PumpUntil([this] { return frame->currentPosition == 0; }));
    // "c" is both the accelerator of "Contour mode" and a key of the table: it toggles once.
    sim.Char('c');
    EXPECT_TRUE(PumpUntil([this] { return frame->contourMode; }));
    // The wait above ends at the first toggle. Pumping once more lets a second one arrive, which
    // would switch the mode off again and fail the check below.
    Pump();
    // Each key acted once.
    EXPECT_TRUE(frame->contourMode);
    EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ID_ContourMode));
    EXPECT_EQ(frame->zoomLevel, -1);
    EXPECT_EQ(frame->currentPosition, 0u);
    // The single-letter accelerators of the Drawing menu work from the keyboard as well.
    frame->labels[0].SetVoxel(0, 1);
    frame->labels[0].SetVoxel(1, 2);
    // The voxels were written directly, so the stored pixel counts per label are dropped as well;
    // otherwise the search for an unused label could rest on counts that lack labels 1 and 2.
    frame->labelPixelCounts.clear();
    sim.Char('e');
    EXPECT_TRUE(PumpUntil([this] { return frame->currentLabel == 0; }));
    sim.Char('u');
    // Labels 1 and 2 are in use and 0 is the empty label, so 3 is expected.
    EXPECT_TRUE(PumpUntil([this] { return frame->currentLabel == 3; }));
    sim.Char('c');
    EXPECT_TRUE(PumpUntil([this] { return !frame->contourMode; }));
    Pump();
    EXPECT_FALSE(frame->GetMenuBar()->IsChecked(ID_ContourMode));
    // Still the value chosen by "u": leaving contour mode must not change the current label.
    EXPECT_EQ(frame->currentLabel, 3);
}

}  // namespace
