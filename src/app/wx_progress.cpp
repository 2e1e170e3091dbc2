/*
 * Carries progress from a worker to a wxProgressDialog and a pressed Cancel back. Update queues
 * steps under a mutex; ShowProgress drains the queue, rewrites the messages and updates the
 * dialog.
 */
#include "app/wx_progress.h"

#include <wx/progdlg.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace Velmora {

void SharedProgress::Update(int value, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    news_.push_back({value, message});
    value_.store(value);
}

std::vector<SharedProgress::Step> SharedProgress::TakeNews() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping the queue out hands over each step once and releases the lock before the slow
    // dialog updates begin.
    return std::exchange(news_, {});
}

std::string DialogMessage(const std::string& stageMessage, int count) {
    const std::string prefix = "Image: ";  // what StageMessage puts before the number
    if (stageMessage.rfind(prefix, 0) != 0) return stageMessage;
    char* end = nullptr;
    const long number = std::strtol(stageMessage.c_str() + prefix.size(), &end, 10);
    // No digits after the prefix, as in "Image: done", leaves `end` where parsing began, and the
    // message stays unchanged.
    if (end == stageMessage.c_str() + prefix.size()) return stageMessage;
    std::string stage(end);
    if (!stage.empty() && stage.front() == ' ') stage.erase(0, 1);
    return "Image " + std::to_string(number) + " of " + std::to_string(count) + ": " + stage;
}

void ShowProgress(SharedProgress& progress, wxProgressDialog& dialog, int count) {
    std::vector<SharedProgress::Step> news = progress.TakeNews();
    // Without news the dialog is updated all the same: that repaints and lets Cancel act.
    if (news.empty()) news.push_back({std::min(progress.GetValue(), dialog.GetRange()), ""});
    for (const SharedProgress::Step& step : news) {
        // wxProgressDialog does not accept values above its range.
        const int value = std::min(step.value, dialog.GetRange());
        const bool goOn =
            step.message.empty()
                ? dialog.Update(value)
                : dialog.Update(value, wxString::FromUTF8(DialogMessage(step.message, count)));
        // This only sets a flag; the remaining steps are still shown.
        if (!goOn) progress.RequestCancel();
    }
}

}  // namespace Velmora
