// The parameters dialog (layout, validators, OK and Cancel through the frame's command) and the
// two help dialogs.
#include <gtest/gtest.h>
#include <wx/aboutdlg.h>
#include <wx/button.h>
#include <wx/generic/aboutdlgg.h>
#include <wx/menu.h>
#include <wx/regex.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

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

std::string Text(wxWindow* dialog, int id) {
    auto* ctrl = wxDynamicCast(dialog->FindWindow(id), wxTextCtrl);
    return ctrl ? ctrl->GetValue().utf8_string() : "<no text control>";
}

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
            EXPECT_EQ(text->GetId(), 10000) << text->GetLabel();
            texts.push_back(text->GetLabel().utf8_string());
        }
        for (const std::string& t : StaticTexts(child)) texts.push_back(t);
    }
    return texts;
}

void ExpectParameters(const AnalysisParameters& actual, const AnalysisParameters& expected) {
    EXPECT_EQ(actual.edgeContrast, expected.edgeContrast);
    EXPECT_EQ(actual.areaFraction, expected.areaFraction);
    EXPECT_EQ(actual.roundnessThreshold, expected.roundnessThreshold);
    EXPECT_EQ(actual.minObjectDiameter, expected.minObjectDiameter);
    EXPECT_EQ(actual.maxRelativeClusterSize, expected.maxRelativeClusterSize);
    EXPECT_EQ(actual.relativeExosomeSize, expected.relativeExosomeSize);
}

class Parameters : public FrameTest {};

// ---- Parameters dialog ----------------------------------------------------------------------

TEST_F(Parameters, ShowsTheDefaultsWithoutTrailingZeros) {
    const AnalysisParameters& p = frame->parameters;
    DlgParams dialog(frame, p.edgeContrast, p.areaFraction, p.roundnessThreshold,
                     p.relativeExosomeSize, p.maxRelativeClusterSize, p.minObjectDiameter);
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
    EXPECT_EQ(dialog.edgeContrastCtrl, dialog.FindWindow(ID_EdgeContrast));
    EXPECT_EQ(dialog.minObjectDiameterCtrl, dialog.FindWindow(ID_MinObjectDiameter));
}

TEST_F(Parameters, LayoutHasTheLabelsLinesAndButtons) {
    DlgParams dialog(frame, 0, 0, 0, 1, 1, 0);
    EXPECT_EQ(StaticTexts(&dialog),
              (std::vector<std::string>{
                  "Edge contrast (lambda):", "Area fraction (alpha):", "Roundness threshold:",
                  "Maximum relative cluster size:", "Relative size of expected exosomes:",
                  "Minimum object diameter (in um):"}));
    int lines = 0;
    for (wxWindow* child : dialog.GetChildren())
        if (wxDynamicCast(child, wxStaticLine)) {
            ++lines;
            EXPECT_EQ(child->GetId(), 10004);
        }
    EXPECT_EQ(lines, 2);
    EXPECT_TRUE(wxDynamicCast(dialog.FindWindow(wxID_OK), wxButton));
    EXPECT_TRUE(wxDynamicCast(dialog.FindWindow(wxID_CANCEL), wxButton));
    EXPECT_EQ(dialog.FindWindow(ID_EdgeContrast)->GetSize().x, 80);
    EXPECT_NE(dialog.GetSizer(), nullptr);
}

struct EntryCase {
    std::string name;
    int id;
    const char* text;
    bool accepted;
    friend void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }
};

class ParameterEntry : public FrameTest, public ::testing::WithParamInterface<EntryCase> {};

// Ranges are inclusive; the 0.1 and 1.9 bounds are the float values.
TEST_P(ParameterEntry, OkAcceptsOnlyNumbersInRange) {
    DlgParams dialog(frame, 0.005f, 0.15f, 0.75f, 1, 1, 0.03f);
    dialog.TransferDataToWindow();
    SetText(&dialog, GetParam().id, GetParam().text);
    EXPECT_EQ(PressOk(&dialog), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterEntry,
    ::testing::Values(EntryCase{"cluster_size_2", ID_MaxRelativeClusterSize, "2", false},
                      EntryCase{"cluster_size_1_9", ID_MaxRelativeClusterSize, "1.9", true},
                      EntryCase{"cluster_size_0_1", ID_MaxRelativeClusterSize, "0.1", true},
                      EntryCase{"cluster_size_0_09", ID_MaxRelativeClusterSize, "0.09", false},
                      EntryCase{"exosome_size_1_91", ID_RelativeExosomeSize, "1.91", false},
                      EntryCase{"diameter_0_6", ID_MinObjectDiameter, "0.6", false},
                      EntryCase{"diameter_0_5", ID_MinObjectDiameter, "0.5", true},
                      EntryCase{"edge_contrast_1", ID_EdgeContrast, "1", true},
                      EntryCase{"edge_contrast_negative", ID_EdgeContrast, "-0.1", false},
                      EntryCase{"area_fraction_text", ID_AreaFraction, "abc", false},
                      EntryCase{"roundness_empty", ID_RoundnessThreshold, "", false}),
    [](const auto& info) { return info.param.name; });

TEST_F(Parameters, OkThroughTheMenuRefusesThenAcceptsAndCopiesAllSix) {
    auto enter = [](DlgParams* dialog) {
        dialog->TransferDataToWindow();  // what showing the dialog does
        SetText(dialog, ID_MaxRelativeClusterSize, "2");
        EXPECT_FALSE(PressOk(dialog));
        SetText(dialog, ID_MaxRelativeClusterSize, "1.9");
        SetText(dialog, ID_EdgeContrast, "0.0125");
        SetText(dialog, ID_AreaFraction, "0.2");
        SetText(dialog, ID_RoundnessThreshold, "0.6");
        SetText(dialog, ID_RelativeExosomeSize, "1.25");
        SetText(dialog, ID_MinObjectDiameter, "0.045");
        EXPECT_TRUE(PressOk(dialog));
        return wxID_OK;
    };
    wxTEST_DIALOG(SendMenu(frame, ID_Parameters), ExpectDialog<DlgParams>(enter));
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
    wxTEST_DIALOG(SendMenu(frame, ID_Parameters), ExpectDialog<DlgParams>(check));
}

TEST_F(Parameters, CancelKeepsTheOldValues) {
    const AnalysisParameters before = frame->parameters;
    auto edit = [](DlgParams* dialog) {
        dialog->TransferDataToWindow();
        SetText(dialog, ID_EdgeContrast, "0.5");
        SetText(dialog, ID_MinObjectDiameter, "0.1");
        // A refused OK may already have transferred some members; Cancel still copies nothing.
        SetText(dialog, ID_MaxRelativeClusterSize, "5");
        EXPECT_FALSE(PressOk(dialog));
        return wxID_CANCEL;
    };
    wxTEST_DIALOG(SendMenu(frame, ID_Parameters), ExpectDialog<DlgParams>(edit));
    ExpectParameters(frame->parameters, before);
}

// ---- Help -----------------------------------------------------------------------------------

// The key of an accelerator as the user types it: letters in lower case ("C" is typed "c");
// empty for a shortcut with Ctrl or Alt, which the menus themselves show.
std::string TypedKey(const wxString& accelerator) {
    if (accelerator.Contains("Ctrl+") || accelerator.Contains("Alt+")) return "";
    if (accelerator.length() == 1) return accelerator.Lower().utf8_string();
    return accelerator.utf8_string();
}

// Every single-key accelerator of the menus, and every key of the frame's own key table, is in
// the list as it is typed ("F1/F2:" covers F1 and F2); an upper-case letter is not.
void ExpectEveryPlainKeyListed(wxMenuBar* menus, const std::vector<std::string>& texts) {
    auto listed = [&](const std::string& key) {
        for (const std::string& t : texts) {
            if (t.empty() || t.back() != ':') continue;
            for (const wxString& part : wxSplit(wxString::FromUTF8(t.substr(0, t.size() - 1)), '/'))
                if (part.utf8_string() == key) return true;
        }
        return false;
    };
    std::vector<std::string> keys = {"r", "c", "Backspace", "0"};
    for (std::size_t m = 0; m < menus->GetMenuCount(); ++m)
        for (wxMenuItem* item : menus->GetMenu(m)->GetMenuItems()) {
            const wxString label = item->GetItemLabel();
            if (!label.Contains('\t')) continue;
            const std::string key = TypedKey(label.AfterFirst('\t'));
            if (!key.empty()) keys.push_back(key);
        }
    for (const std::string& key : keys) EXPECT_TRUE(listed(key)) << "key " << key << " not listed";
    for (const char* wrong : {"R:", "C:", "E:", "U:"})
        EXPECT_EQ(std::count(texts.begin(), texts.end(), wrong), 0) << wrong;
}

TEST_F(Parameters, ControlsDialogListsTheActionsAndIsCentredOverTheFrame) {
    // Away from the screen's edges, which would move a dialog larger than the frame.
    frame->Centre(wxBOTH);
    Pump();
    auto inspect = [this](wxDialog* dialog) {
        EXPECT_EQ(dialog->GetTitle(), "Controls");
        std::vector<std::string> boxes;
        for (wxWindow* child : dialog->GetChildren())
            if (auto* box = wxDynamicCast(child, wxStaticBox))
                boxes.push_back(box->GetLabel().utf8_string());
        EXPECT_EQ(boxes, (std::vector<std::string>{"Mouse", "Keyboard"}));
        const std::vector<std::string> texts = StaticTexts(dialog);
        EXPECT_GE(texts.size(), 2u * (3 + 9));
        EXPECT_EQ(texts.front(), "Left button:");
        EXPECT_EQ(texts[1], "Draw using the current label");
        EXPECT_EQ(texts[6], "PgDown:");
        EXPECT_EQ(texts.back(), "Reset zoom");
        ExpectEveryPlainKeyListed(frame->GetMenuBar(), texts);
        EXPECT_TRUE(wxDynamicCast(dialog->FindWindow(wxID_OK), wxButton));
        const wxRect d = dialog->GetScreenRect(), f = frame->GetScreenRect();
        EXPECT_NEAR(d.GetLeft() + d.GetWidth() / 2, f.GetLeft() + f.GetWidth() / 2, 2);
        EXPECT_NEAR(d.GetTop() + d.GetHeight() / 2, f.GetTop() + f.GetHeight() / 2, 2);
        return wxID_OK;
    };
    wxTEST_DIALOG(SendMenu(frame, ID_Controls), ExpectDialog<wxDialog>(inspect));
}

TEST_F(Parameters, AboutBoxCarriesTheNameWithTheBuildDateAndTheBuildSettings) {
    const wxAboutDialogInfo info = MakeAboutInfo();
    EXPECT_EQ(info.GetName(), "TEM Velmora (Built " __DATE__ ")");
    // The project version, with the source revision when the build knew it.
    EXPECT_TRUE(info.HasVersion());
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
    wxCommandEvent event(wxEVT_MENU, ID_Parameters);
    EXPECT_NO_DIALOG(frame->OnHelp(event));
}

}  // namespace
}  // namespace guitest
