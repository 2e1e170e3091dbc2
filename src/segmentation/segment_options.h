// Segmentation with the options beside the six parameters: with an expected object diameter
// (given or estimated) the smoothing, the reach of the seeds and the minimum diameter follow it
// (see detection/adaptive_detection.h); with every option off it is exactly SegmentExosomes.
#pragma once

#include "detection/adaptive_detection.h"
#include "detection/parameters.h"
#include "imagelib/image3d.h"

namespace Velmora {

// Grows the seeds in `labels` as SegmentExosomes does. An estimated diameter is taken from
// `report` when detection filled it, else estimated again (the same value). With
// keepBorderObjects, report->borderObjects receives the labels cut by the border.
void SegmentObjects(const tesk::Image3d<float>& image, tesk::Image3d<unsigned short>& labels,
                    const AnalysisParameters& p, float resolutionX,
                    DetectionReport* report = nullptr);

}  // namespace Velmora
