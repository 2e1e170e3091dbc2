#include "data/position_analysis.h"

#include <utility>

#include "data/label_files.h"
#include "segmentation/segment_exosomes.h"

namespace Velmora {

bool HasUsablePixelSize(const tesk::Resolution& resolution) {
    return resolution.defined && resolution.x > 0.0f && resolution.x < 1e30f;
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
    if (!detect && CountLabels(labels) == 0) {
        warn(AnalysisMessageKind::MissingSeeds);
        return out;
    }

    const AnalysisParameters& p = request.parameters;
    Progress* progress = request.progress;
    std::ostream discard(nullptr);
    std::ostream& trace = request.trace ? *request.trace : discard;
    const int start = progress ? progress->GetValue() : 0;
    tesk::Image3d<unsigned short> work = labels;
    try {
        ThrowIfCancelled(progress);
        if (detect)
            DetectExosomes(image, work, p.edgeContrast, p.areaFraction, p.roundnessThreshold,
                           progress, resolution.x, p.relativeExosomeSize,
                           p.maxRelativeClusterSize, trace, request.stages);
        else
            SegmentExosomes(image, work, resolution.x, p.minObjectDiameter);
        ThrowIfCancelled(progress);
    } catch (const AnalysisCancelled&) {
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
