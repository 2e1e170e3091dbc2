// Where each position's labels came from, and the results derived from all positions: the run
// record beside the quantitative table, the size summary and the size-distribution window.
#include <ctime>
#include <string>
#include <vector>

#include "app/app_log.h"
#include "app/mainframe.h"
#include "app/size_distribution_window.h"
#include "data/messages.h"
#include "data/result_paths.h"
#include "data/run_record.h"
#include "data/size_summary.h"

namespace Velmora {

// Calls ProvenanceOf for its side effect: it fills the list up to labels.size(), which makes
// provenance[k] valid. The new revision comes from a counter shared by all positions, so with the
// counter at 5 this position gets 6.
void MainFrame::NoteLabelProvenance(std::uint64_t k, LabelChange change) {
    if (k >= labels.size()) return;
    ProvenanceOf(k);
    ApplyLabelChange(provenance[k], change);
    provenance[k].revision = ++labelRevisions;
}

// The index is deliberately out of range; the call is made only to refill the list. The counter is
// not reset, so with three positions and the counter at 7 the fresh entries get 8, 9 and 10.
void MainFrame::ResetLabelProvenance() {
    provenance.clear();
    ProvenanceOf(labels.size());
}

void MainFrame::NoteAnalysis(std::uint64_t k, AnalysisStep step,
                             const AnalysisParameters& used, const DetectionReport& report) {
    if (k >= labels.size()) return;
    ProvenanceOf(k);
    // The qualifier selects the namespace function; the plain name would find this member.
    Velmora::NoteAnalysis(provenance[k], step, used, report);
}

// Adds missing entries before the lookup, each with its own revision. The result refers into the
// vector, so a later call that grows or clears the list can invalidate it. An index beyond the
// list yields the shared empty entry.
const LabelProvenance& MainFrame::ProvenanceOf(std::uint64_t k) {
    while (provenance.size() < labels.size()) {
        LabelProvenance fresh;
        fresh.revision = ++labelRevisions;
        provenance.push_back(fresh);
    }
    static const LabelProvenance none;
    return k < provenance.size() ? provenance[k] : none;
}

// Returns the paths as stored, folder included, in position order, so that callers can index them
// alongside images and labels.
std::vector<std::string> MainFrame::TableFileNames() const {
    std::vector<std::string> names;
    names.reserve(imagePaths.size());
    for (const wxString& path : imagePaths) names.push_back(path.utf8_string());
    return names;
}

// Catches its own exceptions, so the table export that calls it continues when the record fails.
void MainFrame::WriteRecordOfTable(const std::string& tablePath,
                                   const std::vector<std::size_t>& objectCounts) {
    const std::string path = RunRecordPath(tablePath);
    try {
        RunRecord record{ProgramVersion(), FormatIso8601(std::time(nullptr)),
                         FileNameOf(tablePath), parameters, {}};
        const std::vector<std::string> names = TableFileNames();
        // Bounded by the shorter of the two lists, since each entry needs both an image and a
        // count.
        for (std::size_t i = 0; i < images.size() && i < objectCounts.size(); ++i)
            record.images.push_back(
                MakeRecordImage(names[i], images[i], objectCounts[i], ProvenanceOf(i)));
        WriteRunRecord(path, record);
    } catch (...) {
        LogErrorIn("Velmora::MainFrame::WriteRecordOfTable",
                   WriteRunRecordMessage(path, CurrentExceptionReason(false)));
    }
}

void MainFrame::OnExportSizeSummary(wxCommandEvent&) {
    if (images.empty()) return;
    wxString chosen;
    if (!choosers->ChooseSaveFile(this, "Export size summary to...", "Text files (*.txt)|*.txt",
                                  chosen))
        return;
    const std::string output = QuantitativeOutputPath(ToFileSystemPath(chosen));
    try {
        const std::vector<std::string> names = TableFileNames();
        std::vector<ImageSizes> sizes;
        // Measures every position before anything is written, so an exception here leaves the
        // output file untouched.
        for (std::size_t i = 0; i < labels.size(); ++i)
            sizes.push_back(MeasureImageSizes(names[i], labels[i]));
        WriteSizeSummary(output, sizes);
    } catch (...) {
        LogErrorIn("Velmora::MainFrame::OnExportSizeSummary",
                   ExportSizeSummaryMessage(output, CurrentExceptionReason(false)));
    }
}

void MainFrame::OnSizeDistribution(wxCommandEvent&) {
    // Created on first use; while the pointer is set, later calls only show and raise the same
    // window.
    if (!sizeDistribution) sizeDistribution = new SizeDistributionWindow(*this);
    sizeDistribution->Show();
    sizeDistribution->Raise();
}

}  // namespace Velmora
