// The detection and segmentation commands of the Analysis menu.
#include <wx/progdlg.h>

#include <iostream>
#include <memory>
#include <string>

#include "app/app_log.h"
#include "app/mainframe.h"
#include "app/wx_progress.h"
#include "data/position_analysis.h"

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

// Analyses position k and logs the outcome's messages, naming the position by its number.
PositionAnalysisOutcome AnalyseAndReport(MainFrame& frame, std::uint64_t k, bool detect,
                                         Progress* progress, const char* function) {
    PositionAnalysisRequest request;
    request.step = detect ? AnalysisStep::Detection : AnalysisStep::Segmentation;
    request.parameters = frame.parameters;
    request.progress = progress;
    request.trace = &std::cout;
    const tesk::Image3d<unsigned short> before = frame.labels[k];  // for the undo history
    const PositionAnalysisOutcome outcome =
        AnalysePosition(frame.images[k], frame.labels[k], request);
    if (outcome.labelsChanged) frame.RecordLabelChange(k, before);
    for (const AnalysisMessage& m : outcome.messages) {
        const std::string text = AnalysisMessageText(m, k + 1);
        if (m.level == MessageLevel::Error)
            LogErrorIn(function, text);
        else
            LogWarningIn(function, text);
    }
    return outcome;
}

// Detects position k. A position the analysis refuses (no usable pixel size) has its progress
// steps taken out of the range, as for a skipped non-empty position.
void DetectPosition(MainFrame& frame, std::uint64_t k, BatchRun& run, const char* function) {
    const PositionAnalysisOutcome outcome =
        AnalyseAndReport(frame, k, /*detect=*/true, &run.Reporter(), function);
    if (outcome.status == AnalysisStatus::NotStarted)
        run.Dialog().SetRange(run.Dialog().GetRange() - stageCount);
}

void SegmentPosition(MainFrame& frame, std::uint64_t k, const char* function) {
    AnalyseAndReport(frame, k, /*detect=*/false, nullptr, function);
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
