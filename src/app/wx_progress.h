// Progress of an analysis that runs on a worker thread while the GUI thread shows it: the worker
// reports into this object, the GUI thread copies what it holds into a wxProgressDialog and
// passes the dialog's Cancel back as the cancellation request.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "detection/progress.h"

class wxProgressDialog;

namespace Velmora {

class SharedProgress : public Progress {
  public:
    int GetValue() const override { return value_.load(); }
    void Update(int value, const std::string& message) override;
    bool CancelRequested() const override { return cancel_.load(); }

    void RequestCancel() { cancel_.store(true); }

    struct Step {
        int value;
        std::string message;  // empty: unchanged
    };
    // The updates made since the last call, in order: the dialog shows each of them, so that it
    // goes through the same states as if the analysis ran on the GUI thread.
    std::vector<Step> TakeNews();

  private:
    std::atomic<int> value_{0};
    std::atomic<bool> cancel_{false};
    std::mutex mutex_;
    std::vector<Step> news_;
};

// The dialog's text for a detection step: the routine's "Image: 2 preprocessing" as
// "Image 2 of 5: preprocessing", `count` being the number of images the command detects.
// Other messages are shown as they are.
std::string DialogMessage(const std::string& stageMessage, int count);

// Copies the news of `progress` into `dialog` (which lets the dialog and the frames repaint and
// the Cancel button act) and turns a pressed Cancel into a cancellation request.
void ShowProgress(SharedProgress& progress, wxProgressDialog& dialog, int count);

}  // namespace Velmora
