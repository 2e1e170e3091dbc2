#include "app/dlg_params.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valnum.h>

#include "detection/parameters.h"

namespace Velmora {

namespace {

// One row of a parameter grid: the right-aligned label and its initially empty text control.
void AddParameterRow(wxWindow* parent, wxFlexGridSizer* grid, const wxString& label,
                     wxWindowID id) {
    grid->Add(new wxStaticText(parent, ID_ParamsText, label),
              wxSizerFlags().Right().CentreVertical().Border(wxLEFT | wxTOP | wxBOTTOM, 5));
    grid->Add(new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxSize(80, -1)),
              wxSizerFlags().Centre().Border(wxALL, 5));
}

void AddSeparator(wxWindow* parent, wxSizer* sizer) {
    sizer->Add(
        new wxStaticLine(parent, ID_ParamsLine, wxDefaultPosition, wxSize(20, -1), wxLI_HORIZONTAL),
        wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 5));
}

// Finds the text control `id`, remembers it and binds a validator with the field's decimals
// and inclusive range to `value`. The validator compares in single precision, so the bounds
// 0.1 and 1.9 are the float values themselves.
wxTextCtrl* BindParameter(wxWindow* dialog, wxWindowID id, float* value,
                          const ParameterRange& range) {
    auto* ctrl = wxDynamicCast(dialog->FindWindow(id), wxTextCtrl);
    wxFloatingPointValidator<float> validator(range.decimals, value, wxNUM_VAL_NO_TRAILING_ZEROES);
    validator.SetRange(static_cast<float>(range.min), static_cast<float>(range.max));
    ctrl->SetValidator(validator);
    return ctrl;
}

}  // namespace

wxSizer* BuildParamsLayout(wxWindow* parent, bool callFit, bool setSizer) {
    auto* top = new wxBoxSizer(wxVERTICAL);

    auto* detection = new wxFlexGridSizer(2, 0, 0);
    AddParameterRow(parent, detection, "Edge contrast (lambda):", ID_EdgeContrast);
    AddParameterRow(parent, detection, "Area fraction (alpha):", ID_AreaFraction);
    AddParameterRow(parent, detection, "Roundness threshold:", ID_RoundnessThreshold);
    AddParameterRow(parent, detection, "Maximum relative cluster size:", ID_MaxRelativeClusterSize);
    AddParameterRow(parent, detection,
                    "Relative size of expected exosomes:", ID_RelativeExosomeSize);
    top->Add(detection);
    AddSeparator(parent, top);

    auto* segmentation = new wxFlexGridSizer(2, 0, 0);
    AddParameterRow(parent, segmentation, "Minimum object diameter (in um):", ID_MinObjectDiameter);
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
    edgeContrastCtrl =
        BindParameter(this, ID_EdgeContrast, &this->edgeContrast, kEdgeContrastRange);
    areaFractionCtrl =
        BindParameter(this, ID_AreaFraction, &this->areaFraction, kAreaFractionRange);
    roundnessThresholdCtrl = BindParameter(this, ID_RoundnessThreshold, &this->roundnessThreshold,
                                           kRoundnessThresholdRange);
    maxRelativeClusterSizeCtrl =
        BindParameter(this, ID_MaxRelativeClusterSize, &this->maxRelativeClusterSize,
                      kMaxRelativeClusterSizeRange);
    relativeExosomeSizeCtrl = BindParameter(this, ID_RelativeExosomeSize,
                                            &this->relativeExosomeSize, kRelativeExosomeSizeRange);
    minObjectDiameterCtrl = BindParameter(this, ID_MinObjectDiameter, &this->minObjectDiameter,
                                          kMinObjectDiameterRange);
}

DlgParams::~DlgParams() = default;

}  // namespace Velmora
