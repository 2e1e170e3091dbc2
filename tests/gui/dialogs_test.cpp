// The parameters dialog (layout, validators, OK and Cancel through the frame's command) and the
// two help dialogs.
#include <gtest/gtest.h>
#include <wx/aboutdlg.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/generic/aboutdlgg.h>
#include <wx/menu.h>
#include <wx/regex.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/controls_dialog.h"
#include "app/dlg_params.h"
#include "dialog_expectations.h"
#include "gui_support.h"

namespace guitest {
namespace {

using namespace Velmora;

// A missing id or a control of another class gives the marker text instead of a null dereference,
// because wxDynamicCast passes null through; the comparison in the calling test then fails with a
// readable value.
std::string Text(wxWindow* dialog, int id) {
    auto* ctrl = wxDynamicCast(dialog->FindWindow(id), wxTextCtrl);
    return ctrl ? ctrl->GetValue().utf8_string() : "<no text control>";
}

// ChangeValue sets the text without sending wxEVT_TEXT, so no text handler runs as it would for
// typed input. The id must name a text control of the dialog, since the result of the cast is used
// at once.
void SetText(wxWindow* dialog, int id, const char* text) {
    wxDynamicCast(dialog->FindWindow(id), wxTextCtrl)->ChangeValue(text);
}

// What the dialog's OK button does: validate, transfer every control, close only when both
// succeed.
bool PressOk(wxDialog* dialog) { return dialog->Validate() && dialog->TransferDataFromWindow(); }

// The texts of the static texts below `window`, in creation order.
std::vector<std::string> StaticTexts(wxWindow* window) {
    std::vector<std::string> texts;
    for (wxWindow* child : window->GetChildren()) {
        if (auto* text = wxDynamicCast(child, wxStaticText)) {
            // The id check sits in the collector so that each test that lists labels also checks
            // their ids. It is not fatal: the text is still added to the list, and the label is
            // printed to show which one differs.
            EXPECT_EQ(text->GetId(), 10000) << text->GetLabel();
            texts.push_back(text->GetLabel().utf8_string());
        }
        // The recursion adds a child's descendants straight after the child itself, so texts
        // inside nested windows keep their place in the list and tests can index into it.
        for (const std::string& t : StaticTexts(child)) texts.push_back(t);
    }
    return texts;
}

// The floats are compared exactly, without a tolerance, so the text "0.2" has to be read as the
// same float as the literal 0.2f. The checks are not fatal, and one run reports all the members
// that differ.
void ExpectParameters(const AnalysisParameters& actual, const AnalysisParameters& expected) {
    EXPECT_EQ(actual.edgeContrast, expected.edgeContrast);
    EXPECT_EQ(actual.areaFraction, expected.areaFraction);
    EXPECT_EQ(actual.roundnessThreshold, expected.roundnessThreshold);
    EXPECT_EQ(actual.minObjectDiameter, expected.minObjectDiameter);
    EXPECT_EQ(actual.maxRelativeClusterSize, expected.maxRelativeClusterSize);
    EXPECT_EQ(actual.relativeExosomeSize, expected.relativeExosomeSize);
}

// Adds nothing to FrameTest, which supplies `frame`; it gives the tests their group name. The help
// tests at the end use it too.
class Parameters : public FrameTest {};

// ---- Parameters dialog ----------------------------------------------------------------------

TEST_F(Parameters, ShowsTheDefaultsWithoutTrailingZeros) {
    const AnalysisParameters& p = frame->parameters;
    // The constructor takes the relative exosome size before the cluster size and the minimum
    // diameter last, which is not the member order of AnalysisParameters. All six are floats, so
    // the compiler would accept two swapped arguments.
    DlgParams dialog(frame, p.edgeContrast, p.areaFraction, p.roundnessThreshold,
                     p.relativeExosomeSize, p.maxRelativeClusterSize, p.minObjectDiameter);
    // The dialog is not shown in this test, so the transfer that fills the controls from the
    // members is called by hand before their texts are read.
    dialog.TransferDataToWindow();
    EXPECT_EQ(dialog.GetTitle(), "Parameters");
    EXPECT_EQ(Text(&dialog, ID_EdgeContrast), "0.005");
    EXPECT_EQ(Text(&dialog, ID_AreaFraction), "0.15");
    EXPECT_EQ(Text(&dialog, ID_RoundnessThreshold), "0.75");
    EXPECT_EQ(Text(&dialog, ID_MaxRelativeClusterSize), "1");
    EXPECT_EQ(Text(&dialog, ID_RelativeExosomeSize), "1");
    EXPECT_EQ(Text(&dialog, ID_MinObjectDiameter), "0.03");
}

TEST_F(Parameters, ConstructorTakesItsOwnArgumentOrder) {
    // Six different values, so that any two arguments stored in each other's member make a
    // comparison fail.
    DlgParams dialog(frame, 0.1f, 0.2f, 0.3f, 1.4f, 1.5f, 0.06f);
    EXPECT_EQ(dialog.edgeContrast, 0.1f);
    EXPECT_EQ(dialog.areaFraction, 0.2f);
    EXPECT_EQ(dialog.roundnessThreshold, 0.3f);
    EXPECT_EQ(dialog.relativeExosomeSize, 1.4f);
    EXPECT_EQ(dialog.maxRelativeClusterSize, 1.5f);
    EXPECT_EQ(dialog.minObjectDiameter, 0.06f);
    dialog.TransferDataToWindow();
    EXPECT_EQ(Text(&dialog, ID_RelativeExosomeSize), "1.4");
    EXPECT_EQ(Text(&dialog, ID_MaxRelativeClusterSize), "1.5");
    // The dialog's control pointers must be the very windows that carry the ids, because tests
    // reach the fields by id while the dialog has these members.
    EXPECT_EQ(dialog.edgeContrastCtrl, dialog.FindWindow(ID_EdgeContrast));
    EXPECT_EQ(dialog.minObjectDiameterCtrl, dialog.FindWindow(ID_MinObjectDiameter));
}

// Each label is followed by its range and unit, so that nobody learns the range by being refused.
TEST_F(Parameters, LayoutHasTheLabelsRangesLinesAndButtons) {
    DlgParams dialog(frame, 0, 0, 0, 1, 1, 0);
    // The whole list is compared, in creation order, so a label that is added, moved or reworded
    // in the dialog needs the same change here. Ranges follow their labels, as "0 to 1" does after
    // "Edge contrast (lambda):".
    EXPECT_EQ(StaticTexts(&dialog),
              (std::vector<std::string>{
                  "Edge contrast (lambda):", "0 to 1", "Area fraction (alpha):", "0 to 1",
                  "Roundness threshold:", "0 to 1", "Maximum relative cluster size:", "0.1 to 1.9",
                  "Relative size of expected exosomes:", "0.1 to 1.9",
                  "Minimum object diameter (in um):", "0 to 0.5 \u00b5m",
                  "Expected diameter (nm):", "0 to 5000 nm, 0 = off", "Objects:",
                  "Minimum contrast:",
                  "0 to 100 noise units, 0 = off (automatic with a diameter)",
                  "Working resolution (px/\u00b5m):", "0 to 100000 px/\u00b5m, 0 = off"}));
    int lines = 0;
    // Unlike StaticTexts, this loop looks at direct children alone; a line placed inside a nested
    // panel would not be counted.
    for (wxWindow* child : dialog.GetChildren())
        if (wxDynamicCast(child, wxStaticLine)) {
            ++lines;
            EXPECT_EQ(child->GetId(), 10004);
        }
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(wxDynamicCast(dialog.FindWindow(ID_SuggestDiameter), wxButton)->GetLabel(),
              "Suggest from labels");
    EXPECT_EQ(wxDynamicCast(dialog.FindWindow(ID_EstimateDiameter), wxButton)->GetLabel(),
              "Estimate");
    EXPECT_EQ(wxDynamicCast(dialog.FindWindow(ID_EstimateEachImage), wxCheckBox)->GetLabel(),
              "Estimate for each image");
    EXPECT_EQ(wxDynamicCast(dialog.FindWindow(ID_KeepBorderObjects), wxCheckBox)->GetLabel(),
              "Keep border objects");
    auto* objects = wxDynamicCast(dialog.FindWindow(ID_Objects), wxChoice);
    // Fatal, because the next lines dereference the pointer; the count is fatal too, so that the
    // three strings are read at valid indexes.
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->GetCount(), 3u);
    EXPECT_EQ(objects->GetString(0), "either");
    EXPECT_EQ(objects->GetString(1), "darker");
    EXPECT_EQ(objects->GetString(2), "brighter");
    EXPECT_TRUE(wxDynamicCast(dialog.FindWindow(wxID_OK), wxButton));
    EXPECT_TRUE(wxDynamicCast(dialog.FindWindow(wxID_CANCEL), wxButton));
    EXPECT_EQ(dialog.FindWindow(ID_EdgeContrast)->GetSize().x, 80);
    EXPECT_NE(dialog.GetSizer(), nullptr);
}

// The error message shown when OK refuses a field.
ExpectMessage Refusal(const char* message) { return ExpectMessage(message, "Error", wxID_OK); }

// One row of the table below: the field to change, the text put in it and the message expected
// from OK. The name becomes the end of the test's name, so it must be unique and made of letters,
// digits and underscores.
struct EntryCase {
    std::string name;
    int id;
    const char* text;
    const char* refusal;  // nullptr: accepted
    // Lets GoogleTest print the case by its name instead of dumping the bytes of the struct.
    friend void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }
};

class ParameterEntry : public FrameTest, public ::testing::WithParamInterface<EntryCase> {};

// Ranges are inclusive; the 0.1 and 1.9 bounds are the float values. A refusal names the field
// and its range and puts the focus back on the field.
TEST_P(ParameterEntry, OkAcceptsOnlyNumbersInRangeAndSaysWhy) {
    const EntryCase& c = GetParam();
    // All six starting values are inside their ranges, so the one field changed below decides
    // whether OK accepts.
    DlgParams dialog(frame, 0.005f, 0.15f, 0.75f, 1, 1, 0.03f);
    dialog.Show();
    dialog.TransferDataToWindow();
    SetText(&dialog, c.id, c.text);
    // The focus is first put on a field other than the one under test. Without this, the focus
    // check after a refusal could pass although the refusal moved nothing. Edge contrast is the
    // usual other field; when it is itself under test, area fraction takes its place.
    dialog.FindWindow(ID_EdgeContrast == c.id ? ID_AreaFraction : ID_EdgeContrast)->SetFocus();
    Pump();
    if (c.refusal) {
        // Starts as true so that the check below fails if PressOk is not run or does not report
        // the refusal.
        bool accepted = true;
        // The refusal appears while PressOk is running, so the expectation must be in place around
        // that call. It checks the text and caption and answers wxID_OK, after which Validate
        // returns false and the transfer is skipped.
        wxTEST_DIALOG(accepted = PressOk(&dialog), Refusal(c.refusal));
        EXPECT_FALSE(accepted);
        // Lets pending events run, so that a focus change still in the queue has happened before
        // the focus is read.
        Pump();
        EXPECT_EQ(wxWindow::FindFocus(), dialog.FindWindow(c.id));
    } else {
        // Accepted text must pass without a message box as well as return true; a box that
        // appeared would be cancelled and reported.
        EXPECT_NO_DIALOG(EXPECT_TRUE(PressOk(&dialog)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterEntry,
    ::testing::Values(
        EntryCase{"cluster_size_2", ID_MaxRelativeClusterSize, "2",
                  "Maximum relative cluster size: 2 is outside the range 0.1 to 1.9."},
        EntryCase{"cluster_size_1_9", ID_MaxRelativeClusterSize, "1.9", nullptr},
        EntryCase{"cluster_size_0_1", ID_MaxRelativeClusterSize, "0.1", nullptr},
        EntryCase{"cluster_size_0_09", ID_MaxRelativeClusterSize, "0.09",
                  "Maximum relative cluster size: 0.09 is outside the range 0.1 to 1.9."},
        EntryCase{"exosome_size_1_91", ID_RelativeExosomeSize, "1.91",
                  "Relative size of expected exosomes: 1.91 is outside the range 0.1 to 1.9."},
        EntryCase{"diameter_0_6", ID_MinObjectDiameter, "0.6",
                  "Minimum object diameter (in um): 0.6 is outside the range 0 to 0.5."},
        EntryCase{"diameter_0_5", ID_MinObjectDiameter, "0.5", nullptr},
        EntryCase{"diameter_too_many_decimals", ID_MinObjectDiameter, "0.0125",
                  "Minimum object diameter (in um): '0.0125' has more than 3 decimals. Enter a "
                  "number from 0 to 0.5."},
        EntryCase{"edge_contrast_1", ID_EdgeContrast, "1", nullptr},
        EntryCase{"edge_contrast_negative", ID_EdgeContrast, "-0.1",
                  "Edge contrast (lambda): -0.1 is outside the range 0 to 1."},
        EntryCase{"area_fraction_comma", ID_AreaFraction, "0,25", nullptr},
        EntryCase{"area_fraction_1_5", ID_AreaFraction, "1.5",
                  "Area fraction (alpha): 1.5 is outside the range 0 to 1."},
        EntryCase{"area_fraction_text", ID_AreaFraction, "abc",
                  "Area fraction (alpha): 'abc' is not a number. Enter a number from 0 to 1."},
        EntryCase{"roundness_empty", ID_RoundnessThreshold, "",
                  "Roundness threshold is empty. Enter a number from 0 to 1."}),
    [](const auto& info) { return info.param.name; });

// What the user does: the focus in a field, its text selected, the keys typed, OK pressed (the
// OK button's own command, which validates and closes only when every field is accepted).
class TypedParameters : public FrameTest {
  protected:
    // The guitest:: qualifier is needed because this member hides the free function of the same
    // name. ASSERT_TRUE returns from this helper, not from the test, so a failed entry is recorded
    // while the calling test goes on.
    void TypeInto(DlgParams& dialog, int id, const char* text) {
        ASSERT_TRUE(guitest::TypeInto(wxDynamicCast(dialog.FindWindow(id), wxTextCtrl), text));
    }
    // Goes through the button's own command, where the free function PressOk calls Validate and
    // the transfer directly. That is why these tests can also check whether the dialog closed.
    void PressOkButton(DlgParams& dialog) { PressButton(&dialog, wxID_OK); }
};

TEST_F(TypedParameters, CommaDecimalIsReadAsThePoint) {
    DlgParams dialog(frame, 0.005f, 0.15f, 0.75f, 1, 1, 0.03f);
    dialog.Show();
    dialog.TransferDataToWindow();
    Pump();
    TypeInto(dialog, ID_AreaFraction, "0,5");
    EXPECT_NO_DIALOG(PressOkButton(dialog));
    EXPECT_FALSE(dialog.IsShown());
    // "0,5" must arrive as one half; reading that stopped at the comma would give 0.
    EXPECT_EQ(dialog.areaFraction, 0.5f);
}

TEST_F(TypedParameters, OutOfRangeIsRefusedAndTheFocusReturns) {
    DlgParams dialog(frame, 0.005f, 0.15f, 0.75f, 1, 1, 0.03f);
    dialog.Show();
    dialog.TransferDataToWindow();
    Pump();
    // The refused value goes in first and a valid one into a second field after it. When OK is
    // pressed the focus is therefore on the diameter, and finding it on the area fraction
    // afterwards shows that the refusal moved it.
    TypeInto(dialog, ID_AreaFraction, "1.5");
    TypeInto(dialog, ID_MinObjectDiameter, "0.05");  // the focus leaves the refused field
    wxTEST_DIALOG(PressOkButton(dialog),
                  Refusal("Area fraction (alpha): 1.5 is outside the range 0 to 1."));
    EXPECT_TRUE(dialog.IsShown());
    // The member keeps its starting value because the refused text was not transferred.
    EXPECT_EQ(dialog.areaFraction, 0.15f);
    EXPECT_EQ(wxWindow::FindFocus(), dialog.FindWindow(ID_AreaFraction));
    EXPECT_EQ(Text(&dialog, ID_AreaFraction), "1.5");  // kept as typed, not cut to "1."
}

TEST_F(TypedParameters, EmptyFieldIsRefusedWithAMessage) {
    DlgParams dialog(frame, 0.005f, 0.15f, 0.75f, 1, 1, 0.03f);
    dialog.Show();
    dialog.TransferDataToWindow();
    Pump();
    auto* ctrl = wxDynamicCast(dialog.FindWindow(ID_RoundnessThreshold), wxTextCtrl);
    ctrl->SetFocus();
    // Everything is selected so that a single Delete empties the field; without a selection it
    // would remove one character at most.
    ctrl->SelectAll();
    // Simulated keys go to whichever window has the focus, so the test waits for the field to have
    // it and stops here if that does not happen.
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == ctrl; }));
    wxUIActionSimulator sim;
    sim.Char(WXK_DELETE);
    // The simulated key arrives through the event queue, so the test waits for its effect before
    // moving to another field.
    ASSERT_TRUE(PumpUntil([&] { return ctrl->IsEmpty(); }));
    // Moves the focus to another, valid field, so that the last check can tell that the refusal
    // brought it back.
    TypeInto(dialog, ID_EdgeContrast, "0.01");
    wxTEST_DIALOG(PressOkButton(dialog),
                  Refusal("Roundness threshold is empty. Enter a number from 0 to 1."));
    EXPECT_TRUE(dialog.IsShown());
    EXPECT_EQ(wxWindow::FindFocus(), ctrl);
}

TEST_F(Parameters, OkThroughTheMenuRefusesThenAcceptsAndCopiesAllSix) {
    // Runs inside ExpectDialog::OnInvoked, in place of the modal loop, while the frame's menu
    // command waits for the dialog's result.
    auto enter = [](DlgParams* dialog) {
        dialog->TransferDataToWindow();  // what showing the dialog does
        SetText(dialog, ID_MaxRelativeClusterSize, "2");
        EXPECT_FALSE(PressOk(dialog));  // answered by the second expectation below
        // The same dialog is corrected after the refusal, which shows that a refused OK leaves it
        // usable. 1.9 is the inclusive upper limit.
        SetText(dialog, ID_MaxRelativeClusterSize, "1.9");
        // Four decimals are accepted here, although the minimum object diameter allows three.
        SetText(dialog, ID_EdgeContrast, "0.0125");
        SetText(dialog, ID_AreaFraction, "0.2");
        SetText(dialog, ID_RoundnessThreshold, "0.6");
        SetText(dialog, ID_RelativeExosomeSize, "1.25");
        SetText(dialog, ID_MinObjectDiameter, "0.045");
        EXPECT_TRUE(PressOk(dialog));
        // Becomes the result of ShowModal, which tells the frame's command to take over the
        // values.
        return wxID_OK;
    };
    // Expectations are used up in the order the dialogs open: first the parameters dialog, then
    // the message box that opens while `enter` is still running. Swapping them would make the test
    // fail.
    wxTEST_DIALOG(SendMenu(frame, ID_Parameters), ExpectDialog<DlgParams>(enter),
                  Refusal("Maximum relative cluster size: 2 is outside the range 0.1 to 1.9."));
    // Designated initializers must follow the declaration order of the struct, so this list also
    // shows that order. The six values differ from each other, which exposes a member copied to
    // the wrong place.
    ExpectParameters(frame->parameters, {.edgeContrast = 0.0125f,
                                         .areaFraction = 0.2f,
                                         .roundnessThreshold = 0.6f,
                                         .minObjectDiameter = 0.045f,
                                         .maxRelativeClusterSize = 1.9f,
                                         .relativeExosomeSize = 1.25f});

    // The next opening shows the accepted values.
    auto check = [](DlgParams* dialog) {
        dialog->TransferDataToWindow();
        EXPECT_EQ(Text(dialog, ID_MaxRelativeClusterSize), "1.9");
        EXPECT_EQ(Text(dialog, ID_EdgeContrast), "0.0125");
        EXPECT_EQ(Text(dialog, ID_MinObjectDiameter), "0.045");
        return wxID_CANCEL;
    };
    // No Refusal is listed, because `check` reads the fields and cancels without pressing OK.
    wxTEST_DIALOG(SendMenu(frame, ID_Parameters), ExpectDialog<DlgParams>(check));
}

TEST_F(Parameters, CancelKeepsTheOldValues) {
    // A copy, not a reference: a reference would follow changes to the frame's parameters and the
    // final comparison could not fail.
    const AnalysisParameters before = frame->parameters;
    auto edit = [](DlgParams* dialog) {
        dialog->TransferDataToWindow();
        SetText(dialog, ID_EdgeContrast, "0.5");
        SetText(dialog, ID_MinObjectDiameter, "0.1");
        // A refused OK may already have transferred some members; Cancel still copies nothing.
        SetText(dialog, ID_MaxRelativeClusterSize, "5");
        // 5 is above 1.9, so this OK opens the message box that the second expectation answers.
        // The other two edits are valid on their own, so they are the values that might leak into
        // the frame.
        EXPECT_FALSE(PressOk(dialog));
        return wxID_CANCEL;
    };
    wxTEST_DIALOG(SendMenu(frame, ID_Parameters), ExpectDialog<DlgParams>(edit),
                  Refusal("Maximum relative cluster size: 5 is outside the range 0.1 to 1.9."));
    ExpectParameters(frame->parameters, before);
}

// ---- Help -----------------------------------------------------------------------------------

// The key of an accelerator as the user types it: letters in lower case ("C" is typed "c");
// empty for a shortcut with Ctrl or Alt, which the menus themselves show.
std::string TypedKey(const wxString& accelerator) {
    // Gives "" for "Ctrl+S", "r" for "R" and "F1" for "F1". The caller skips the empty result.
    if (accelerator.Contains("Ctrl+") || accelerator.Contains("Alt+")) return "";
    if (accelerator.length() == 1) return accelerator.Lower().utf8_string();
    return accelerator.utf8_string();
}

// Every single-key accelerator of the menus, and every key of the frame's own key table, is in
// the list as it is typed ("F1/F2:" covers F1 and F2); an upper-case letter is not.
void ExpectEveryPlainKeyListed(wxMenuBar* menus, const std::vector<std::string>& texts) {
    auto listed = [&](const std::string& key) {
        for (const std::string& t : texts) {
            // Entries that are keys end in a colon, and descriptions are passed over. The empty
            // test must come first, because back() on an empty string is undefined.
            if (t.empty() || t.back() != ':') continue;
            // The colon is cut off before the split, so "F1/F2:" yields "F1" and "F2" and each is
            // compared whole; "F" would not match.
            for (const wxString& part : wxSplit(wxString::FromUTF8(t.substr(0, t.size() - 1)), '/'))
                if (part.utf8_string() == key) return true;
        }
        return false;
    };
    // These keys are handled by the frame itself, so they are checked whether or not a menu
    // mentions them. A key that a menu adds again is just checked twice.
    std::vector<std::string> keys = {"r", "c", "Backspace", "0"};
    for (std::size_t m = 0; m < menus->GetMenuCount(); ++m)
        for (wxMenuItem* item : menus->GetMenu(m)->GetMenuItems()) {
            const wxString label = item->GetItemLabel();
            // GetItemLabel keeps the accelerator after a tab, so an item without a tab, a
            // separator included, has no shortcut to check. Items inside submenus are not visited.
            if (!label.Contains('\t')) continue;
            const std::string key = TypedKey(label.AfterFirst('\t'));
            if (!key.empty()) keys.push_back(key);
        }
    for (const std::string& key : keys) EXPECT_TRUE(listed(key)) << "key " << key << " not listed";
    // The search compares whole texts, so it finds "R:" standing alone and not a capital letter
    // inside a longer entry.
    for (const char* wrong : {"R:", "C:", "E:", "U:"})
        EXPECT_EQ(std::count(texts.begin(), texts.end(), wrong), 0) << wrong;
}

TEST_F(Parameters, ControlsDialogListsTheActionsAndIsCentredOverTheFrame) {
    // Away from the screen's edges, which would move a dialog larger than the frame.
    frame->Centre(wxBOTH);
    Pump();
    // Captures `this` to reach `frame`, whose menu bar and screen position the dialog is compared
    // with.
    auto inspect = [this](wxDialog* dialog) {
        EXPECT_EQ(dialog->GetTitle(), "Controls");
        std::vector<std::string> boxes;
        for (wxWindow* child : dialog->GetChildren())
            if (auto* box = wxDynamicCast(child, wxStaticBox))
                boxes.push_back(box->GetLabel().utf8_string());
        EXPECT_EQ(boxes, (std::vector<std::string>{"Mouse", "Keyboard"}));
        const std::vector<std::string> texts = StaticTexts(dialog);
        // Each action gives two texts, its key and its description. With three mouse rows and at
        // least nine keyboard rows that makes 24 or more, and index 6 is the first keyboard entry
        // because the mouse rows fill 0 to 5.
        EXPECT_GE(texts.size(), 2u * (3 + 9));
        EXPECT_EQ(texts.front(), "Left button:");
        EXPECT_EQ(texts[1], "Draw using the current label");
        EXPECT_EQ(texts[6], "PgDown:");
        EXPECT_EQ(texts.back(), "Reset zoom");
        ExpectEveryPlainKeyListed(frame->GetMenuBar(), texts);
        EXPECT_TRUE(wxDynamicCast(dialog->FindWindow(wxID_OK), wxButton));
        const wxRect d = dialog->GetScreenRect(), f = frame->GetScreenRect();
        // Centres are compared with a tolerance of two pixels, because integer halving drops the
        // remainder: a width of 401 counts as 200.
        EXPECT_NEAR(d.GetLeft() + d.GetWidth() / 2, f.GetLeft() + f.GetWidth() / 2, 2);
        EXPECT_NEAR(d.GetTop() + d.GetHeight() / 2, f.GetTop() + f.GetHeight() / 2, 2);
        return wxID_OK;
    };
    wxTEST_DIALOG(SendMenu(frame, ID_Controls), ExpectDialog<wxDialog>(inspect));
}

TEST_F(Parameters, AboutBoxCarriesTheNameWithTheBuildDateAndTheBuildSettings) {
    // Built by a direct call, so the texts can be checked without a window; the box opened at the
    // end is then compared with this same data.
    const wxAboutDialogInfo info = MakeAboutInfo();
    // The date the program was compiled, in the compiler's "Mmm dd yyyy" form (not this test's
    // own __DATE__: a build that passes midnight compiles the two on different days).
    EXPECT_TRUE(wxRegEx("^TEM Velmora \\(Built [A-Z][a-z]{2} [ 123][0-9] [0-9]{4}\\)$")
                    .Matches(info.GetName()))
        << info.GetName();
    // The project version, with the source revision when the build knew it.
    EXPECT_TRUE(info.HasVersion());
    // Matches "1.2.0" as well as "1.2.0 (revision 3fa9c1-modified)"; the part in parentheses may
    // be absent, but a partial one is refused.
    EXPECT_TRUE(wxRegEx("^[0-9]+\\.[0-9]+\\.[0-9]+( \\(revision [0-9a-f]+(-modified)?\\))?$")
                    .Matches(info.GetVersion()))
        << info.GetVersion();
    // The texts are build settings; whatever they are, they have the agreed shape. No
    // placeholder address: a web site only when the build names a real one.
    if (info.HasWebSite()) {
        EXPECT_TRUE(info.GetWebSiteURL().StartsWith("http"));
        EXPECT_EQ(info.GetWebSiteDescription(), info.GetWebSiteURL());  // no description of its own
    }
    EXPECT_FALSE(info.GetWebSiteURL().Contains(".invalid")) << info.GetWebSiteURL();
    EXPECT_EQ(wxSplit(info.GetCopyright(), '\n').size(), 2u);
    // All the developers share one entry, one per line, each in the form "Name (user@host)". The
    // size check is fatal because the loop reads entry 0.
    ASSERT_EQ(info.GetDevelopers().size(), 1u);
    for (const wxString& line : wxSplit(info.GetDevelopers()[0], '\n'))
        EXPECT_TRUE(wxRegEx("^[^()]+ \\([^()@]+@[^()]+\\)$").Matches(line)) << line;
    EXPECT_FALSE(info.HasDescription());
    EXPECT_FALSE(info.HasLicence());
    EXPECT_FALSE(info.HasIcon());
    EXPECT_FALSE(info.HasDocWriters() || info.HasArtists() || info.HasTranslators());

    // The box itself is modal.
    auto inspect = [&info](wxGenericAboutDialog* dialog) {
        EXPECT_NE(dialog->GetTitle().Find("TEM Velmora (Built "), wxNOT_FOUND);
        // Collected over all the direct children, since it is enough that one text contains the
        // version.
        bool versionShown = false;
        for (wxWindow* child : dialog->GetChildren())
            if (auto* text = wxDynamicCast(child, wxStaticText))
                versionShown |= text->GetLabel().Contains(info.GetVersion());
        EXPECT_TRUE(versionShown) << "no text shows " << info.GetVersion();
        return wxID_OK;
    };
    wxTEST_DIALOG(SendMenu(frame, ID_About), ExpectDialog<wxGenericAboutDialog>(inspect));
}

TEST_F(Parameters, HelpIgnoresOtherIdentifiers) {
    // The event carries the id of another command and is handed straight to OnHelp, so the handler
    // itself has to turn it down.
    wxCommandEvent event(wxEVT_MENU, ID_Parameters);
    EXPECT_NO_DIALOG(frame->OnHelp(event));
}

}  // namespace
}  // namespace guitest
