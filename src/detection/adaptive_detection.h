// Detection with the options beside the six parameters: an expected object diameter (given or
// estimated from the image) that every size of the stages follows, a polarity and contrast test
// of the candidates, detection at a lower working resolution, and objects cut by the border.
// With every option off it is exactly DetectExosomes with the six parameters.
//
// Sizes from an expected diameter D (nm) at a resolution R (px/um):
//   relative exosome size   r = 2 - D / 100 (so the plain size factor formula gives s below;
//                           not limited to the dialog's range)
//   size factor             s = (R / 672) * (D / 100): 1 for 100-nm objects at 672 px/um,
//                           that is D / 67.2 pixels
//   area bounds             candidate areas s^2 * [100, 50000] * max. relative cluster size,
//                           filter limit 50000 * s^2: object areas grow with the square; both
//                           scaled down where the largest would exceed a quarter of the frame
//   minimum diameter        0.3 * D (30 nm for 100-nm objects, as the defaults)
//   segmentation            smoothing 3 s, reach 100 s pixels, with s at the full resolution
//   working resolution      automatic: objects wider than 48 pixels are detected on a copy
//                           resampled to R * 48 / (D R / 1000), i.e. 48 000 / D px/um
//   contrast test           after detection, at the working resolution, each seed is grown as
//                           the roundness test grows it and goes when its region differs from
//                           a ring around it by less than the minimum contrast (noise units
//                           of the full image), in the direction of the polarity; with an
//                           expected diameter and no minimum given, by less than
//                           max(1, 0.5 * the upper quartile of the image's regions), so that
//                           texture seeds far fainter than the image's objects go
#pragma once

#include <iostream>
#include <ostream>
#include <vector>

#include "detection/detect_exosomes.h"
#include "detection/parameters.h"
#include "detection/progress.h"
#include "imagelib/image3d.h"

namespace Velmora {

// The object size the six parameters assume at relative exosome size 1, nm.
inline constexpr double kReferenceDiameterNm = 100.0;
// The minimum object diameter as a fraction of the expected one.
inline constexpr double kMinDiameterFraction = 0.3;
// Above this expected diameter in pixels detection works on a resampled copy.
inline constexpr double kWorkingDiameterPx = 48.0;

// The largest candidate area at size factor 1, pixels (of the candidate and filter stages).
inline constexpr double kLargestCandidateArea = 50000.0;
// No candidate may cover more than this share of the frame: a basin that large is background.
inline constexpr double kLargestFrameShare = 0.25;

float RelativeSizeForDiameter(float diameterNm);
float ExpectedSizeScale(float resolutionX, float diameterNm);
// Micrometres, as minObjectDiameter.
float MinimumDiameterFor(float diameterNm);
// The resolution detection runs at for an expected diameter: the image's own unless the objects
// are wider than kWorkingDiameterPx.
float AutomaticWorkingResolution(float resolutionX, float diameterNm);
// The resolution detection runs at: a given working resolution (never above the image's), else
// the automatic one when a diameter is expected, else the image's.
float WorkingResolution(float resolutionX, float workingResolution, float diameterNm);

// Throws tesk::LibException ("<function>: expected ..., got ...") unless the options' values are
// finite and not negative; the six parameters are checked by the stages.
void RequireDetectionOptions(const AnalysisParameters& p, const char* function);

// The factor of the area bounds (StageOptions::areaBoundScale) that keeps the largest
// candidate, s^2 * 50000 * maxRelativeClusterSize pixels, within a quarter of a width x height
// frame: 1 unless the objects are so large that it would not be.
float AreaBoundScale(std::size_t width, std::size_t height, float s, float maxRelativeClusterSize);

// True when any option beside the six is set.
bool UsesDetectionOptions(const AnalysisParameters& p);

// What the options made of one detection, for the record.
struct DetectionReport {
    float objectDiameterNm = 0.0f;  // expected diameter used; 0 = none
    bool diameterEstimated = false;
    float workingResolution = 0.0f;  // px/um the stages ran at
    float sizeScale = 0.0f;          // the stages' size factor
    // Labels of objects cut by the border (kept with keepBorderObjects), after segmentation.
    std::vector<unsigned short> borderObjects;
};

// The expected diameter (nm) for `image`: the given one, else the estimate (taken from `known`
// when it holds one), else 0.
float ExpectedDiameterNm(const tesk::Image3d<float>& image, const AnalysisParameters& p,
                         float resolutionX, const DetectionReport* known = nullptr);

// Detection of `image` into `labels` (replaced; the image's size and metadata) with all of `p`.
// Progress, trace and stages as DetectExosomes; the stages are those of the working resolution.
// Fills `report` when given.
void DetectObjects(const tesk::Image3d<float>& image, tesk::Image3d<unsigned short>& labels,
                   const AnalysisParameters& p, float resolutionX, Progress* progress,
                   std::ostream& trace = std::cout, DetectionStages* stages = nullptr,
                   DetectionReport* report = nullptr);

// `image` resampled by area averaging to width x height, the resolution scaled to match.
tesk::Image3d<float> ResampleImage(const tesk::Image3d<float>& image, std::size_t width,
                                   std::size_t height);
// `labels` resampled to width x height by nearest neighbour: every pixel takes the label of the
// source pixel it falls into.
tesk::Image3d<unsigned short> ResampleLabels(const tesk::Image3d<unsigned short>& labels,
                                             std::size_t width, std::size_t height);

}  // namespace Velmora
