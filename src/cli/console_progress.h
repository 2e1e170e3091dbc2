// Progress of a batch run on standard error: a redrawn bar (images done, the latest stage,
// elapsed time) on a terminal, one line per finished image otherwise. Warnings and errors go
// through it too, so that they never land in the middle of the bar. Thread-safe.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace Velmora {

class ConsoleProgress {
  public:
    ConsoleProgress(std::FILE* out, bool terminal, std::size_t totalImages);

    // The stage a worker has reached ("Image: 3 cluster separation"); redraws the bar at most
    // ten times a second.
    void SetStage(const std::string& message);
    void ImageFinished(const std::string& path, bool ok, double seconds);
    // "velmora-batch: error: <text>" or "velmora-batch: warning: <text>" on a line of its own.
    void Error(const std::string& text);
    void Warning(const std::string& text);
    // Ends the bar's line.
    void Finish();

  private:
    void Print(const char* level, const std::string& text);
    void DrawLocked(bool force);
    void ClearLocked();

    std::FILE* out_;
    bool terminal_;
    std::size_t total_, done_ = 0;
    std::string stage_;
    std::chrono::steady_clock::time_point start_, lastDraw_;
    bool barShown_ = false;
    std::mutex mutex_;
};

}  // namespace Velmora
