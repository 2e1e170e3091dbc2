// The detection and segmentation commands of the Analysis menu. The analysis of a position runs
// on a worker thread on a copy of its labels; the GUI thread keeps the progress dialog and the
// (disabled) frame painted, and a Cancel stops the worker at its next stage boundary or level.
#include <wx/progdlg.h>

#include <chrono>
#include <future>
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
// How often the GUI thread shows the worker's progress and looks at the Cancel button.
constexpr auto kShowInterval = std::chrono::milliseconds(20);

// One command's progress dialog. Whatever happens inside the command, the dialog is destroyed
// and the frame is re-enabled (with the focus) once the handler has returned.
class BatchRun {
  public:
    // `count`: how many images the command analyses, for "Image k of n".
    BatchRun(MainFrame& frame, const wxString& message, int range, int count)
        : frame_(frame), count_(count) {
        frame_.Enable(false);
        dialog_ = std::make_unique<wxProgressDialog>(
            "Please wait ...", message, kMaximumAtCreation, nullptr,
            wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_CAN_ABORT);
        dialog_->SetRange(range);
        dialog_->SetWindowStyleFlag(wxSTAY_ON_TOP);
    }
    ~BatchRun() {
        Close();
        frame_.RefreshFrame();
        frame_.QueueEnable();
    }

    wxProgressDialog& Dialog() { return *dialog_; }
    SharedProgress& Reporter() { return progress_; }
    bool Cancelled() const { return progress_.CancelRequested(); }
    void Show() {
        if (dialog_) ShowProgress(progress_, *dialog_, count_);
    }

    // The final update (which hides the dialog at its maximum), then the dialog goes.
    void Finish(int finalValue) {
        if (dialog_) dialog_->Update(finalValue, wxString());
        Close();
    }

  private:
    void Close() { dialog_.reset(); }

    MainFrame& frame_;
    int count_;
    SharedProgress progress_;
    std::unique_ptr<wxProgressDialog> dialog_;
};

// Analyses position k off the GUI thread and logs the outcome's messages, naming the position
// by its number. The labels are replaced (and the change recorded) only by a completed step.
PositionAnalysisOutcome AnalyseAndReport(MainFrame& frame, std::uint64_t k, AnalysisStep step,
                                         BatchRun& run, const char* function) {
    PositionAnalysisRequest request;
    request.step = step;
    request.parameters = frame.parameters;
    request.progress = &run.Reporter();
    request.trace = &std::cout;
    // The canvas paints labels[k] meanwhile: the worker has a copy of its own. The image is
    // only read, by both threads.
    tesk::Image3d<unsigned short> working = frame.labels[k];
    const tesk::Image3d<float>& image = frame.images[k];
    std::future<PositionAnalysisOutcome> running =
        std::async(std::launch::async, [&] { return AnalysePosition(image, working, request); });
    while (running.wait_for(kShowInterval) != std::future_status::ready) run.Show();
    const PositionAnalysisOutcome outcome = running.get();
    run.Show();

    if (outcome.labelsChanged) {
        tesk::Image3d<unsigned short> before = std::move(frame.labels[k]);
        frame.labels[k] = std::move(working);
        frame.RecordLabelChange(k, before);
    }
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
PositionAnalysisOutcome DetectPosition(MainFrame& frame, std::uint64_t k, BatchRun& run,
                                       const char* function) {
    const PositionAnalysisOutcome outcome =
        AnalyseAndReport(frame, k, AnalysisStep::Detection, run, function);
    if (outcome.status == AnalysisStatus::NotStarted)
        run.Dialog().SetRange(run.Dialog().GetRange() - stageCount);
    return outcome;
}

// "Detection cancelled: 2 of 5 positions done" in status field 0.
void ReportCancelled(MainFrame& frame, const char* what, int done, int count) {
    frame.ReportInStatus(wxString::Format("%s cancelled: %d of %d position%s done", what, done,
                                          count, count == 1 ? "" : "s"));
}

// How many positions a detection command analyses: those it visits with a usable pixel size.
int DetectionCount(const MainFrame& frame, bool onlyEmpty) {
    int count = 0;
    for (std::uint64_t i = 0; i < frame.images.size(); ++i)
        if ((!onlyEmpty || frame.CountObjects(i) == 0) &&
            HasUsablePixelSize(frame.images[i].GetResolution()))
            ++count;
    return count;
}

// Detection over every position, or only over those without labels; each position is shown
// while it is processed, and the one current before is shown again at the end.
void DetectOverPositions(MainFrame& frame, bool onlyEmpty, const char* function) {
    const std::uint64_t k = frame.currentPosition;
    const int n = static_cast<int>(frame.images.size());
    const int count = DetectionCount(frame, onlyEmpty);
    int done = 0;
    frame.contourPoints.clear();  // a pending contour would make every switch below refuse
    {
        BatchRun run(frame, "this is progress ...", n * stageCount + 1, count);
        for (std::uint64_t i = 0; i < frame.images.size() && !run.Cancelled(); ++i) {
            frame.ShowPosition(i);
            if (onlyEmpty && frame.objectCount != 0) {
                run.Dialog().SetRange(run.Dialog().GetRange() - stageCount);
                continue;
            }
            const AnalysisStatus status = DetectPosition(frame, i, run, function).status;
            if (status == AnalysisStatus::Done || status == AnalysisStatus::Failed) ++done;
        }
        if (run.Cancelled()) ReportCancelled(frame, "Detection", done, count);
        run.Finish(run.Reporter().GetValue() + 1);
    }
    frame.ShowPosition(k);
}

}  // namespace

void MainFrame::OnDetectExosomesSingle(wxCommandEvent&) {
    if (images.empty()) return;
    const std::uint64_t k = currentPosition;
    {
        BatchRun run(*this, "this is progress ...", stageCount + 1, 1);
        DetectPosition(*this, k, run, "Velmora::MainFrame::OnDetectExosomesSingle");
        if (run.Cancelled()) ReportCancelled(*this, "Detection", 0, 1);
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
    BatchRun run(*this, "Segmentation in progress ...", 1, 1);
    AnalyseAndReport(*this, k, AnalysisStep::Segmentation, run,
                     "Velmora::MainFrame::OnSegmentExosomesSingle");
    if (run.Cancelled()) ReportCancelled(*this, "Segmentation", 0, 1);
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
    {
        BatchRun run(*this, "Segmentation in progress ...", n + 1, n);
        int done = 0;
        for (std::uint64_t i = 0; i < images.size() && !run.Cancelled(); ++i) {
            ShowPosition(i);
            if (AnalyseAndReport(*this, i, AnalysisStep::Segmentation, run,
                                 "Velmora::MainFrame::OnSegmentExosomesAll")
                    .status != AnalysisStatus::Cancelled)
                ++done;
            run.Reporter().Update(static_cast<int>(i) + 1, "");
            run.Show();
        }
        if (run.Cancelled()) ReportCancelled(*this, "Segmentation", done, n);
        run.Finish(n + 1);
    }
    ShowPosition(k);
}

}  // namespace Velmora
