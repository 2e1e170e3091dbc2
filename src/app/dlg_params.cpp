#include "app/dlg_params.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/validate.h>

#include <utility>

#include "data/parameter_text.h"
#include "detection/parameters.h"

namespace Velmora {

namespace {

// One row of a parameter grid: the right-aligned label, its initially empty text control, and
// the unit and accepted range, so that nobody has to find the range by being refused.
void AddParameterRow(wxWindow* parent, wxFlexGridSizer* grid, const wxString& label, wxWindowID id,
                     const ParameterRange& range, const wxString& unit = {}) {
    grid->Add(new wxStaticText(parent, ID_ParamsText, label),
              wxSizerFlags().Right().CentreVertical().Border(wxLEFT | wxTOP | wxBOTTOM, 5));
    grid->Add(new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxSize(80, -1)),
              wxSizerFlags().Centre().Border(wxALL, 5));
    wxString hint = wxString::FromUTF8(RangeText(range));
    if (!unit.empty()) hint += " " + unit;
    grid->Add(new wxStaticText(parent, ID_ParamsText, hint),
              wxSizerFlags().Left().CentreVertical().Border(wxRIGHT | wxTOP | wxBOTTOM, 5));
}

// Reads its text control as a parameter of `range` without filtering keys: a filter drops what
// it does not like (a comma, a digit too many) and leaves a different valid number. A comma
// reads as the decimal point. On OK a refused text gets a message naming the field and its
// range, and the focus goes back to the field.
class ParameterValidator : public wxValidator {
  public:
    ParameterValidator(float* value, const ParameterRange& range, wxString field)
        : value_(value), range_(range), field_(std::move(field)) {}
    wxObject* Clone() const override { return new ParameterValidator(*this); }

    bool Validate(wxWindow* parent) override {
        const wxString text = Text();
        const ParameterReading r = ReadParameterText(text.utf8_string(), range_, true);
        if (r.error == ParameterTextError::None) return true;
        wxMessageBox(wxString::FromUTF8(ParameterTextMessage(field_.utf8_string(),
                                                             text.utf8_string(), range_, r.error)),
                     "Error", wxOK | wxICON_ERROR, parent);
        if (auto* ctrl = Ctrl()) {
            ctrl->SetFocus();
            ctrl->SelectAll();
        }
        return false;
    }
    bool TransferToWindow() override {
        if (auto* ctrl = Ctrl()) ctrl->ChangeValue(ParameterValueText(*value_, range_));
        return true;
    }
    bool TransferFromWindow() override {
        const ParameterReading r = ReadParameterText(Text().utf8_string(), range_, true);
        if (r.error != ParameterTextError::None) return false;
        *value_ = r.value;
        return true;
    }

  private:
    wxTextCtrl* Ctrl() const { return wxDynamicCast(GetWindow(), wxTextCtrl); }
    // Spaces around the number are not part of it.
    wxString Text() const {
        wxString text = Ctrl() ? Ctrl()->GetValue() : wxString();
        return text.Trim(true).Trim(false);
    }

    float* value_;
    ParameterRange range_;
    wxString field_;
};

void AddSeparator(wxWindow* parent, wxSizer* sizer) {
    sizer->Add(
        new wxStaticLine(parent, ID_ParamsLine, wxDefaultPosition, wxSize(20, -1), wxLI_HORIZONTAL),
        wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 5));
}

// Finds the text control `id`, remembers it and binds a validator with the field's decimals
// and inclusive range to `value`; `field` names it in messages.
wxTextCtrl* BindParameter(wxWindow* dialog, wxWindowID id, float* value,
                          const ParameterRange& range, const wxString& field) {
    auto* ctrl = wxDynamicCast(dialog->FindWindow(id), wxTextCtrl);
    ctrl->SetValidator(ParameterValidator(value, range, field));
    return ctrl;
}

}  // namespace

wxSizer* BuildParamsLayout(wxWindow* parent, bool callFit, bool setSizer) {
    auto* top = new wxBoxSizer(wxVERTICAL);

    auto* detection = new wxFlexGridSizer(3, 0, 0);
    AddParameterRow(parent, detection, "Edge contrast (lambda):", ID_EdgeContrast,
                    kEdgeContrastRange);
    AddParameterRow(parent, detection, "Area fraction (alpha):", ID_AreaFraction,
                    kAreaFractionRange);
    AddParameterRow(parent, detection, "Roundness threshold:", ID_RoundnessThreshold,
                    kRoundnessThresholdRange);
    AddParameterRow(parent, detection, "Maximum relative cluster size:", ID_MaxRelativeClusterSize,
                    kMaxRelativeClusterSizeRange);
    AddParameterRow(parent, detection,
                    "Relative size of expected exosomes:", ID_RelativeExosomeSize,
                    kRelativeExosomeSizeRange);
    top->Add(detection);
    AddSeparator(parent, top);

    auto* segmentation = new wxFlexGridSizer(3, 0, 0);
    AddParameterRow(parent, segmentation, "Minimum object diameter (in um):", ID_MinObjectDiameter,
                    kMinObjectDiameterRange, wxString::FromUTF8("\u00b5m"));
    top->Add(segmentation);
    AddSeparator(parent, top);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(parent, wxID_OK, "OK"),
                 wxSizerFlags().Border(wxLEFT | wxRIGHT | wxBOTTOM, 5));
    buttons->Add(new wxButton(parent, wxID_CANCEL, "Cancel"),
                 wxSizerFlags().Border(wxLEFT | wxRIGHT | wxBOTTOM, 5));
    top->Add(buttons, wxSizerFlags().Right());

    if (setSizer) {
        parent->SetSizer(top);
        if (callFit) top->SetSizeHints(parent);
    }
    return top;
}

DlgParams::DlgParams(wxWindow* parent, float edgeContrast, float areaFraction,
                     float roundnessThreshold, float relativeExosomeSize,
                     float maxRelativeClusterSize, float minObjectDiameter)
    : wxDialog(parent, wxID_ANY, "Parameters"),
      edgeContrast(edgeContrast),
      areaFraction(areaFraction),
      roundnessThreshold(roundnessThreshold),
      minObjectDiameter(minObjectDiameter),
      relativeExosomeSize(relativeExosomeSize),
      maxRelativeClusterSize(maxRelativeClusterSize) {
    BuildParamsLayout(this, true, true);
    edgeContrastCtrl = BindParameter(this, ID_EdgeContrast, &this->edgeContrast, kEdgeContrastRange,
                                     "Edge contrast (lambda)");
    areaFractionCtrl = BindParameter(this, ID_AreaFraction, &this->areaFraction, kAreaFractionRange,
                                     "Area fraction (alpha)");
    roundnessThresholdCtrl = BindParameter(this, ID_RoundnessThreshold, &this->roundnessThreshold,
                                           kRoundnessThresholdRange, "Roundness threshold");
    maxRelativeClusterSizeCtrl =
        BindParameter(this, ID_MaxRelativeClusterSize, &this->maxRelativeClusterSize,
                      kMaxRelativeClusterSizeRange, "Maximum relative cluster size");
    relativeExosomeSizeCtrl =
        BindParameter(this, ID_RelativeExosomeSize, &this->relativeExosomeSize,
                      kRelativeExosomeSizeRange, "Relative size of expected exosomes");
    minObjectDiameterCtrl =
        BindParameter(this, ID_MinObjectDiameter, &this->minObjectDiameter, kMinObjectDiameterRange,
                      "Minimum object diameter (in um)");
}

DlgParams::~DlgParams() = default;

}  // namespace Velmora
