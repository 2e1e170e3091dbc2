/*
 * Runs one detection or segmentation on an image and reports how it ended as a status with
 * messages. AnalysePosition first refuses images without a usable scale and runs whose estimated
 * work is too large, then works on a copy of the labels and moves it back at the end.
 * AnalysisWorkOf makes that estimate from the pixel count and the size factor. The pixel size
 * helpers turn nanometres per pixel into the pixels per micrometre read here, so a user's size has
 * to be applied before the analysis.
 */
#include "data/position_analysis.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "candidates/conventions.h"
#include "imagelib/calibration.h"

#include "data/label_files.h"
#include "segmentation/segment_options.h"

namespace Velmora {

// Only x is tested because the analysis here takes its scale from x. A NaN fails the comparisons,
// and the upper bound shuts out infinity.
bool HasUsablePixelSize(const tesk::Resolution& resolution) {
    return resolution.defined && resolution.x > 0.0f && resolution.x < 1e30f;
}

// The check is made in pixels per micrometre, 0.5 nm giving 2000; testing nm > 0 first keeps zero
// out of the division.
bool IsPlausiblePixelSizeNm(double nm) {
    return std::isfinite(nm) && nm > 0.0 &&
           tesk::IsPlausibleResolution(1000.0 / nm, 1000.0 / nm);
}

std::string PlausiblePixelSizeRangeText() { return "0.01 to 1000 nm per pixel"; }

tesk::Resolution UserResolution(double nmPerPixel) {
    const float ppum = static_cast<float>(1000.0 / nmPerPixel);
    return {ppum, ppum, 1.0f, true, tesk::CalibrationSource::SetByUser};
}

bool ApplyUserPixelSize(tesk::Image3d<float>& image, std::optional<double> fallbackNm,
                        std::optional<double> overrideNm) {
    // The override is looked at first, so it wins when both sizes are given.
    if (overrideNm) {
        image.SetResolution(UserResolution(*overrideNm));
        return true;
    }
    if (fallbackNm && !image.GetResolution().defined) {
        image.SetResolution(UserResolution(*fallbackNm));
        return true;
    }
    return false;
}

double AnalysisWork(std::size_t width, std::size_t height, float sizeScale) {
    // A factor below 1 counts as 1, so the estimate does not fall below the number of pixels. 4096
    // x 4096 at factor 2 gives about 67 million.
    const double s = std::max(1.0, static_cast<double>(sizeScale));
    return static_cast<double>(width) * static_cast<double>(height) * s * s;
}

double AnalysisWorkOf(const tesk::Image3d<float>& image, AnalysisStep step,
                      const AnalysisParameters& p) {
    const float resolution = image.GetResolution().x;
    const std::size_t width = image.GetWidth(), height = image.GetHeight();
    if (!UsesDetectionOptions(p)) {
        const float scale = step == AnalysisStep::Detection
                                ? SizeScale(resolution, p.relativeExosomeSize)
                                : resolution / referenceResolution;
        return AnalysisWork(width, height, scale);
    }
    const float diameter = ExpectedDiameterNm(image, p, resolution);
    // Segmentation returns before the working resolution is considered, which only enters the
    // estimate for detection.
    if (step == AnalysisStep::Segmentation)
        return AnalysisWork(width, height,
                            diameter > 0.0f ? ExpectedSizeScale(resolution, diameter)
                                            : resolution / referenceResolution);
    const float working = WorkingResolution(resolution, p.workingResolution, diameter);
    // Only a lower working resolution shrinks the image. Going from 2000 to 1000 pixels per
    // micrometre gives 0.5, and its square at the end leaves a quarter of the pixels, since width
    // and height both halve.
    const double shrink = working < resolution ? double(working) / double(resolution) : 1.0;
    const float scale = diameter > 0.0f ? ExpectedSizeScale(working, diameter)
                                        : SizeScale(working, p.relativeExosomeSize);
    return AnalysisWork(width, height, scale) * shrink * shrink;
}

PositionAnalysisOutcome AnalysePosition(const tesk::Image3d<float>& image,
                                        tesk::Image3d<unsigned short>& labels,
                                        const PositionAnalysisRequest& request) {
    PositionAnalysisOutcome out;
    const auto warn = [&](AnalysisMessageKind kind) {
        out.messages.push_back({MessageLevel::Warning, kind, {}});
    };
    const tesk::Resolution resolution = image.GetResolution();
    if (!HasUsablePixelSize(resolution)) {
        warn(AnalysisMessageKind::UnknownPixelSize);
        out.status = AnalysisStatus::NotStarted;
        return out;
    }
    const bool detect = request.step == AnalysisStep::Detection;
    double workload = 0.0;
    try {
        workload = AnalysisWorkOf(image, request.step, request.parameters);
    } catch (...) {
        // Parameters the options refuse: the step below fails with the same reason.
    }
    // Written as a negation so that a NaN estimate is refused too.
    if (!(workload <= maxAnalysisWork)) {
        out.messages.push_back({MessageLevel::Warning, AnalysisMessageKind::WorkTooLarge, {},
                                1000.0 / resolution.x, image.GetWidth(), image.GetHeight()});
        out.status = AnalysisStatus::NotStarted;
        return out;
    }
    if (!detect && CountLabels(labels) == 0) {
        warn(AnalysisMessageKind::MissingSeeds);
        return out;
    }

    const AnalysisParameters& p = request.parameters;
    Progress* progress = request.progress;
    // A stream without a buffer drops what is written to it, so the detection gets a valid
    // reference even without a trace.
    std::ostream discard(nullptr);
    std::ostream& trace = request.trace ? *request.trace : discard;
    const int start = progress ? progress->GetValue() : 0;
    tesk::Image3d<unsigned short> work = labels;
    try {
        ThrowIfCancelled(progress);
        // With every detection option off these are exactly DetectExosomes and
        // SegmentExosomes with the six parameters.
        if (detect)
            DetectObjects(image, work, p, resolution.x, progress, trace, request.stages,
                          &out.report);
        else
            SegmentObjects(image, work, p, resolution.x, &out.report);
        // A request that arrives during the last stage still discards the finished result.
        // Segmentation is not handed the progress, so for it the checks before and after are where
        // a request takes effect.
        ThrowIfCancelled(progress);
    } catch (const AnalysisCancelled&) {
        // This handler has to stand before the catch-all, or a cancellation would be reported as a
        // failure.
        out.status = AnalysisStatus::Cancelled;
        return out;
    } catch (...) {
        out.messages.push_back({MessageLevel::Error,
                                detect ? AnalysisMessageKind::DetectionFailed
                                       : AnalysisMessageKind::SegmentationFailed,
                                CurrentExceptionReason(/*distinguishOutOfMemory=*/true)});
        out.status = AnalysisStatus::Failed;
        // A failed detection still counts its steps, so the image numbers shown next stay right.
        if (detect && progress && progress->GetValue() != start + stageCount)
            progress->Update(start + stageCount, "");
        return out;
    }
    labels = std::move(work);
    out.labelsChanged = true;
    return out;
}

}  // namespace Velmora
