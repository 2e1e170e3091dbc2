/*
 * Asks for a pixel size in nanometres and for the positions it applies to. The constructor fills
 * the controls, and pressing OK runs TransferDataFromWindow, which parses the text and stores the
 * result in nmPerPixel and target. The caller reads those two members only after ShowModal has
 * returned wxID_OK.
 */
#include "app/pixel_size_dialog.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>

#include "data/parameter_text.h"
#include "data/position_analysis.h"

namespace Velmora {

// Trims spaces and tabs, then parses and checks the range; blank, unreadable and implausible text
// all give nullopt. For " 1,5 " first is 1 and last is 3, so the three characters "1,5" are read
// as 1.5.
std::optional<double> ParsePixelSizeText(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t");
    // The parameters dialog's reading: locale-free, a comma read as the point.
    const std::optional<double> nm =
        ReadDecimalText(std::string_view(text).substr(first, last + 1 - first), true);
    if (!nm || !IsPlausiblePixelSizeNm(*nm)) return std::nullopt;
    return nm;
}

std::string PixelSizeRefusal() {
    return "Pixel size (nm per pixel): enter a number from " + PlausiblePixelSizeRangeText() + ".";
}

PixelSizeDialog::PixelSizeDialog(wxWindow* parent, std::optional<double> nm)
    : wxDialog(parent, wxID_ANY, "Set pixel size") {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, "Pixel size (nm per pixel):"),
             wxSizerFlags().CentreVertical().Border(wxRIGHT, 5));
    wxString initial;
    // Without a known size the field starts empty, so OK is refused until a number is entered.
    if (nm) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", *nm);  // no locale: "C" numerics in the program
        initial = text;
    }
    sizeCtrl = new wxTextCtrl(this, ID_PixelSizeNm, initial, wxDefaultPosition, wxSize(80, -1));
    row->Add(sizeCtrl, wxSizerFlags().CentreVertical());
    top->Add(row, wxSizerFlags().Border(wxALL, 10));

    // The selected index is cast directly to PixelSizeTarget, so the order here must match the
    // order of its enumerators.
    const wxString choices[] = {"Current position", "Every position without a calibration"};
    targetCtrl = new wxRadioBox(this, ID_PixelSizeTarget, "Apply to", wxDefaultPosition,
                                wxDefaultSize, 2, choices, 1, wxRA_SPECIFY_COLS);
    top->Add(targetCtrl, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 10));
    top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL),
             wxSizerFlags().Expand().Border(wxALL, 10));
    SetSizerAndFit(top);
    sizeCtrl->SetFocus();
}

// Returning false keeps the dialog open with the typed text, and both result members stay
// unchanged.
bool PixelSizeDialog::TransferDataFromWindow() {
    const std::optional<double> nm = ParsePixelSizeText(sizeCtrl->GetValue().utf8_string());
    if (!nm) {
        wxMessageBox(PixelSizeRefusal(), "Set pixel size", wxOK | wxICON_WARNING, this);
        sizeCtrl->SetFocus();
        return false;
    }
    nmPerPixel = *nm;
    target = static_cast<PixelSizeTarget>(targetCtrl->GetSelection());
    return true;
}

}  // namespace Velmora
