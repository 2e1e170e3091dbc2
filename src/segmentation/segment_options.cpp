/*
 * Chooses the sizes for a segmentation: an expected diameter above zero sets the scale and the
 * minimum diameter, otherwise the resolution and the given minimum do. These report fields are
 * filled only after the segmentation has succeeded.
 */
#include "segmentation/segment_options.h"

#include "candidates/checks.h"
#include "detection/border_objects.h"
#include "segmentation/segment_exosomes.h"

namespace Velmora {

void SegmentObjects(const tesk::Image3d<float>& image, tesk::Image3d<unsigned short>& labels,
                    const AnalysisParameters& p, float resolutionX, DetectionReport* report) {
    // The plain path is SegmentExosomes' to check; the options' values are checked here, before
    // an estimate runs.
    checks::RequirePlanar(image, "SegmentObjects", "an image");
    RequireDetectionOptions(p, "SegmentObjects");
    const float diameter = ExpectedDiameterNm(image, p, resolutionX, report);
    if (diameter > 0.0f)
        SegmentExosomes(image, labels, SegmentationScaleOf(ExpectedSizeScale(resolutionX, diameter)),
                        MinimumDiameterFor(diameter));
    else
        SegmentExosomes(image, labels, resolutionX, p.minObjectDiameter);
    if (report) {
        report->objectDiameterNm = diameter;
        report->diameterEstimated = p.objectDiameterNm <= 0.0f && p.estimateObjectDiameter;
        // Runs on the grown regions that are left after small ones are erased; the seeds have been
        // overwritten by now.
        if (p.keepBorderObjects) report->borderObjects = LabelsAtBorder(labels);
    }
}

}  // namespace Velmora
