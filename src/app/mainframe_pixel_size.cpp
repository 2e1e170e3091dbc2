// "Set pixel size...": the size the user gives to images whose file defines none (or to the
// current one), and the size a seg_ file brings back for such an image.
#include <wx/string.h>

#include "app/mainframe.h"
#include "app/pixel_size_dialog.h"
#include "data/position_analysis.h"

namespace Velmora {

void MainFrame::OnSetPixelSize(wxCommandEvent&) {
    if (images.empty()) return;
    const tesk::Resolution current = images[currentPosition].GetResolution();
    std::optional<double> shown;
    if (current.defined && HasUsablePixelSize(current)) shown = 1000.0 / current.x;
    PixelSizeDialog dialog(this, shown);
    if (dialog.ShowModal() != wxID_OK) return;
    // The label image carries the size too: the table and the seg_ file are written from it.
    const tesk::Resolution user = UserResolution(dialog.nmPerPixel);
    std::size_t changed = 0;
    for (std::size_t k = 0; k < images.size(); ++k) {
        const bool chosen = dialog.target == PixelSizeTarget::CurrentPosition
                                ? k == currentPosition
                                : !images[k].GetResolution().defined;
        if (!chosen) continue;
        images[k].SetResolution(user);
        labels[k].SetResolution(user);
        // The size lives only in memory until the position's seg_ file is saved.
        SetUnsaved(k, true);
        ++changed;
    }
    UpdateStatusBar();
    ReportInStatus(wxString::Format("Pixel size %g nm set for %zu position%s", dialog.nmPerPixel,
                                    changed, changed == 1 ? "" : "s"));
}

void MainFrame::AdoptSavedPixelSize(std::uint64_t k, const tesk::Resolution& fileResolution) {
    const tesk::CalibrationSource own = images[k].GetResolution().source;
    if (own != tesk::CalibrationSource::None && own != tesk::CalibrationSource::SetByUser) return;
    if (!fileResolution.defined || !HasUsablePixelSize(fileResolution)) return;
    tesk::Resolution user = fileResolution;
    user.source = tesk::CalibrationSource::SetByUser;
    images[k].SetResolution(user);
    labels[k].SetResolution(user);
    if (k == currentPosition) UpdateStatusBar();
}

}  // namespace Velmora
