// Commands whose implementation has not landed yet: they do nothing, so that the menus and the
// event table can be complete from the start. Each is removed here when its real definition
// arrives in its own file.
#include "app/mainframe.h"

namespace Velmora {

// Files and exports.
void MainFrame::LoadSegmentationResults(const std::optional<wxString>&) {}
void MainFrame::SaveSegmentationResults(const std::optional<wxString>&) {}
void MainFrame::ImageExport(const std::optional<wxString>&) {}
void MainFrame::OnLoadSegmentationResults(wxCommandEvent&) {}
void MainFrame::OnLoadSegmentationResultsFromFolder(wxCommandEvent&) {}
void MainFrame::OnSaveSegmentationResults(wxCommandEvent&) {}
void MainFrame::OnSaveSegmentationResultsToFolder(wxCommandEvent&) {}
void MainFrame::OnExportQuantitativeResults(wxCommandEvent&) {}
void MainFrame::OnExportImageResults(wxCommandEvent&) {}
void MainFrame::OnExportImageResultsToFolder(wxCommandEvent&) {}

// Detection and segmentation.
void MainFrame::OnDetectExosomesSingle(wxCommandEvent&) {}
void MainFrame::OnDetectExosomesAll(wxCommandEvent&) {}
void MainFrame::OnDetectExosomesEmpty(wxCommandEvent&) {}
void MainFrame::OnSegmentExosomesSingle(wxCommandEvent&) {}
void MainFrame::OnSegmentExosomesAll(wxCommandEvent&) {}

}  // namespace Velmora
