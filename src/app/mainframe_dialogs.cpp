// The parameters dialog and the two help dialogs.
#include <wx/aboutdlg.h>

#include "app/controls_dialog.h"
#include "app/dlg_params.h"
#include "app/mainframe.h"
#include "data/expected_diameter.h"

namespace Velmora {

DiameterSources MainFrame::CurrentDiameterSources() {
    if (currentPosition >= images.size() || currentPosition >= labels.size()) return {};
    // The objects the user marked just now count: a stroke in progress is closed first.
    CommitPendingEdit();
    const std::uint64_t k = currentPosition;
    return {[this, k] { return SuggestDiameterFromLabels(images[k], labels[k]); },
            [this, k](ObjectPolarity objects) {
                return EstimateDiameterOfImage(images[k], objects);
            }};
}

void MainFrame::OnParameters(wxCommandEvent&) {
    DlgParams dialog(this, parameters, CurrentDiameterSources());
    if (dialog.ShowModal() != wxID_OK) return;
    parameters = dialog.Parameters();
}

void MainFrame::OnHelp(wxCommandEvent& event) {
    if (event.GetId() == ID_Controls)
        ShowControlsDialog(this);
    else if (event.GetId() == ID_About)
        ShowAboutBox(MakeAboutInfo(), this);
}

}  // namespace Velmora
