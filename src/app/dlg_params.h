// The modal "Parameters" dialog: edits the six analysis parameters and the detection options
// beside them, each number in a text control beside its unit and range; OK accepts only numbers
// with the field's decimals within its range (a comma reads as the decimal point) and otherwise
// says which field is wrong. The expected diameter can also be taken from the objects labelled
// on the current position ("Suggest from labels") or estimated from its image ("Estimate"):
// both fill in a number, which then holds for every position analysed. "Estimate for each
// image" instead leaves the number out and estimates the diameter of every image analysed, as
// the batch tool's --object-diameter=auto does; a series of different magnifications needs it.
#pragma once

#include <wx/dialog.h>

#include <functional>

#include "data/expected_diameter.h"
#include "detection/parameters.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxCommandEvent;
class wxSizer;
class wxTextCtrl;
class wxWindow;

namespace Velmora {

// Identifiers of the dialog's controls. All static texts share one identifier, both static
// lines another; nothing looks these two up.
enum ParamsControlId : int {
    ID_ParamsText = 10000,
    ID_EdgeContrast = 10001,
    ID_AreaFraction = 10002,
    ID_RoundnessThreshold = 10003,
    ID_ParamsLine = 10004,
    ID_MaxRelativeClusterSize = 10005,
    ID_RelativeExosomeSize = 10006,
    ID_MinObjectDiameter = 10007,
    ID_ObjectDiameter = 10008,
    ID_SuggestDiameter = 10009,
    ID_EstimateDiameter = 10010,
    ID_EstimateEachImage = 10011,
    ID_Objects = 10012,
    ID_MinContrast = 10013,
    ID_WorkingResolution = 10014,
    ID_KeepBorderObjects = 10015,
};

// The choices of "Objects", in the order of ObjectPolarity.
inline constexpr const char* kObjectsChoices[] = {"either", "darker", "brighter"};

// Where "Suggest from labels" and "Estimate" take the expected diameter from: the current
// position, asked only when the button is pressed. An empty function greys its button.
struct DiameterSources {
    std::function<DiameterSuggestion()> fromLabels;
    std::function<DiameterSuggestion(ObjectPolarity)> estimate;
};

// Builds the dialog's controls into `parent` and returns the top sizer; with `setSizer` it
// becomes the parent's sizer, with `callFit` as well the parent takes its size hints from it.
wxSizer* BuildParamsLayout(wxWindow* parent, bool callFit, bool setSizer);

class DlgParams : public wxDialog {
  public:
    DlgParams(wxWindow* parent, const AnalysisParameters& parameters,
              DiameterSources sources = {});
    // The six parameters alone, the options off. Note the order, which differs from the field
    // order of AnalysisParameters.
    DlgParams(wxWindow* parent, float edgeContrast, float areaFraction, float roundnessThreshold,
              float relativeExosomeSize, float maxRelativeClusterSize, float minObjectDiameter);
    ~DlgParams() override;

    // Also greys the diameter field while "Estimate for each image" is ticked.
    bool TransferDataToWindow() override;

    // Every value of the dialog; valid after ShowModal returned wxID_OK. With "Estimate for
    // each image" the expected diameter is 0 and estimated per image, as the batch tool's
    // --object-diameter=auto.
    AnalysisParameters Parameters() const;

    // The working copies: the validators show them and write them back when the dialog is
    // accepted; read them after ShowModal returned wxID_OK.
    wxTextCtrl* edgeContrastCtrl = nullptr;
    wxTextCtrl* areaFractionCtrl = nullptr;
    wxTextCtrl* roundnessThresholdCtrl = nullptr;
    wxTextCtrl* minObjectDiameterCtrl = nullptr;
    float edgeContrast;
    float areaFraction;
    float roundnessThreshold;
    float minObjectDiameter;
    wxTextCtrl* maxRelativeClusterSizeCtrl = nullptr;
    wxTextCtrl* relativeExosomeSizeCtrl = nullptr;
    float relativeExosomeSize;
    float maxRelativeClusterSize;

    // The detection options.
    wxTextCtrl* objectDiameterCtrl = nullptr;
    wxButton* suggestDiameterButton = nullptr;
    wxButton* estimateDiameterButton = nullptr;
    wxCheckBox* estimateEachImageCtrl = nullptr;
    wxChoice* objectsCtrl = nullptr;
    wxTextCtrl* minContrastCtrl = nullptr;
    wxTextCtrl* workingResolutionCtrl = nullptr;
    wxCheckBox* keepBorderObjectsCtrl = nullptr;
    float objectDiameterNm = 0.0f;
    bool estimateEachImage = false;
    int objects = 0;  // index into kObjectsChoices
    float minContrast = 0.0f;
    float workingResolution = 0.0f;
    bool keepBorderObjects = false;

  private:
    void OnSuggestDiameter(wxCommandEvent& event);
    void OnEstimateDiameter(wxCommandEvent& event);
    void OnEstimateEachImage(wxCommandEvent& event);
    // Shows `s` in the diameter field (which it enables), or says why there is none.
    void ShowDiameter(const DiameterSuggestion& s, const wxString& title, const std::string& why);

    DiameterSources sources_;
};

}  // namespace Velmora
