/*
 * Builds the parameter dialog and moves values between its controls and an AnalysisParameters. The
 * constructor copies the given parameters into members, lays out the controls, then finds them by
 * id and ties each to its member with a validator. Showing the dialog fills the controls from the
 * members; OK checks the fields and then writes them back, after which Parameters() assembles the
 * result. The expected diameter and the per-image estimate exclude each other, so ticking the
 * estimate greys the diameter field, and a greyed field is neither checked nor read.
 */
#include "app/dlg_params.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>
#include <wx/valgen.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/validate.h>

#include <algorithm>
#include <utility>

#include "data/messages.h"
#include "data/parameter_text.h"

namespace Velmora {

namespace {

// One row of a parameter grid: the right-aligned label, its initially empty text control, and
// the unit and accepted range, so that nobody has to find the range by being refused.
// An option whose 0 turns it off says so beside its range; the contrast test's 0 is automatic
// once an expected diameter is set.
enum class ZeroIs { Value, Off, OffOrAutomatic };

// Each call adds exactly three cells, so the grid must have three columns. The control starts
// empty because its validator fills it later; `id` is the link by which BindParameter finds it.
void AddParameterRow(wxWindow* parent, wxFlexGridSizer* grid, const wxString& label, wxWindowID id,
                     const ParameterRange& range, const wxString& unit = {},
                     ZeroIs zero = ZeroIs::Value) {
    grid->Add(new wxStaticText(parent, ID_ParamsText, label),
              wxSizerFlags().Right().CentreVertical().Border(wxLEFT | wxTOP | wxBOTTOM, 5));
    grid->Add(new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxSize(80, -1)),
              wxSizerFlags().Centre().Border(wxALL, 5));
    // The hint grows in a fixed order: range, unit, then the meaning of 0. A row without a unit or
    // a special zero shows the range alone.
    wxString hint = wxString::FromUTF8(RangeText(range));
    if (!unit.empty()) hint += " " + unit;
    if (zero == ZeroIs::Off) hint += ", 0 = off";
    if (zero == ZeroIs::OffOrAutomatic) hint += ", 0 = off (automatic with a diameter)";
    grid->Add(new wxStaticText(parent, ID_ParamsText, hint),
              wxSizerFlags().Left().CentreVertical().Border(wxRIGHT | wxTOP | wxBOTTOM, 5));
}

// Reads its text control as a parameter of `range` without filtering keys: a filter drops what
// it does not like (a comma, a digit too many) and leaves a different valid number. A comma
// reads as the decimal point. On OK a refused text gets a message naming the field and its
// range, and the focus goes back to the field.
class ParameterValidator : public wxValidator {
  public:
    // `value` is not owned: it points at a member of the dialog, which has to outlive the use of
    // the validator.
    ParameterValidator(float* value, const ParameterRange& range, wxString field)
        : value_(value), range_(range), field_(std::move(field)) {}
    // SetValidator keeps a clone, not the object passed in. The clone copies the pointer, so it
    // still reads and writes the same float.
    wxObject* Clone() const override { return new ParameterValidator(*this); }

    // On OK the toolkit validates the controls before it transfers any of them, so one refused
    // field leaves all the members as they were. Returning false keeps the dialog open.
    bool Validate(wxWindow* parent) override {
        // A greyed field is not in use (the diameter while it is estimated per image).
        if (Ctrl() && !Ctrl()->IsEnabled()) return true;
        const wxString text = Text();
        const ParameterReading r = ReadParameterText(text.utf8_string(), range_, true);
        if (r.error == ParameterTextError::None) return true;
        wxMessageBox(wxString::FromUTF8(ParameterTextMessage(field_.utf8_string(),
                                                             text.utf8_string(), range_, r.error)),
                     "Error", wxOK | wxICON_ERROR, parent);
        // With the whole text selected, the next key typed replaces the refused entry.
        if (auto* ctrl = Ctrl()) {
            ctrl->SetFocus();
            ctrl->SelectAll();
        }
        return false;
    }
    bool TransferToWindow() override {
        // ChangeValue sends no text event, unlike SetValue. OK later reads this text back, so the
        // value returned has the precision shown here even if the user edits nothing.
        if (auto* ctrl = Ctrl()) ctrl->ChangeValue(ParameterValueText(*value_, range_));
        return true;
    }
    bool TransferFromWindow() override {
        // The member keeps its old value and the transfer still counts as a success; false here
        // would stop OK because of a field not in use.
        if (Ctrl() && !Ctrl()->IsEnabled()) return true;
        // The reading uses the same arguments as in Validate, so a text accepted there is accepted
        // here too. A refusal is silent, since Validate has already shown the message.
        const ParameterReading r = ReadParameterText(Text().utf8_string(), range_, true);
        if (r.error != ParameterTextError::None) return false;
        *value_ = r.value;
        return true;
    }

  private:
    // Null when the validator is attached to no window or to something other than a text control;
    // the callers check for that, and Text() then gives an empty string.
    wxTextCtrl* Ctrl() const { return wxDynamicCast(GetWindow(), wxTextCtrl); }
    // Spaces around the number are not part of it.
    wxString Text() const {
        // Trim(true) strips the right end and Trim(false) the left; spaces inside the text remain
        // and are left to the parser.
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
    // The controls must exist by now, so BuildParamsLayout has to run first, and `id` must belong
    // to a text control because the result is used unchecked. The temporary validator may end
    // here, as the control holds its own clone.
    auto* ctrl = wxDynamicCast(dialog->FindWindow(id), wxTextCtrl);
    ctrl->SetValidator(ParameterValidator(value, range, field));
    return ctrl;
}

}  // namespace

// The controls become children of `parent` in any case. With `setSizer` false the returned sizer
// is attached to nothing, so the caller has to place it, and `callFit` has no effect.
wxSizer* BuildParamsLayout(wxWindow* parent, bool callFit, bool setSizer) {
    auto* top = new wxBoxSizer(wxVERTICAL);

    // Three columns to match AddParameterRow: label, text control, hint.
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

    // The detection options; all off, the analysis is the one of the six parameters alone.
    auto* diameter = new wxFlexGridSizer(3, 0, 0);
    AddParameterRow(parent, diameter, "Expected diameter (nm):", ID_ObjectDiameter,
                    kObjectDiameterRange, "nm", ZeroIs::Off);
    top->Add(diameter);
    auto* sources = new wxBoxSizer(wxHORIZONTAL);
    sources->Add(new wxButton(parent, ID_SuggestDiameter, "Suggest from labels"),
                 wxSizerFlags().Border(wxLEFT | wxRIGHT, 5));
    sources->Add(new wxButton(parent, ID_EstimateDiameter, "Estimate"),
                 wxSizerFlags().Border(wxRIGHT, 5));
    top->Add(sources, wxSizerFlags().Border(wxBOTTOM, 5));
    top->Add(new wxCheckBox(parent, ID_EstimateEachImage, "Estimate for each image"),
             wxSizerFlags().Border(wxLEFT | wxRIGHT | wxBOTTOM, 5));
    auto* options = new wxFlexGridSizer(3, 0, 0);
    options->Add(new wxStaticText(parent, ID_ParamsText, "Objects:"),
                 wxSizerFlags().Right().CentreVertical().Border(wxLEFT | wxTOP | wxBOTTOM, 5));
    wxArrayString polarities;
    // The position in this list is the value stored: the dialog casts ObjectPolarity to the
    // selected index and back, so the entries must stay in the order of the enum's values.
    for (const char* choice : kObjectsChoices) polarities.Add(choice);
    options->Add(new wxChoice(parent, ID_Objects, wxDefaultPosition, wxDefaultSize, polarities),
                 wxSizerFlags().Left().Border(wxALL, 5));
    // The choice has no hint, so an empty cell fills the third column. Without it the next label
    // would land there and the rows below would shift by one.
    options->AddSpacer(0);
    AddParameterRow(parent, options, "Minimum contrast:", ID_MinContrast, kMinContrastRange,
                    "noise units", ZeroIs::OffOrAutomatic);
    AddParameterRow(parent, options, wxString::FromUTF8("Working resolution (px/\u00b5m):"),
                    ID_WorkingResolution, kWorkingResolutionRange,
                    wxString::FromUTF8("px/\u00b5m"), ZeroIs::Off);
    top->Add(options);
    top->Add(new wxCheckBox(parent, ID_KeepBorderObjects, "Keep border objects"),
             wxSizerFlags().Border(wxLEFT | wxRIGHT | wxBOTTOM, 5));
    AddSeparator(parent, top);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // The standard ids carry the behaviour: wxDialog validates and transfers the fields on
    // wxID_OK, and ends without either on wxID_CANCEL.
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

namespace {

// Six floats in a row are told apart by position only, so two swapped arguments still compile.
// Note that relativeExosomeSize comes before maxRelativeClusterSize here, while the dialog shows
// them the other way round. Fields not set here keep the defaults of AnalysisParameters.
AnalysisParameters SixParameters(float edgeContrast, float areaFraction, float roundnessThreshold,
                                 float relativeExosomeSize, float maxRelativeClusterSize,
                                 float minObjectDiameter) {
    AnalysisParameters p;
    p.edgeContrast = edgeContrast;
    p.areaFraction = areaFraction;
    p.roundnessThreshold = roundnessThreshold;
    p.relativeExosomeSize = relativeExosomeSize;
    p.maxRelativeClusterSize = maxRelativeClusterSize;
    p.minObjectDiameter = minObjectDiameter;
    return p;
}

}  // namespace

// For callers that know just the six basic parameters; the detection options start at the defaults
// of AnalysisParameters.
DlgParams::DlgParams(wxWindow* parent, float edgeContrast, float areaFraction,
                     float roundnessThreshold, float relativeExosomeSize,
                     float maxRelativeClusterSize, float minObjectDiameter)
    : DlgParams(parent, SixParameters(edgeContrast, areaFraction, roundnessThreshold,
                                      relativeExosomeSize, maxRelativeClusterSize,
                                      minObjectDiameter)) {}

// The members are working copies, so `p` is never changed and the caller fetches the result from
// Parameters(). With a diameter of 120 and the estimate flag also set, the box starts unticked and
// the field shows 120. `objects` is held as an int because the validator of a wxChoice works on
// the selected index.
DlgParams::DlgParams(wxWindow* parent, const AnalysisParameters& p, DiameterSources sources)
    : wxDialog(parent, wxID_ANY, "Parameters"),
      edgeContrast(p.edgeContrast),
      areaFraction(p.areaFraction),
      roundnessThreshold(p.roundnessThreshold),
      minObjectDiameter(p.minObjectDiameter),
      relativeExosomeSize(p.relativeExosomeSize),
      maxRelativeClusterSize(p.maxRelativeClusterSize),
      // A given diameter wins over the estimate, as in the analysis.
      objectDiameterNm(p.objectDiameterNm),
      estimateEachImage(p.estimateObjectDiameter && !(p.objectDiameterNm > 0.0f)),
      objects(static_cast<int>(p.objects)),
      minContrast(p.minContrast),
      workingResolution(p.workingResolution),
      keepBorderObjects(p.keepBorderObjects),
      sources_(std::move(sources)) {
    // Has to come first: the lookups below find the controls by id and use them without a null
    // check.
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
    objectDiameterCtrl = BindParameter(this, ID_ObjectDiameter, &objectDiameterNm,
                                       kObjectDiameterRange, "Expected diameter (nm)");
    minContrastCtrl =
        BindParameter(this, ID_MinContrast, &minContrast, kMinContrastRange, "Minimum contrast");
    workingResolutionCtrl =
        BindParameter(this, ID_WorkingResolution, &workingResolution, kWorkingResolutionRange,
                      wxString::FromUTF8("Working resolution (px/\u00b5m)"));
    suggestDiameterButton = wxDynamicCast(FindWindow(ID_SuggestDiameter), wxButton);
    estimateDiameterButton = wxDynamicCast(FindWindow(ID_EstimateDiameter), wxButton);
    estimateEachImageCtrl = wxDynamicCast(FindWindow(ID_EstimateEachImage), wxCheckBox);
    objectsCtrl = wxDynamicCast(FindWindow(ID_Objects), wxChoice);
    keepBorderObjectsCtrl = wxDynamicCast(FindWindow(ID_KeepBorderObjects), wxCheckBox);
    // These validators copy the two check boxes and the choice to and from their members at the
    // same moments as the text fields.
    estimateEachImageCtrl->SetValidator(wxGenericValidator(&estimateEachImage));
    objectsCtrl->SetValidator(wxGenericValidator(&objects));
    keepBorderObjectsCtrl->SetValidator(wxGenericValidator(&keepBorderObjects));

    // The handlers call their source without testing it, so greying the button is what keeps an
    // unset source from being called.
    suggestDiameterButton->Enable(static_cast<bool>(sources_.fromLabels));
    estimateDiameterButton->Enable(static_cast<bool>(sources_.estimate));
    suggestDiameterButton->Bind(wxEVT_BUTTON, &DlgParams::OnSuggestDiameter, this);
    estimateDiameterButton->Bind(wxEVT_BUTTON, &DlgParams::OnEstimateDiameter, this);
    estimateEachImageCtrl->Bind(wxEVT_CHECKBOX, &DlgParams::OnEstimateEachImage, this);
}

// The base call comes first because it sets the check box from its member, and only then does the
// box tell whether the diameter is in use. Setting a box from code sends no event, so
// OnEstimateEachImage would not grey the field when the dialog opens.
bool DlgParams::TransferDataToWindow() {
    const bool done = wxDialog::TransferDataToWindow();
    objectDiameterCtrl->Enable(!estimateEachImageCtrl->GetValue());
    return done;
}

// Reads the members, not the controls: until OK has transferred the fields, it returns the values
// the dialog was opened with.
AnalysisParameters DlgParams::Parameters() const {
    AnalysisParameters p = SixParameters(edgeContrast, areaFraction, roundnessThreshold,
                                         relativeExosomeSize, maxRelativeClusterSize,
                                         minObjectDiameter);
    // The member can still hold an earlier number, because a greyed field is not read back. Opened
    // with 120 and then ticked, the dialog returns diameter 0 with the estimate on; left unticked,
    // it returns 120 with the estimate off.
    p.objectDiameterNm = estimateEachImage ? 0.0f : objectDiameterNm;
    p.estimateObjectDiameter = estimateEachImage;
    p.objects = static_cast<ObjectPolarity>(objects);
    p.minContrast = minContrast;
    p.workingResolution = workingResolution;
    p.keepBorderObjects = keepBorderObjects;
    return p;
}

// Shared end of both diameter buttons. `why` is shown only when `s` carries an error, and in that
// case the field and the check box keep their state.
void DlgParams::ShowDiameter(const DiameterSuggestion& s, const wxString& title,
                             const std::string& why) {
    if (s.error != DiameterSourceError::None) {
        wxMessageBox(wxString::FromUTF8(why), title, wxOK | wxICON_WARNING, this);
        return;
    }
    // A number for this position: the field takes it, in place of a per-image estimate.
    estimateEachImageCtrl->SetValue(false);
    // SetValue above sends no check box event, so the field has to be enabled by hand; left
    // greyed, it would be skipped on OK and the new number lost.
    objectDiameterCtrl->Enable();
    // Only the text changes. The member follows on OK, after the usual range check, so Cancel
    // drops the suggestion.
    objectDiameterCtrl->ChangeValue(
        ParameterValueText(static_cast<float>(s.diameterNm), kObjectDiameterRange));
    objectDiameterCtrl->SetFocus();
}

void DlgParams::OnSuggestDiameter(wxCommandEvent&) {
    // The message is built even on success, when ShowDiameter ignores it.
    const DiameterSuggestion s = sources_.fromLabels();
    ShowDiameter(s, "Suggest from labels", SuggestDiameterMessage(s.error));
}

// GetSelection gives -1 when nothing is selected; the maximum with 0 turns that into the first
// entry instead of an invalid polarity.
void DlgParams::OnEstimateDiameter(wxCommandEvent&) {
    // The estimate looks for the polarity chosen now, not the one the dialog opened with.
    const auto polarity = static_cast<ObjectPolarity>(std::max(0, objectsCtrl->GetSelection()));
    DiameterSuggestion s;
    {
        // The block limits the busy cursor to the estimate, so the normal pointer is back before
        // ShowDiameter may open a message box.
        wxBusyCursor busy;
        s = sources_.estimate(polarity);
    }
    ShowDiameter(s, "Estimate", EstimateDiameterMessage(s.error));
}

// Only the enabled state changes and the text stays, so unticking brings the earlier number back.
// While ticked, even an unreadable text in the field does not hold up OK.
void DlgParams::OnEstimateEachImage(wxCommandEvent& event) {
    objectDiameterCtrl->Enable(!event.IsChecked());
}

DlgParams::~DlgParams() = default;

}  // namespace Velmora
