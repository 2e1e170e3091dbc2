#include "app/controls_dialog.h"

#include <wx/aboutdlg.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/generic/aboutdlgg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <initializer_list>
#include <utility>

#include "data/run_record.h"

// The about box's texts come from the build (CMake cache variables of the same names).
#if !defined(VELMORA_WEBSITE) || !defined(VELMORA_COPYRIGHT) || !defined(VELMORA_DEVELOPERS)
#error "VELMORA_WEBSITE, VELMORA_COPYRIGHT and VELMORA_DEVELOPERS must be defined by the build"
#endif

namespace Velmora {

namespace {

constexpr int ID_ControlsText = 10000;

using Rows = std::initializer_list<std::pair<const char*, const char*>>;

// A titled group holding a grid of action and description, `pairsPerRow` pairs side by side.
void AddGroup(wxWindow* parent, wxSizer* top, const wxString& title, Rows rows,
              int pairsPerRow = 1) {
    auto* box = new wxStaticBoxSizer(wxVERTICAL, parent, title);
    auto* grid = new wxFlexGridSizer(2 * pairsPerRow, 0, pairsPerRow > 1 ? 10 : 0);
    for (const auto& [action, description] : rows) {
        for (const char* text : {action, description}) {
            grid->Add(new wxStaticText(box->GetStaticBox(), ID_ControlsText, text),
                      wxSizerFlags().CentreVertical().Border(wxALL, 5));
        }
    }
    box->Add(grid);
    top->Add(box, wxSizerFlags().Expand().Border(wxALL, 5));
}

}  // namespace

wxSizer* BuildControlsLayout(wxWindow* parent, bool callFit, bool setSizer) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    AddGroup(parent, top, "Mouse",
             {{"Left button:", "Draw using the current label"},
              {"Right button:", "Select as the current label"},
              {"Wheel:", "Zoom"}});
    // Every key as it must be typed (the letters act in lower case only), two to a row so that
    // the dialog fits over a small window.
    AddGroup(parent, top, "Keyboard",
             {{"PgDown:", "Move to the next position"},
              {"PgUp:", "Move to the previous position"},
              {"Home:", "Move to the first position"},
              {"End:", "Move to the last position"},
              {"c:", "Switch between the Contour and Brush modes"},
              {"r:", "Repaint component using the current label"},
              {"e:", "Select the empty label (erase)"},
              {"u:", "Select a label not used at the current position"},
              {"F1/F2:", "Previous/next label"},
              {"F3/F4:", "Decrease/increase brush radius"},
              {"F5:", "Show or hide the label numbers"},
              {"F6:", "Show only the raw image data"},
              {"F7:", "Show contours or complete components"},
              {"Del:", "Delete the object under the pointer"},
              {"Ctrl+Del:", "Clear the current position"},
              {"Shift+Del:", "Clear all positions"},
              {"Backspace/Ctrl+Z:", "Undo the previous action"},
              {"Ctrl+Y/Ctrl+Shift+Z:", "Redo the undone action"},
              {"Arrows:", "Move visible image area"},
              {"+/-:", "Zoom in/out"},
              {"0:", "Reset zoom"}},
             /*pairsPerRow=*/2);
    top->Add(new wxButton(parent, wxID_OK, "OK"),
             wxSizerFlags().CentreHorizontal().Border(wxALL, 5));

    if (setSizer) {
        parent->SetSizer(top);
        if (callFit) top->SetSizeHints(parent);
    }
    return top;
}

void ShowControlsDialog(wxWindow* parent) {
    wxDialog dialog(parent, wxID_ANY, "Controls");
    BuildControlsLayout(&dialog, true, true);
    dialog.Centre(wxBOTH);
    dialog.ShowModal();
}

}  // namespace Velmora

namespace Velmora {

wxAboutDialogInfo MakeAboutInfo() {
    wxAboutDialogInfo info;
    info.SetName("TEM Velmora (Built " __DATE__ ")");
    info.SetVersion(wxString::FromUTF8(ProgramVersion()));
    // A build that names no web page shows none, rather than an address that leads nowhere.
    if (*VELMORA_WEBSITE) info.SetWebSite(wxString::FromUTF8(VELMORA_WEBSITE), wxEmptyString);
    info.SetCopyright(wxString::FromUTF8(VELMORA_COPYRIGHT));
    info.AddDeveloper(wxString::FromUTF8(VELMORA_DEVELOPERS));
    return info;
}

void ShowAboutBox(const wxAboutDialogInfo& info, wxWindow* parent) {
    // wxAboutBox and wxGenericAboutBox both show a modeless box under GTK.
    wxGenericAboutDialog dialog(info, parent);
    dialog.ShowModal();
}

}  // namespace Velmora
