// The detection and segmentation commands of the Analysis menu. The analysis of a position runs
// on a worker thread on a copy of its labels; the GUI thread keeps the progress dialog and the
// (disabled) frame painted, and a Cancel stops the worker at its next stage boundary or level.
#include <wx/msgdlg.h>
#include <wx/progdlg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
    SharedProgress& Reporter() { return *progress_; }
    std::shared_ptr<SharedProgress> SharedReporter() { return progress_; }
    bool Cancelled() const { return progress_->CancelRequested(); }
    void Show() {
        if (dialog_) ShowProgress(*progress_, *dialog_, count_);
    }

    // The final update (which hides the dialog at its maximum), then the dialog goes.
    void Finish(int finalValue) {
        // (An abandoned worker may still be advancing the value.)
        if (dialog_) dialog_->Update(std::min(finalValue, dialog_->GetRange()), wxString());
        Close();
    }

  private:
    void Close() { dialog_.reset(); }

    MainFrame& frame_;
    int count_;
    std::shared_ptr<SharedProgress> progress_ = std::make_shared<SharedProgress>();
    std::unique_ptr<wxProgressDialog> dialog_;
};

// One position's analysis as the worker thread owns it: copies of the image and labels, so
// that a worker abandoned after Cancel may finish its current stage after the command ended.
struct AnalysisJob {
    tesk::Image3d<float> image;
    tesk::Image3d<unsigned short> labels;
    PositionAnalysisRequest request;
    std::shared_ptr<SharedProgress> progress;  // kept alive for the worker
    PositionAnalysisOutcome outcome;
    std::atomic<bool> done{false};
};

// Analyses position k off the GUI thread and logs the outcome's messages, naming the position
// by its number. The labels are replaced (and the change recorded) only by a completed step.
// After Cancel the command does not wait for the worker's next stage boundary (a long stage
// such as the diffusion of a large image runs for seconds): the worker is left to stop there
// on its own, and its result is dropped.
PositionAnalysisOutcome AnalyseAndReport(MainFrame& frame, std::uint64_t k, AnalysisStep step,
                                         BatchRun& run, const char* function) {
    auto job = std::make_shared<AnalysisJob>();
    job->image = frame.images[k];
    job->labels = frame.labels[k];
    job->progress = run.SharedReporter();
    job->request.step = step;
    job->request.parameters = frame.parameters;
    job->request.progress = job->progress.get();
    job->request.trace = &std::cout;
    std::thread worker([job] {
        job->outcome = AnalysePosition(job->image, job->labels, job->request);
        job->done.store(true);
    });
    while (!job->done.load() && !run.Cancelled()) {
        std::this_thread::sleep_for(kShowInterval);
        run.Show();
    }
    if (!job->done.load()) {
        worker.detach();
        PositionAnalysisOutcome cancelled;
        cancelled.status = AnalysisStatus::Cancelled;
        return cancelled;
    }
    worker.join();
    run.Show();
    const PositionAnalysisOutcome outcome = job->outcome;
    tesk::Image3d<unsigned short>& working = job->labels;

    if (outcome.labelsChanged) {
        tesk::Image3d<unsigned short> before = std::move(frame.labels[k]);
        frame.labels[k] = std::move(working);
        frame.RecordLabelChange(k, before,
                                step == AnalysisStep::Detection ? LabelChange::Detected
                                                                : LabelChange::Segmented);
        frame.NoteAnalysis(k, step, job->request.parameters, outcome.report);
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

// Whether detection would replace hand-corrected labels at position k: objects edited by hand
// since the last detection or load, and a pixel size the detection can use.
bool ReplacesHandEdits(MainFrame& frame, std::uint64_t k) {
    return frame.ProvenanceOf(k).edited && frame.CountObjects(k) != 0 &&
           HasUsablePixelSize(frame.images[k].GetResolution());
}

// The question before detection replaces hand-edited labels: "this position" for the current
// position's command, else the positions by number (the first ten, then how many more).
wxString ReplaceEditsQuestion(const std::vector<std::uint64_t>& positions, bool onlyCurrent) {
    wxString where;
    if (onlyCurrent) {
        where = "this position";
    } else {
        constexpr std::size_t shown = 10;
        where = positions.size() == 1 ? "position " : "positions ";
        for (std::size_t i = 0; i < positions.size() && i < shown; ++i)
            where += wxString::Format("%s%llu", i ? ", " : "",
                                      static_cast<unsigned long long>(positions[i] + 1));
        if (positions.size() > shown)
            where += wxString::Format(" and %zu more", positions.size() - shown);
    }
    return "Detection replaces labels edited by hand at " + where +
           "!\nDo you really want to continue?";
}

// Asks before detection replaces hand-edited labels at any of `candidates`; true to go on.
bool ConfirmReplacingEdits(MainFrame& frame, const std::vector<std::uint64_t>& candidates,
                           bool onlyCurrent) {
    std::vector<std::uint64_t> edited;
    for (std::uint64_t k : candidates)
        if (ReplacesHandEdits(frame, k)) edited.push_back(k);
    if (edited.empty()) return true;
    wxMessageDialog dialog(&frame, ReplaceEditsQuestion(edited, onlyCurrent), "Confirmation",
                           wxOK | wxCANCEL | wxCENTRE);
    return dialog.ShowModal() == wxID_OK;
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
    CommitPendingEdit();
    if (!ConfirmReplacingEdits(*this, {k}, /*onlyCurrent=*/true)) return;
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
    CommitPendingEdit();
    std::vector<std::uint64_t> all(images.size());
    for (std::uint64_t k = 0; k < all.size(); ++k) all[k] = k;
    if (!ConfirmReplacingEdits(*this, all, /*onlyCurrent=*/false)) return;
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
