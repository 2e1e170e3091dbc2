// The detection and segmentation commands of the Analysis menu.
#include <wx/progdlg.h>

#include <memory>
#include <new>
#include <string>

#include "app/app_log.h"
#include "app/mainframe.h"
#include "app/wx_progress.h"
#include "data/analysis_messages.h"
#include "detection/detect_exosomes.h"
#include "segmentation/segment_exosomes.h"

namespace Velmora {
namespace {

constexpr int kMaximumAtCreation = 1000000000;

// One command's progress dialog. Whatever happens inside the command, the dialog is destroyed
// and the frame is re-enabled (with the focus) once the handler has returned.
class BatchRun {
public:
    BatchRun(MainFrame& frame, const wxString& message, int range) : frame_(frame) {
        frame_.Enable(false);
        dialog_ = std::make_unique<wxProgressDialog>("Please wait ...", message, kMaximumAtCreation,
                                                     nullptr, wxPD_APP_MODAL | wxPD_AUTO_HIDE);
        dialog_->SetRange(range);
        dialog_->SetWindowStyleFlag(wxSTAY_ON_TOP);
        progress_ = std::make_unique<WxProgress>(dialog_.get());
    }
    ~BatchRun() {
        Close();
        frame_.RefreshFrame();
        frame_.QueueEnable();
    }

    wxProgressDialog& Dialog() { return *dialog_; }
    Progress& Reporter() { return *progress_; }

    // The final update (which hides the dialog at its maximum), then the dialog goes.
    void Finish(int finalValue) {
        if (dialog_) dialog_->Update(finalValue, wxString());
        Close();
    }

private:
    void Close() {
        progress_.reset();
        dialog_.reset();
    }

    MainFrame& frame_;
    std::unique_ptr<wxProgressDialog> dialog_;
    std::unique_ptr<WxProgress> progress_;
};

// Runs one analysis call; a failure is reported as one error naming the position, and the
// command goes on with the next position.
template <class Call>
bool RunReported(AnalysisKind kind, std::uint64_t positionNumber, const char* function,
                 Call&& call) {
    std::string reason;
    try {
        call();
        return true;
    } catch (const tesk::LibException& e) {
        reason = std::string(" (Error='") + e.what() + "')";
    } catch (const std::bad_alloc&) {
        reason = " (Not enough memory)";
    } catch (...) {
        reason = " (Unknown error)";
    }
    LogErrorIn(function, AnalysisFailedMessage(kind, positionNumber, reason));
    return false;
}

// Detects position k. A position without a usable pixel size is skipped with a warning and
// its progress steps are taken out of the range, as for a skipped non-empty position; a failed
// detection still counts its steps, so the image numbers shown stay consistent.
void DetectPosition(MainFrame& frame, std::uint64_t k, BatchRun& run, const char* function) {
    const tesk::Image3d<float>& image = frame.images[k];
    const tesk::Resolution resolution = image.GetResolution();
    if (!HasUsablePixelSize(resolution.defined, resolution.x)) {
        LogWarningIn(function, UnknownPixelSizeMessage(k + 1));
        run.Dialog().SetRange(run.Dialog().GetRange() - stageCount);
        return;
    }
    Progress& progress = run.Reporter();
    const int start = progress.GetValue();
    const AnalysisParameters& p = frame.parameters;
    const tesk::Image3d<unsigned short> before = frame.labels[k];
    const bool ok = RunReported(AnalysisKind::Detection, k + 1, function, [&] {
        DetectExosomes(image, frame.labels[k], p.edgeContrast, p.areaFraction,
                       p.roundnessThreshold, &progress, resolution.x, p.relativeExosomeSize,
                       p.maxRelativeClusterSize);
    });
    frame.RecordLabelChange(k, before);
    if (!ok && progress.GetValue() != start + stageCount) progress.Update(start + stageCount, "");
}

// Segments position k if it holds seeds (objectCount describes it).
void SegmentPosition(MainFrame& frame, std::uint64_t k, const char* function) {
    if (frame.objectCount == 0) {
        LogWarningIn(function, MissingSeedsMessage(k + 1));
        return;
    }
    const tesk::Image3d<float>& image = frame.images[k];
    const tesk::Resolution resolution = image.GetResolution();
    if (!HasUsablePixelSize(resolution.defined, resolution.x)) {
        LogWarningIn(function, UnknownPixelSizeMessage(k + 1));
        return;
    }
    const tesk::Image3d<unsigned short> before = frame.labels[k];
    RunReported(AnalysisKind::Segmentation, k + 1, function, [&] {
        SegmentExosomes(image, frame.labels[k], resolution.x, frame.parameters.minObjectDiameter);
    });
    frame.RecordLabelChange(k, before);
}

// Detection over every position, or only over those without labels; each position is shown
// while it is processed, and the one current before is shown again at the end.
void DetectOverPositions(MainFrame& frame, bool onlyEmpty, const char* function) {
    const std::uint64_t k = frame.currentPosition;
    const int n = static_cast<int>(frame.images.size());
    frame.contourPoints.clear();  // a pending contour would make every switch below refuse
    BatchRun run(frame, "this is progress ...", n * stageCount + 1);
    for (std::uint64_t i = 0; i < frame.images.size(); ++i) {
        frame.ShowPosition(i);
        if (onlyEmpty && frame.objectCount != 0) {
            run.Dialog().SetRange(run.Dialog().GetRange() - stageCount);
            continue;
        }
        DetectPosition(frame, i, run, function);
    }
    run.Finish(run.Reporter().GetValue() + 1);
    frame.ShowPosition(k);
}

}  // namespace

void MainFrame::OnDetectExosomesSingle(wxCommandEvent&) {
    if (images.empty()) return;
    const std::uint64_t k = currentPosition;
    {
        BatchRun run(*this, "this is progress ...", stageCount + 1);
        DetectPosition(*this, k, run, "Velmora::MainFrame::OnDetectExosomesSingle");
        run.Finish(run.Reporter().GetValue() + 1);
        objectCount = CountObjects(k);
        labelPixelCounts.clear();
    }
}

void MainFrame::OnDetectExosomesAll(wxCommandEvent&) {
    if (images.empty()) return;
    DetectOverPositions(*this, /*onlyEmpty=*/false, "Velmora::MainFrame::OnDetectExosomesAll");
}

void MainFrame::OnDetectExosomesEmpty(wxCommandEvent&) {
    if (images.empty()) return;
    DetectOverPositions(*this, /*onlyEmpty=*/true, "Velmora::MainFrame::OnDetectExosomesEmpty");
}

void MainFrame::OnSegmentExosomesSingle(wxCommandEvent&) {
    if (images.empty()) return;
    const std::uint64_t k = currentPosition;
    BatchRun run(*this, "Segmentation in progress ...", 1);
    SegmentPosition(*this, k, "Velmora::MainFrame::OnSegmentExosomesSingle");
    objectCount = CountObjects(k);
    labelPixelCounts.clear();
    RefreshFrame();
    run.Finish(1);
}

void MainFrame::OnSegmentExosomesAll(wxCommandEvent&) {
    if (images.empty()) return;
    const std::uint64_t k = currentPosition;
    const int n = static_cast<int>(images.size());
    contourPoints.clear();
    BatchRun run(*this, "Segmentation in progress ...", n + 1);
    for (std::uint64_t i = 0; i < images.size(); ++i) {
        ShowPosition(i);
        SegmentPosition(*this, i, "Velmora::MainFrame::OnSegmentExosomesAll");
        run.Reporter().Update(static_cast<int>(i) + 1, "");
    }
    run.Finish(n + 1);
    ShowPosition(k);
}

}  // namespace Velmora
