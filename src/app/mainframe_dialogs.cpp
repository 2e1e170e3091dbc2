// The parameters dialog and the two help dialogs.
#include <wx/aboutdlg.h>

#include "app/controls_dialog.h"
#include "app/dlg_params.h"
#include "app/mainframe.h"

namespace Velmora {

void MainFrame::OnParameters(wxCommandEvent&) {
    DlgParams dialog(this, parameters.edgeContrast, parameters.areaFraction,
                     parameters.roundnessThreshold, parameters.relativeExosomeSize,
                     parameters.maxRelativeClusterSize, parameters.minObjectDiameter);
    if (dialog.ShowModal() != wxID_OK) return;
    parameters.edgeContrast = dialog.edgeContrast;
    parameters.areaFraction = dialog.areaFraction;
    parameters.roundnessThreshold = dialog.roundnessThreshold;
    parameters.maxRelativeClusterSize = dialog.maxRelativeClusterSize;
    parameters.relativeExosomeSize = dialog.relativeExosomeSize;
    parameters.minObjectDiameter = dialog.minObjectDiameter;
}

void MainFrame::OnHelp(wxCommandEvent& event) {
    if (event.GetId() == ID_Controls)
        ShowControlsDialog(this);
    else if (event.GetId() == ID_About)
        ShowAboutBox(MakeAboutInfo(), this);
}

}  // namespace Velmora
