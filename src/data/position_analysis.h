// The analysis of one position, the same for the program and the batch tool: detection or
// segmentation of one image with the six parameters, reporting what happened as an outcome with
// its messages instead of throwing. Toolkit-free and re-entrant: positions may be analysed on
// several threads at once, each with its own progress and trace stream.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "data/messages.h"
#include "detection/adaptive_detection.h"
#include "detection/detect_exosomes.h"
#include "detection/parameters.h"
#include "detection/progress.h"
#include "imagelib/image3d.h"

namespace Velmora {

// Whether an image's resolution can scale the analysis: defined, finite and positive.
bool HasUsablePixelSize(const tesk::Resolution& resolution);

// Pixel sizes a user may give: the plausible range of electron micrographs, 0.01 to 1000 nm
// per pixel (imagelib/calibration.h), and its text for messages ("0.01 to 1000 nm per pixel").
bool IsPlausiblePixelSizeNm(double nmPerPixel);
std::string PlausiblePixelSizeRangeText();

// The resolution of square pixels of `nmPerPixel` nanometres set by the user.
tesk::Resolution UserResolution(double nmPerPixel);

// Gives `image` the pixel size a user chose: `overrideNm` replaces any calibration,
// `fallbackNm` only an undefined one. Returns whether the resolution changed.
bool ApplyUserPixelSize(tesk::Image3d<float>& image, std::optional<double> fallbackNm,
                        std::optional<double> overrideNm);

// The work of a detection grows with the pixels times the square of the size factor
// (diffusion iterations and filter widths both follow it); beyond this bound a run would take
// many hours, so it is refused before it starts. 1e9 is about 17 minutes on one core of a
// 2020s desktop, a 16384 x 16384 image at 1 nm per pixel is about 0.6e9.
inline constexpr double maxAnalysisWork = 1e9;
double AnalysisWork(std::size_t width, std::size_t height, float sizeScale);
// The work of `step` on `image` as the stages will run it: with an expected diameter or a
// working resolution detection works on a resampled copy at the diameter's size factor, and
// segmentation at the diameter's reach. Estimates the diameter when the parameters ask for it.
double AnalysisWorkOf(const tesk::Image3d<float>& image, AnalysisStep step,
                      const AnalysisParameters& parameters);

struct PositionAnalysisRequest {
    AnalysisStep step = AnalysisStep::Detection;  // Segmentation grows the labels as seeds
    AnalysisParameters parameters;
    // May be null. Detection advances it by exactly stageCount, also when it fails; a
    // cancellation request is honoured at every stage boundary and level of the descent.
    Progress* progress = nullptr;
    std::ostream* trace = nullptr;      // the level trace of detection; null discards it
    DetectionStages* stages = nullptr;  // when set, filled by a detection that completes
};

enum class AnalysisStatus {
    Done,        // the step ran, or a segmentation found no seeds (warned, labels kept)
    NotStarted,  // refused before any step (unknown pixel size, work beyond maxAnalysisWork)
    Failed,      // a step threw: see the error message
    Cancelled,   // the progress asked to stop
};

struct PositionAnalysisOutcome {
    AnalysisStatus status = AnalysisStatus::Done;
    bool labelsChanged = false;  // the labels were replaced by the analysis' result
    std::vector<AnalysisMessage> messages;
    // What the detection options made of the step: the expected diameter used (given or
    // estimated), the working resolution, and after segmentation with keepBorderObjects the
    // labels cut by the border.
    DetectionReport report;
};

// Runs the requested step on `image` and its label image `labels`. The step computes into a
// copy, and `labels` is replaced only when it has completed: a refused, failed or cancelled
// analysis leaves `labels` exactly as it was. Catches every exception but a cancellation's,
// which becomes the Cancelled status.
PositionAnalysisOutcome AnalysePosition(const tesk::Image3d<float>& image,
                                        tesk::Image3d<unsigned short>& labels,
                                        const PositionAnalysisRequest& request);

}  // namespace Velmora
