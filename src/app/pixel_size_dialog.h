// The modal "Set pixel size" dialog: square pixels of a size in nanometres, given to the current
// position or to every position whose file defines no calibration.
#pragma once

#include <wx/dialog.h>

#include <optional>
#include <string>

class wxRadioBox;
class wxTextCtrl;
class wxWindow;

namespace Velmora {

enum PixelSizeControlId : int {
    ID_PixelSizeNm = 10100,
    ID_PixelSizeTarget = 10101,
};

// Which positions the size is given to (the order of the dialog's choices).
enum class PixelSizeTarget : int { CurrentPosition = 0, AllUncalibrated = 1 };

// The size in nm per pixel that `text` gives: a plain decimal number (a point or a comma as
// the decimal point, blanks around it allowed) inside the plausible range; nothing otherwise.
std::optional<double> ParsePixelSizeText(const std::string& text);

// The refusal shown for anything else, naming the field and its range.
std::string PixelSizeRefusal();

class PixelSizeDialog : public wxDialog {
  public:
    // `nmPerPixel` prefills the field when the current position has a pixel size.
    PixelSizeDialog(wxWindow* parent, std::optional<double> nmPerPixel);

    // Refuses (with a message box) a text that is not a plausible size; then fills the results.
    bool TransferDataFromWindow() override;

    wxTextCtrl* sizeCtrl = nullptr;
    wxRadioBox* targetCtrl = nullptr;
    // Valid after ShowModal returned wxID_OK.
    double nmPerPixel = 0.0;
    PixelSizeTarget target = PixelSizeTarget::CurrentPosition;
};

}  // namespace Velmora
