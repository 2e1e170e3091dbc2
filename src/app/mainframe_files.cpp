// The File menu's results commands: "seg_" label files, the quantitative table and the image
// export. The file work itself lives in src/data; these handlers ask, loop and report.
#include <wx/bitmap.h>
#include <wx/busyinfo.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/app_log.h"
#include "app/mainframe.h"
#include "canvas/single_image_canvas.h"
#include "data/label_files.h"
#include "data/messages.h"
#include "data/quantitative.h"
#include "data/result_paths.h"
#include "data/safe_file.h"

namespace Velmora {
namespace {

// Only OK counts as consent; Cancel or closing the dialog makes the callers return before any
// label is touched.
bool ConfirmLosingResults(wxWindow* parent) {
    wxMessageDialog dialog(parent,
                           "All unsaved results will be irretrievably lost!\nDo you really want "
                           "to continue?",
                           "Confirmation", wxOK | wxCANCEL | wxCENTRE);
    return dialog.ShowModal() == wxID_OK;
}

// An absent folder stays absent instead of becoming an empty path, because TargetText takes a
// present value as the folder the user chose.
std::optional<std::string> ToFileSystemFolder(const std::optional<wxString>& folder) {
    if (!folder) return std::nullopt;
    return ToFileSystemPath(*folder);
}

// Restores the canvas binding, the current position and a pending contour when the export
// loop ends, however it ends.
class ExportState {
  public:
    // Moves the unfinished contour out of the frame, so that rendering does not see it and the
    // destructor can hand back the same points. The image and label pointers are borrowed from the
    // canvas, not owned, and must stay valid until the destructor has run.
    explicit ExportState(MainFrame& frame)
        : frame_(frame),
          position_(frame.currentPosition),
          image_(frame.canvas->GetImage()),
          labels_(frame.canvas->GetLabels()),
          contour_(std::move(frame.contourPoints)) {
        // A contour still being drawn is not part of the results.
        frame.contourPoints.clear();
    }
    // Without this step the canvas would keep pointing at the last exported position, and
    // currentPosition would stay at images.size(), one past the last valid index.
    ~ExportState() {
        frame_.canvas->SetImage(image_);
        frame_.canvas->SetLabels(labels_);
        frame_.currentPosition = position_;
        frame_.contourPoints = std::move(contour_);
    }

  private:
    MainFrame& frame_;
    std::uint64_t position_;
    const tesk::Image3d<float>* image_;
    tesk::Image3d<unsigned short>* labels_;
    std::vector<std::uint64_t> contour_;
};

// Where the files of one command went: the chosen folder, else the inputs' folder when they
// share one.
wxString TargetText(const std::optional<std::string>& folder, const wxArrayString& inputs) {
    if (folder) return "to " + wxString::FromUTF8(*folder);
    // The list must not be empty, since the first path sets the folder the others are compared
    // with. Images in /data/run1 and /data/run2 differ, so the text falls back to "next to their
    // images".
    const std::string first = SplitPath(inputs[0].utf8_string()).folder;
    for (const wxString& input : inputs)
        if (SplitPath(input.utf8_string()).folder != first) return "next to their images";
    // An empty folder part is shown as "/", so that the message does not break off after "to ".
    return "to " + wxString::FromUTF8(first.empty() ? "/" : first);
}

// "3 seg_ files saved to /data/run1"; "2 of 3 ..." when some failed (their errors are shown
// separately).
wxString WrittenFilesText(std::size_t written, std::size_t total, const char* prefix,
                          const wxString& target) {
    wxString count = wxString::Format("%zu", written);
    if (written != total) count += wxString::Format(" of %zu", total);
    // The plural follows the total, not the number written: 1 of 3 gives "1 of 3 seg_ files saved
    // ...", while 0 of 1 gives "0 of 1 seg_ file saved ...".
    return wxString::Format("%s %s file%s saved %s", count, prefix, total == 1 ? "" : "s", target);
}

}  // namespace

void MainFrame::OnLoadSegmentationResults(wxCommandEvent&) {
    // The empty check comes first, so that no question about losing results appears when no images
    // are open.
    if (images.empty() || !ConfirmLosingResults(this)) return;
    LoadSegmentationResults(std::nullopt);
}

void MainFrame::OnLoadSegmentationResultsFromFolder(wxCommandEvent&) {
    if (images.empty() || !ConfirmLosingResults(this)) return;
    wxString folder;
    // Cancelling the chooser still leaves the results as they are, even though the loss was
    // confirmed a moment earlier.
    if (!choosers->ChooseFolder(this, "Load segmentation results from...", folder)) return;
    LoadSegmentationResults(folder);
}

void MainFrame::OnSaveSegmentationResults(wxCommandEvent&) {
    if (images.empty()) return;
    SaveSegmentationResults(std::nullopt);
}

void MainFrame::OnSaveSegmentationResultsToFolder(wxCommandEvent&) {
    if (images.empty()) return;
    wxString folder;
    if (!choosers->ChooseFolder(this, "Save segmentation results to...", folder)) return;
    SaveSegmentationResults(folder);
}

// Replaces the labels of each position from its own file. The try block sits inside the loop, so
// an unreadable file is logged and the remaining positions are still loaded.
void MainFrame::LoadSegmentationResults(const std::optional<wxString>& folder) {
    constexpr const char* function = "Velmora::MainFrame::LoadSegmentationResults";
    if (images.empty()) {
        RefreshFrame();
        return;
    }
    {
        // The enclosing block ends the busy notice before the frame is refreshed.
        wxBusyInfo busy("Loading segmentation results...", this);
        const std::optional<std::string> target = ToFileSystemFolder(folder);
        // Declared outside the loop so that one buffer serves every file instead of a new one per
        // position.
        tesk::Image3d<unsigned short> buffer;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const std::string input = ToFileSystemPath(imagePaths[i]);
            const std::string name = FileNameOf(imagePaths[i].utf8_string());
            try {
                // A pending edit belongs to the current position only. It has to be committed
                // before the copy below, or the state recorded as "before" would lack it.
                if (i == currentPosition) CommitPendingEdit();
                // A full copy, because LoadLabelFile writes into labels[i] and RecordLabelChange
                // needs the earlier labels afterwards.
                const tesk::Image3d<unsigned short> before = labels[i];
                tesk::Resolution fileResolution;
                const LabelFileStatus status = LoadLabelFile(SegmentationResultsPath(input, target),
                                                             labels[i], &buffer, &fileResolution);
                if (status == LabelFileStatus::Loaded) {
                    RecordLabelChange(i, before, LabelChange::Loaded);
                    // The size in the file is taken over only when the image has none of its own
                    // or one set by the user; AdoptSavedPixelSize makes that decision.
                    AdoptSavedPixelSize(i, fileResolution);
                    // objectCount and labelPixelCounts are kept for the displayed position, so
                    // loading another position must leave them alone.
                    if (i == currentPosition) {
                        objectCount = CountObjects(i);
                        labelPixelCounts.clear();
                    }
                } else if (status != LabelFileStatus::Missing) {
                    LogErrorIn(function,
                               LoadSegmentationResultsMessage(name, LabelFileReason(status)));
                }
            } catch (...) {
                LogErrorIn(function,
                           LoadSegmentationResultsMessage(
                               name, CurrentExceptionReason(/*distinguishOutOfMemory=*/true)));
            }
        }
    }
    RefreshFrame();
}

// Writes one label file per position and carries on after a failure, so the status text can
// report, for example, 2 of 3 files.
void MainFrame::SaveSegmentationResults(const std::optional<wxString>& folder) {
    constexpr const char* function = "Velmora::MainFrame::SaveSegmentationResults";
    if (images.empty()) return;
    std::size_t saved = 0;
    const std::optional<std::string> target = ToFileSystemFolder(folder);
    wxBusyInfo busy("Saving segmentation results...", this);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::string name = FileNameOf(imagePaths[i].utf8_string());
        try {
            SaveLabelFile(SegmentationResultsPath(ToFileSystemPath(imagePaths[i]), target),
                          labels[i]);
            // Reached only when SaveLabelFile has not thrown; a position whose save failed keeps
            // its unsaved mark and is not counted.
            SetUnsaved(i, false);
            ++saved;
        } catch (...) {
            LogErrorIn(function,
                       SaveSegmentationResultsMessage(
                           name, CurrentExceptionReason(/*distinguishOutOfMemory=*/false)));
        }
    }
    UpdateTitle();
    ReportInStatus(
        WrittenFilesText(saved, labels.size(), segmentationPrefix, TargetText(target, imagePaths)));
}

void MainFrame::OnExportQuantitativeResults(wxCommandEvent&) {
    if (images.empty()) return;
    wxString chosen;
    if (!choosers->ChooseSaveFile(this, "Export quantitative results to...",
                                  "Text files (*.txt)|*.txt", chosen))
        return;
    // The messages below and the run record use this derived path rather than the text the user
    // chose.
    const std::string output = QuantitativeOutputPath(ToFileSystemPath(chosen));
    try {
        const std::vector<std::string> filenames = TableFileNames();
        // The names and labels are matched by index, so both must keep the order of the positions.
        const QuantitativeTable table = MakeQuantitativeTable(filenames, labels);
        WriteTextFileSafely(output, table.text);
        // Comes after the table, so a table that could not be written gets no record.
        // WriteRecordOfTable catches its own errors, so a failed record does not stop the warnings
        // and the status text below.
        WriteRecordOfTable(output, table.objectCounts);
        // The table's format has no unit column: say which lines are not nanometres.
        for (std::size_t k = 0; k < images.size(); ++k)
            if (!images[k].GetResolution().defined)
                LogWarningIn("Velmora::MainFrame::OnExportQuantitativeResults",
                             NoPixelSizeMessage(filenames[k]));
        std::size_t objects = 0;
        // The table holds one count per image; counts of 4, 0 and 3 are reported as 7 objects.
        for (std::size_t n : table.objectCounts) objects += n;
        ReportInStatus(wxString::Format("Table with %d object%s written to %s",
                                        static_cast<int>(objects), objects == 1 ? "" : "s",
                                        wxString::FromUTF8(output)));
    } catch (...) {
        LogErrorIn("Velmora::MainFrame::OnExportQuantitativeResults",
                   ExportQuantitativeResultsMessage(
                       output, CurrentExceptionReason(/*distinguishOutOfMemory=*/false)));
    }
}

void MainFrame::OnExportImageResults(wxCommandEvent&) {
    if (images.empty()) return;
    ImageExport(std::nullopt);
}

void MainFrame::OnExportImageResultsToFolder(wxCommandEvent&) {
    if (images.empty()) return;
    wxString folder;
    if (!choosers->ChooseFolder(this, "Export image results to...", folder)) return;
    ImageExport(folder);
}

// Renders each position through the visible canvas into an off-screen bitmap, copies the pixels
// into a colour image and saves it. Failures in the copy or the save are logged per position, and
// the loop goes on.
void MainFrame::ImageExport(const std::optional<wxString>& folder) {
    constexpr const char* function = "Velmora::MainFrame::ImageExport";
    if (images.empty()) return;
    std::size_t exported = 0;
    const std::optional<std::string> target = ToFileSystemFolder(folder);
    {
        wxBusyInfo busy("Exporting image results...", this);
        // Must be created before the loop changes currentPosition and the canvas binding. Its
        // block closes before the status report, so the frame is back in its earlier state by
        // then.
        ExportState restore(*this);
        // The frame's own currentPosition is the loop counter, so code that reads it during Render
        // sees the position being exported.
        for (currentPosition = 0; currentPosition < images.size(); ++currentPosition) {
            const tesk::Image3d<float>& image = images[currentPosition];
            const int w = static_cast<int>(image.GetWidth());
            const int h = static_cast<int>(image.GetHeight());
            // Sized from the image, one bitmap pixel per image pixel, and cleared to black before
            // drawing.
            wxImage blank(w, h, /*clear=*/true);
            wxBitmap bitmap(blank);
            {
                // The inner scope destroys the device context, which releases the bitmap;
                // wxWidgets needs it deselected before ConvertToImage reads it.
                wxMemoryDC dc(bitmap);
                canvas->SetImage(&image);
                canvas->SetLabels(&labels[currentPosition]);
                canvas->Render(dc, /*wholeImage=*/true);
            }
            const std::string name = FileNameOf(imagePaths[currentPosition].utf8_string());
            try {
                tesk::Image3d<tesk::RGB_generic<unsigned char>> colour;
                colour.MakeRoom(static_cast<std::size_t>(bitmap.GetWidth()),
                                static_cast<std::size_t>(bitmap.GetHeight()), 1);
                const wxImage rendered = bitmap.ConvertToImage();
                // wxImage stores packed RGB bytes without row padding, so one block copy is
                // enough. A 100 by 50 bitmap has 5000 pixels and copies 15000 bytes.
                std::memcpy(colour.GetFirstVoxelAddr(), rendered.GetData(),
                            colour.GetImageSize() * 3);
                SaveImageSafely(
                    ExportImagePath(ToFileSystemPath(imagePaths[currentPosition]), target), colour);
                // Counted only after the save has returned, so the final text leaves failed
                // positions out.
                ++exported;
            } catch (...) {
                LogErrorIn(function,
                           ExportImageResultsMessage(
                               name, CurrentExceptionReason(/*distinguishOutOfMemory=*/false)));
            }
        }
    }
    ReportInStatus(
        WrittenFilesText(exported, images.size(), exportPrefix, TargetText(target, imagePaths)));
}

}  // namespace Velmora
