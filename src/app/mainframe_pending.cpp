// Commands whose implementation has not landed yet: they do nothing, so that the menus and the
// event table can be complete from the start. Each is removed here when its real definition
// arrives in its own file.
#include "app/mainframe.h"

namespace Velmora {

// Detection and segmentation.
void MainFrame::OnDetectExosomesSingle(wxCommandEvent&) {}
void MainFrame::OnDetectExosomesAll(wxCommandEvent&) {}
void MainFrame::OnDetectExosomesEmpty(wxCommandEvent&) {}
void MainFrame::OnSegmentExosomesSingle(wxCommandEvent&) {}
void MainFrame::OnSegmentExosomesAll(wxCommandEvent&) {}

}  // namespace Velmora
