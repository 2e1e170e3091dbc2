// The automatic exosome detection: five stages turn the grey image of one position into seed
// labels, one label per detected vesicle.
#pragma once

#include <iostream>
#include <opencv2/core.hpp>
#include <ostream>

#include "detection/parameters.h"
#include "detection/progress.h"
#include "imagelib/image3d.h"

namespace Velmora {

// Intermediate results of one detection, for inspection (all of the image's size):
// preprocessed P (CV_32F in [0, 1]), marks (CV_32F: 0, 2 interior, 3 ring), candidates C
// (CV_32F 0/1), filtered F (CV_8U 0/255), seedMask S (CV_32F 0/1).
struct DetectionStages {
    cv::Mat preprocessed, marks, candidates, filtered, seedMask;
};

// Changes to the stages made by the detection options; the defaults are the plain routine.
struct StageOptions {
    // When positive, the size factor itself (instead of the one from resolution and relative
    // exosome size).
    float sizeScale = 0.0f;
    // Area bounds of candidate detection and filtering follow the square of the size factor,
    // as object areas do, instead of the size factor itself.
    bool areasFollowSquare = false;
    // Multiplies the area bounds of candidate detection and filtering (below 1 where objects
    // are so large that the bounds would take in the whole frame).
    float areaBoundScale = 1.0f;
    // Blobs cut by the image border get seeds too (see SeparateClustersKeepingBorder).
    bool keepBorderObjects = false;
};

// The size factor of every length and area of the stages: (resolutionX / referenceResolution) *
// (2 - relativeExosomeSize), the quotient in single, the product in double precision; 1 at the
// reference resolution with relativeExosomeSize 1.
float SizeScale(float resolutionX, float relativeExosomeSize);

// Replaces `labels` with the seeds detected in `image`: same width and height, the offset,
// resolution and description of `image`, 0 on background. Advances `progress` (may be null) by
// exactly stageCount with "Image: <n> preprocessing", " detection of exosomes", " filtering
// candidates", " cluster separation", " finalizing", n = value / stageCount + 1, plus
// " finalization" at the same value when roundnessThreshold > 0; progress->Pulse() is called
// every few levels of candidate detection. The level trace goes to `trace`. Throws
// AnalysisCancelled when progress->CancelRequested() holds at a stage boundary (before each
// stage and after the last) or after a level of the threshold descent; `labels` may then be
// partly written, so a caller that must keep them detects into a copy. An image whose grey values are
// all equal (or that is empty) has nothing to detect: its labels become all 0 and the stages
// do not run, the progress advancing as usual. Throws tesk::LibException before any stage for
// an image of more than one plane, a parameter that is not finite (edge contrast and area
// fraction below 0, a maximum relative cluster size not above 0) or a size factor that is not a
// positive finite number (a resolution that is not positive).
// `options` (may be null: the plain routine) changes the stages as StageOptions describes.
void DetectExosomes(const tesk::Image3d<float>& image, tesk::Image3d<unsigned short>& labels,
                    float edgeContrast, float areaFraction, float roundnessThreshold,
                    Progress* progress, float resolutionX, float relativeExosomeSize,
                    float maxRelativeClusterSize, std::ostream& trace = std::cout,
                    DetectionStages* stages = nullptr, const StageOptions* options = nullptr);

}  // namespace Velmora
