// The progress interface of the analysis: the GUI backs it with wxProgressDialog, the batch tool
// with a line on standard error. Implementations may yield to their event loop in Update.
#pragma once

#include <stdexcept>
#include <string>

namespace Velmora {

class Progress {
public:
    virtual ~Progress() = default;
    virtual int GetValue() const = 0;
    // Sets the value; an empty message leaves the current message unchanged.
    virtual void Update(int value, const std::string& message) = 0;
    // Called now and then during long stages without changing value or message, so that a GUI
    // can repaint. The default does nothing.
    virtual void Pulse() {}
    // Whether the user asked to stop. The analysis asks at every stage boundary and after every
    // level of the threshold descent, and then throws AnalysisCancelled. May be called from the
    // thread that runs the analysis while another thread requests the stop, so implementations
    // keep the flag atomic. The default never cancels.
    virtual bool CancelRequested() const { return false; }
};

// Thrown by the analysis when its progress reports a cancellation request; what the analysis
// was computing is abandoned.
class AnalysisCancelled : public std::runtime_error {
public:
    AnalysisCancelled() : std::runtime_error("the analysis was cancelled") {}
};

// Throws AnalysisCancelled when `progress` (may be null) asks to stop.
inline void ThrowIfCancelled(const Progress* progress) {
    if (progress && progress->CancelRequested()) throw AnalysisCancelled();
}

// Progress that only counts: for callers that show nothing (tests, quiet batch runs).
class SilentProgress : public Progress {
public:
    int GetValue() const override { return value_; }
    void Update(int value, const std::string&) override { value_ = value; }

private:
    int value_ = 0;
};

// "Image: <n><suffix>", the text of one detection step; n is the 1-based number of the image
// within the run.
inline std::string StageMessage(int imageNumber, const std::string& suffix) {
    return "Image: " + std::to_string(imageNumber) + suffix;
}

}  // namespace Velmora
