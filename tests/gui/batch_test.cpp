// The Analysis menu's detection and segmentation commands through the real frame: the progress
// dialog's range and values as the user sees them, the positions visited and skipped, the
// missing-seeds and unknown-pixel-size warnings, failures reported per position, and the frame
// enabled again afterwards.
#include <wx/eventfilter.h>
#include <wx/progdlg.h>
#include <wx/uiaction.h>

#include "data/label_files.h"
#include "dialog_expectations.h"
#include "gui_support.h"

namespace {

using namespace Velmora;
using guitest::AddPosition;
using guitest::ExpectConfirmation;
using guitest::FrameTest;
using guitest::PumpUntil;
using guitest::SendMenu;
using guitest::SmallMicrograph;

// Watches every progress dialog while events are processed (the dialog yields at each update)
// and records what it shows.
class ProgressSpy : public wxEventFilter {
public:
    struct Sample {
        int range, value;
        std::string message;
    };
    std::vector<Sample> samples;

    ProgressSpy() { wxEvtHandler::AddFilter(this); }
    ~ProgressSpy() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent&) override {
        for (wxWindow* w : wxTopLevelWindows)
            // Only once shown: before that the dialog is still being built.
            if (auto* dialog = dynamic_cast<wxGenericProgressDialog*>(w); dialog && dialog->IsShown()) {
                Sample s{dialog->GetRange(), dialog->GetValue(), dialog->GetMessage().utf8_string()};
                if (s.range == 1000000000) continue;  // created, its range not yet set
                if (samples.empty() || s.range != samples.back().range ||
                    s.value != samples.back().value || s.message != samples.back().message)
                    samples.push_back(s);
            }
        return Event_Skip;
    }
    int FirstRange() const { return samples.empty() ? -1 : samples.front().range; }
    int LastRange() const { return samples.empty() ? -1 : samples.back().range; }
    bool SawMessage(const std::string& m) const {
        return std::any_of(samples.begin(), samples.end(),
                           [&](const Sample& s) { return s.message == m; });
    }
};

class BatchTest : public FrameTest {
protected:
    void AddPositions(int n) {
        for (int i = 0; i < n; ++i)
            AddPosition(*frame, SmallMicrograph(), wxString::Format("/data/p%d.tif", i + 1));
        frame->ShowPosition(0);
    }
    // A square seed of `label` in the middle of position k.
    void Seed(std::size_t k, unsigned short label) {
        for (std::size_t y = 40; y < 50; ++y)
            for (std::size_t x = 40; x < 50; ++x) frame->labels[k].SetVoxel(x, y, 0, label);
    }
    void Run(int id) {
        SendMenu(frame, id);
        EXPECT_TRUE(PumpUntil([this] { return frame->IsEnabled(); }));
    }
};

TEST_F(BatchTest, EmptyStoreDoesNothing) {
    ProgressSpy spy;
    for (int id : {ID_DetectExosomesSingle, ID_DetectExosomesAll, ID_DetectExosomesEmpty,
                   ID_SegmentExosomesSingle, ID_SegmentExosomesAll}) {
        SendMenu(frame, id);
        EXPECT_TRUE(frame->IsEnabled());
    }
    EXPECT_TRUE(spy.samples.empty());
    EXPECT_TRUE(log->records.empty());
}

TEST_F(BatchTest, DetectEmptyVisitsOnlyEmptyPositions) {
    AddPositions(4);
    Seed(0, 7);
    Seed(2, 9);
    frame->ShowPosition(1);
    const auto kept0 = frame->labels[0], kept2 = frame->labels[2];
    ProgressSpy spy;
    Run(ID_DetectExosomesEmpty);

    EXPECT_TRUE(ImagesEqual(frame->labels[0], kept0));
    EXPECT_TRUE(ImagesEqual(frame->labels[2], kept2));
    EXPECT_EQ(spy.FirstRange(), 21);
    EXPECT_EQ(spy.LastRange(), 11);
    // Two images detected: their numbers count the detected ones, not the positions.
    EXPECT_TRUE(spy.SawMessage("Image 1 of 2: preprocessing"));
    EXPECT_TRUE(spy.SawMessage("Image 2 of 2: finalizing"));
    EXPECT_FALSE(spy.SawMessage("Image 3 of 2: preprocessing"));
    EXPECT_EQ(frame->currentPosition, 1u);
    EXPECT_EQ(frame->objectCount, CountLabels(frame->labels[1]));
    EXPECT_TRUE(log->records.empty());
}

TEST_F(BatchTest, DetectSingleReplacesTheCurrentLabels) {
    AddPositions(2);
    frame->ShowPosition(1);
    Seed(1, 40000);
    ProgressSpy spy;
    Run(ID_DetectExosomesSingle);
    EXPECT_EQ(spy.FirstRange(), 6);
    EXPECT_TRUE(spy.SawMessage("Image 1 of 1: detection of exosomes"));
    EXPECT_TRUE(spy.SawMessage("Image 1 of 1: finalization"));
    // The final update brings the value to the maximum, where the dialog hides itself.
    EXPECT_EQ(spy.samples.back().value, 5);
    std::vector<std::uint64_t> hist;
    tesk::IntensityHist(frame->labels[1], hist);
    EXPECT_EQ(hist[40000], 0u);  // the hand-drawn seed is gone
    EXPECT_EQ(frame->objectCount, CountLabels(frame->labels[1]));
    EXPECT_EQ(frame->currentPosition, 1u);
}

TEST_F(BatchTest, SegmentAllWarnsForTheEmptyPositionAndReturns) {
    AddPositions(3);
    Seed(0, 3);
    Seed(2, 7);
    frame->ShowPosition(2);
    ProgressSpy spy;
    Run(ID_SegmentExosomesAll);

    const auto warnings = log->AtLevel(wxLOG_Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text.utf8_string(),
              "The position number 2 was not segmented due to missing seeds!");
    EXPECT_EQ(warnings[0].function, "Velmora::MainFrame::OnSegmentExosomesAll");
    EXPECT_EQ(spy.FirstRange(), 4);
    EXPECT_EQ(spy.samples.back().value, 3);  // then the final update to 4 hides the dialog
    EXPECT_EQ(frame->currentPosition, 2u);
    // Seeds grew into regions that keep their labels.
    std::vector<std::uint64_t> hist;
    tesk::IntensityHist(frame->labels[2], hist);
    EXPECT_GT(hist[7], 100u);
    EXPECT_EQ(CountLabels(frame->labels[1]), 0u);
    EXPECT_EQ(frame->objectCount, CountLabels(frame->labels[2]));
}

TEST_F(BatchTest, SegmentSingleWithoutSeedsOnlyWarns) {
    AddPositions(3);
    frame->ShowPosition(2);
    Run(ID_SegmentExosomesSingle);
    const auto warnings = log->AtLevel(wxLOG_Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text.utf8_string(),
              "The position number 3 was not segmented due to missing seeds!");
    EXPECT_EQ(warnings[0].function, "Velmora::MainFrame::OnSegmentExosomesSingle");
}

TEST_F(BatchTest, PositionWithoutPixelSizeIsSkippedWithAWarning) {
    AddPositions(2);
    frame->images[0].SetResolution({1.0f, 1.0f, 1.0f, false});
    Seed(0, 5);
    const auto kept = frame->labels[0];
    ProgressSpy spy;
    Run(ID_DetectExosomesAll);
    EXPECT_TRUE(ImagesEqual(frame->labels[0], kept));
    EXPECT_EQ(spy.FirstRange(), 11);
    EXPECT_EQ(spy.LastRange(), 6);
    EXPECT_TRUE(spy.SawMessage("Image 1 of 1: preprocessing"));  // position 2, the only one detected
    const auto warnings = log->Texts(wxLOG_Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].utf8_string(),
              "The position number 1 was not analyzed due to an unknown pixel size!");
}

TEST_F(BatchTest, FailureAtOnePositionIsReportedAndTheOthersAreProcessed) {
    AddPositions(3);
    Seed(0, 3);
    Seed(1, 4);
    Seed(2, 5);
    // A label image that does not fit its image cannot be segmented.
    frame->labels[1] = tesk::Image3d<unsigned short>(10, 10, 1);
    frame->labels[1].SetVoxel(0, 4);
    Run(ID_SegmentExosomesAll);
    const auto errors = log->AtLevel(wxLOG_Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text.utf8_string().rfind(
                  "Cannot segment exosomes at the position number 2! (Error='", 0),
              0u);
    std::vector<std::uint64_t> hist;
    tesk::IntensityHist(frame->labels[2], hist);
    EXPECT_GT(hist[5], 100u);
    tesk::IntensityHist(frame->labels[0], hist);
    EXPECT_GT(hist[3], 100u);
    EXPECT_TRUE(frame->IsEnabled());
}

// A w x w image at 672 px/µm tiled with dark discs in bright rims every 48 pixels: detection
// takes long enough on it (tenths of a second) to be cancelled in the middle of an image.
tesk::Image3d<float> TiledMicrograph(std::size_t w) {
    tesk::Image3d<float> image(w, w, 1);
    unsigned seed = 777;
    for (std::size_t y = 0; y < w; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            float v = 1000.0f + static_cast<float>((seed >> 16) % 40);
            const double dx = static_cast<double>(x % 48) - 24.0;
            const double dy = static_cast<double>(y % 48) - 24.0;
            const double d = std::hypot(dx, dy);
            if (d < 12.0) v -= 300.0f;
            else if (d < 16.0) v += 400.0f;
            image.SetVoxel(x, y, 0, v);
        }
    image.SetResolution({672.0f, 672.0f, 1.0f, true});
    return image;
}

// Presses the progress dialog's Cancel button with the real pointer, once, as soon as the
// dialog shows `message`.
class CancelOnMessage : public wxEventFilter {
  public:
    explicit CancelOnMessage(std::string message) : message_(std::move(message)) {
        wxEvtHandler::AddFilter(this);
    }
    ~CancelOnMessage() override { wxEvtHandler::RemoveFilter(this); }
    bool pressed = false;

    int FilterEvent(wxEvent&) override {
        if (pressed) return Event_Skip;
        for (wxWindow* w : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxGenericProgressDialog*>(w);
            if (!dialog || !dialog->IsShown() || dialog->GetMessage().utf8_string() != message_)
                continue;
            if (wxWindow* cancel = dialog->FindWindow(wxID_CANCEL)) {
                pressed = true;  // first: the simulator processes events, which come back here
                const wxRect r = cancel->GetScreenRect();
                wxUIActionSimulator sim;
                sim.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
                sim.MouseClick();
            }
        }
        return Event_Skip;
    }

  private:
    std::string message_;
};

// Cancel while the second of three positions is being detected: the first keeps its new labels,
// the second is exactly as before the command (labels, undo history, object count), the third
// is not touched, and the status bar says how many were done.
TEST_F(BatchTest, CancelStopsTheDetectionAndLeavesTheRunningPositionAsItWas) {
    // The second image is the largest, so that its detection is still running when the click
    // on Cancel arrives, also on a loaded machine.
    for (int i = 0; i < 3; ++i)
        AddPosition(*frame, TiledMicrograph(i == 1 ? 1280 : 640),
                    wxString::Format("/data/big%d.tif", i + 1));
    Seed(1, 77);  // hand-drawn labels at position 2
    frame->ShowPosition(1);
    const std::size_t undoBefore = frame->HistoryOf(1).UndoCount();
    const auto before0 = frame->labels[0], before1 = frame->labels[1], before2 = frame->labels[2];
    const std::uint64_t objectsBefore = frame->objectCount;
    {
        CancelOnMessage cancel("Image 2 of 3: preprocessing");
        Run(ID_DetectExosomesAll);
        ASSERT_TRUE(cancel.pressed) << "the dialog never showed the second image";
    }
    EXPECT_FALSE(ImagesEqual(frame->labels[0], before0)) << "the finished position was lost";
    EXPECT_GT(CountLabels(frame->labels[0]), 0u);
    EXPECT_TRUE(ImagesEqual(frame->labels[1], before1)) << "the cancelled position changed";
    EXPECT_TRUE(ImagesEqual(frame->labels[2], before2));
    EXPECT_EQ(frame->HistoryOf(1).UndoCount(), undoBefore);
    EXPECT_EQ(frame->currentPosition, 1u);
    EXPECT_EQ(frame->objectCount, objectsBefore);
    EXPECT_EQ(Status(0).utf8_string(), "Detection cancelled: 1 of 3 positions done");
    EXPECT_TRUE(log->AtLevel(wxLOG_Error).empty());
}

}  // namespace

namespace {

// Detection over labels edited by hand since their detection asks first; Cancel keeps them.
struct ReplaceCase {
    std::string name;
    int command;
    std::string question;
    friend void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }
};

class DetectionOverEdits : public BatchTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(DetectionOverEdits, AsksAndCancelKeepsTheEditedLabels) {
    AddPositions(2);
    frame->ShowPosition(1);
    EXPECT_NO_DIALOG(Run(GetParam().command));  // nothing edited yet
    EXPECT_NO_DIALOG(Run(GetParam().command));  // detected labels are replaced without a word
    frame->StampBrush(20, 20, 900, 4);          // a hand correction
    frame->UpdateObjectCount();
    const auto edited = frame->labels[1];
    const std::size_t steps = frame->HistoryOf(1).UndoCount();

    wxTEST_DIALOG(Run(GetParam().command), ExpectConfirmation(wxID_CANCEL, GetParam().question));
    EXPECT_TRUE(ImagesEqual(frame->labels[1], edited));
    EXPECT_EQ(frame->HistoryOf(1).UndoCount(), steps);
    EXPECT_EQ(frame->objectCount, CountLabels(edited));

    wxTEST_DIALOG(Run(GetParam().command), ExpectConfirmation(wxID_OK, GetParam().question));
    std::vector<std::uint64_t> hist;
    tesk::IntensityHist(frame->labels[1], hist);
    EXPECT_TRUE(hist.size() <= 900 || hist[900] == 0u);  // the correction is replaced
    EXPECT_NO_DIALOG(Run(GetParam().command));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DetectionOverEdits,
    ::testing::Values(
        ReplaceCase{"current_position", ID_DetectExosomesSingle,
                    "Detection replaces labels edited by hand at this position!\nDo you really "
                    "want to continue?"},
        ReplaceCase{"all_positions", ID_DetectExosomesAll,
                    "Detection replaces labels edited by hand at position 2!\nDo you really "
                    "want to continue?"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
