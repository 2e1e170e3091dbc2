// The modal "Parameters" dialog: edits the six analysis parameters, each in a text control
// beside its unit and range; OK accepts only numbers with the field's decimals within its range
// (a comma reads as the decimal point) and otherwise says which field is wrong.
#pragma once

#include <wx/dialog.h>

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
};

// Builds the dialog's controls into `parent` and returns the top sizer; with `setSizer` it
// becomes the parent's sizer, with `callFit` as well the parent takes its size hints from it.
wxSizer* BuildParamsLayout(wxWindow* parent, bool callFit, bool setSizer);

class DlgParams : public wxDialog {
  public:
    // Note the order, which differs from the field order of AnalysisParameters.
    DlgParams(wxWindow* parent, float edgeContrast, float areaFraction, float roundnessThreshold,
              float relativeExosomeSize, float maxRelativeClusterSize, float minObjectDiameter);
    ~DlgParams() override;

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
};

}  // namespace Velmora
