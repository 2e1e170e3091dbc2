/*
 * Turns events from worker threads into console output. The public methods take the mutex,
 * directly or through Print, then change the shared state and call the Locked helpers, which rely
 * on the lock being held. On a terminal that state is redrawn in place as a bar; elsewhere stages
 * stay silent and finished images get a line each. Finish belongs after the last event, since a
 * later draw would open a new bar.
 */
#include "cli/console_progress.h"

#include "data/result_paths.h"

namespace Velmora {

namespace {

// Fractions of a second are cut off and hours don't wrap into days: 3725 s gives 1:02:05.
std::string Elapsed(std::chrono::steady_clock::duration d) {
    const long s = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    return buf;
}

}  // namespace

ConsoleProgress::ConsoleProgress(std::FILE* out, bool terminal, std::size_t totalImages)
    : out_(out),
      terminal_(terminal),
      total_(totalImages),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

void ConsoleProgress::SetStage(const std::string& message) {
    std::lock_guard lock(mutex_);
    // Short enough for the bar to stay on one line of a common terminal.
    stage_ = message.substr(0, 40);
    // Unforced, so a draw may be skipped; the stored stage then appears with the next one.
    DrawLocked(false);
}

void ConsoleProgress::ImageFinished(const std::string& path, bool ok, double seconds) {
    std::lock_guard lock(mutex_);
    ++done_;
    if (terminal_) {
        DrawLocked(true);
    } else {
        std::fprintf(out_, "velmora-batch: [%zu/%zu] %s %s (%.1f s)\n", done_, total_,
                     FileNameOf(path).c_str(), ok ? "done" : "failed", seconds);
        std::fflush(out_);
    }
}

void ConsoleProgress::Error(const std::string& text) { Print("error", text); }
void ConsoleProgress::Warning(const std::string& text) { Print("warning", text); }

void ConsoleProgress::Finish() {
    std::lock_guard lock(mutex_);
    if (terminal_ && barShown_) {
        stage_ = "finished";
        DrawLocked(true);
        std::fputc('\n', out_);
        barShown_ = false;
    }
    std::fflush(out_);
}

// Erase, message and redraw happen under one lock, so no other thread's draw can come between. The
// redraw is forced because the bar has just been erased.
void ConsoleProgress::Print(const char* level, const std::string& text) {
    std::lock_guard lock(mutex_);
    ClearLocked();
    std::fprintf(out_, "velmora-batch: %s: %s\n", level, text.c_str());
    if (terminal_) DrawLocked(true);
    std::fflush(out_);
}

void ConsoleProgress::ClearLocked() {
    if (terminal_ && barShown_) std::fputs("\r\033[K", out_);
    barShown_ = false;
}

void ConsoleProgress::DrawLocked(bool force) {
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    constexpr std::size_t width = 24;
    // Rounds down, so the bar is full only when all images are done: 5 of 7 gives 120 / 7 = 17
    // marks and 7 dashes. Without images it is full, which avoids dividing by zero. done_ must not
    // exceed total_, as width - filled is unsigned.
    const std::size_t filled = total_ ? done_ * width / total_ : width;
    std::string bar(filled, '#');
    bar.append(width - filled, '-');
    std::fprintf(out_, "\r\033[K[%s] %zu/%zu images  %s  %s", bar.c_str(), done_, total_,
                 Elapsed(now - start_).c_str(), stage_.c_str());
    std::fflush(out_);
    barShown_ = true;
}

}  // namespace Velmora
