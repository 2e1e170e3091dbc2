// Unsaved changes: the "*" in the title, the loss questions of close, open and clear asked only
// while something is unsaved, and the question before detection replaces hand-edited labels.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "canvas_events.h"
#include "dialog_expectations.h"

namespace guitest {
namespace {

using namespace Velmora;

bool Marked(const wxString& title) { return title.StartsWith("*"); }

class Unsaved : public LoadedFrameTest {
  protected:
    void SetUp() override { LoadPositions(2); }

    // A real click of the brush on the canvas, as the user edits.
    void ClickWithTheMouse(int x, int y) {
        frame->brushRadius = 2;
        frame->currentLabel = 3;
        MovePointer(x, y);
        wxUIActionSimulator sim;
        sim.MouseClick();
        ASSERT_TRUE(PumpUntil([&] { return Current().GetVoxel(x, y, 0) == 3; }));
        PumpUntil([] { return !wxGetMouseState().LeftIsDown(); });
        Pump();
    }
};

TEST_F(Unsaved, AnEditMarksTheTitleAndSavingClearsIt) {
    EXPECT_FALSE(Marked(frame->GetTitle())) << frame->GetTitle();
    ClickWithTheMouse(10, 12);
    EXPECT_TRUE(Marked(frame->GetTitle())) << frame->GetTitle();
    EXPECT_EQ(frame->GetTitle(), "*Position [1/2] - " + frame->imagePaths[0]);

    SendMenu(frame, ID_SaveSegmentationResults);
    EXPECT_EQ(frame->GetTitle(), "Position [1/2] - " + frame->imagePaths[0]);
    // Saved: closing now loses nothing and asks nothing.
    EXPECT_NO_DIALOG(frame->Close());
    EXPECT_TRUE(PumpUntil([this] { return !frame; }));
}

TEST_F(Unsaved, LoadingTheSavedFileClearsTheMarkAndAFailedSaveKeepsIt) {
    frame->StampBrush(5, 5, 4, 2);
    SendMenu(frame, ID_SaveSegmentationResults);
    frame->StampBrush(30, 30, 4, 2);
    ASSERT_TRUE(Marked(frame->GetTitle()));

    // Into a folder that does not exist nothing is written: still unsaved.
    choosers->folder = wxString::FromUTF8(File("missing/folder"));
    SendMenu(frame, ID_SaveSegmentationResultsToFolder);
    EXPECT_EQ(log->AtLevel(wxLOG_Error).size(), 2u);
    EXPECT_TRUE(Marked(frame->GetTitle()));

    wxTEST_DIALOG(
        SendMenu(frame, ID_LoadSegmentationResults),
        ExpectConfirmation(wxID_OK,
                           "All unsaved results will be irretrievably lost!\nDo you really want to "
                           "continue?"));
    EXPECT_EQ(Current().GetVoxel(30, 30, 0), 0);
    EXPECT_FALSE(Marked(frame->GetTitle())) << frame->GetTitle();
    EXPECT_NO_DIALOG(SendMenu(frame, ID_ClearAllPositions));
}

// The loss questions, each with its text as before.
struct LossCase {
    std::string name;
    std::function<void(MainFrame&)> command;
    std::string question;
    friend void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }
};

class LossQuestion : public Unsaved, public ::testing::WithParamInterface<LossCase> {};

TEST_P(LossQuestion, IsAskedAfterAnEditButNotAfterSaving) {
    frame->ShowPosition(1);
    frame->StampBrush(20, 20, 7, 3);  // an edit of the second position
    frame->ShowPosition(0);
    wxTEST_DIALOG(GetParam().command(*frame), ExpectConfirmation(wxID_CANCEL, GetParam().question));
    Pump();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->labels[1].GetVoxel(20, 20, 0), 7);

    SendMenu(frame, ID_SaveSegmentationResults);
    choosers->images.reset();  // "Open images" goes no further than its chooser
    EXPECT_NO_DIALOG(GetParam().command(*frame));
    Pump();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LossQuestion,
    ::testing::Values(
        LossCase{"close", [](MainFrame& f) { f.Close(); },
                 "After terminating the application, all unsaved results will be irretrievably "
                 "lost!\nDo you really want to continue?"},
        LossCase{"open", [](MainFrame& f) { SendMenu(&f, ID_OpenImages); },
                 "After selecting new images, all unsaved results will be irretrievably lost!\n"
                 "Do you really want to continue?"},
        LossCase{"clear_all", [](MainFrame& f) { SendMenu(&f, ID_ClearAllPositions); },
                 "All unsaved results will be irretrievably lost for all positions! Do you "
                 "really want to continue?"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace guitest
