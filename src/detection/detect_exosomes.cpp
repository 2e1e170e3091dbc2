/*
 * Runs the detection stages in sequence on one image, each stage working on the matrix the one
 * before it produced, until the seed mask becomes labels. Parameters are checked and the size
 * factor s is settled first, since s scales every stage. ReportStage must run once before each
 * stage: it is the point where a cancelled run stops, and the progress value it advances also
 * tells which image is being processed. A flat image skips the stages but still reports them all.
 */
#include "detection/detect_exosomes.h"

#include <cmath>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "candidates/checks.h"
#include "candidates/conventions.h"
#include "candidates/detect_candidates.h"
#include "detection/border_objects.h"
#include "detection/cluster_separation.h"
#include "detection/filter_candidates.h"
#include "detection/finalize.h"
#include "detection/parameters.h"
#include "detection/preprocess.h"
#include "imagelib/tesk.h"

namespace Velmora {

namespace {

constexpr const char* kStageSuffixes[stageCount] = {" preprocessing", " detection of exosomes",
                                                    " filtering candidates", " cluster separation",
                                                    " finalizing"};

// Levels of the threshold descent between two pulses: a pulse may repaint a dialog, a level
// takes well under a millisecond on small images.
constexpr int kLevelsPerPulse = 4;

// One progress step, at a stage boundary: the image number follows from the value, since every
// image advances the progress by exactly stageCount.
void ReportStage(Progress* progress, int stage) {
    if (!progress) return;
    // Checked before the update, so a cancelled run does not advance the value any more.
    ThrowIfCancelled(progress);
    // With five stages, a value of 7 belongs to image 7 / 5 + 1 = 2.
    const int value = progress->GetValue();
    progress->Update(value + 1, StageMessage(value / stageCount + 1, kStageSuffixes[stage]));
}

// Emptiness is tested first, so the range is only asked of an image that has voxels.
bool IsFlat(const tesk::Image3d<float>& image) {
    if (image.IsEmpty()) return true;
    float lo = 0.0f, hi = 0.0f;
    image.GetRange(lo, hi);
    return lo == hi;
}

// 1.0 where marks is exactly a candidate interior, else 0.0.
cv::Mat CandidateMask(const cv::Mat& marks) {
    // The comparison yields 0 or 255, which the threshold at 150 turns into 0.0 or 1.0; ring
    // pixels end up as 0.0 like the background.
    cv::Mat equal, C;
    cv::compare(marks, markInterior, equal, cv::CMP_EQ);
    equal.convertTo(C, CV_32F);
    cv::threshold(C, C, 150.0, 1.0, cv::THRESH_BINARY);
    return C;
}

}  // namespace

// At the reference resolution a relative size of 0.5 gives 1.5 and a size of 1.5 gives 0.5. From 2
// upwards the factor is no longer positive, and DetectExosomes rejects it.
float SizeScale(float resolutionX, float relativeExosomeSize) {
    const float perReference = resolutionX / referenceResolution;
    return static_cast<float>(static_cast<double>(perReference) *
                              (2.0 - static_cast<double>(relativeExosomeSize)));
}

void DetectExosomes(const tesk::Image3d<float>& image, tesk::Image3d<unsigned short>& labels,
                    float edgeContrast, float areaFraction, float roundnessThreshold,
                    Progress* progress, float resolutionX, float relativeExosomeSize,
                    float maxRelativeClusterSize, std::ostream& trace, DetectionStages* stages,
                    const StageOptions* options) {
    constexpr const char* kFunction = "DetectExosomes";
    checks::RequirePlanar(image, kFunction, "an image");
    checks::RequireNumber(edgeContrast, checks::Sign::AtLeastZero, kFunction, "edge contrast");
    checks::RequireNumber(areaFraction, checks::Sign::AtLeastZero, kFunction, "area fraction");
    checks::RequireNumber(roundnessThreshold, checks::Sign::Any, kFunction, "roundness threshold");
    checks::RequireNumber(maxRelativeClusterSize, checks::Sign::AboveZero, kFunction,
                          "maximum relative cluster size");
    const StageOptions plain;
    const StageOptions& o = options ? *options : plain;
    // An explicit size factor replaces the computed one entirely, so the resolution and the
    // relative size then have no influence.
    const float s =
        o.sizeScale > 0.0f ? o.sizeScale : SizeScale(resolutionX, relativeExosomeSize);
    // Written as a negated comparison so that NaN is caught too.
    if (!(s > 0.0f) || !std::isfinite(s)) {
        std::ostringstream text;
        text << "a positive, finite size factor, got " << s << " from x resolution " << resolutionX
             << " pixels per micrometre and relative exosome size " << relativeExosomeSize;
        checks::Require(false, kFunction, text.str());
    }
    // Done before the test for a flat image, so those labels carry the metadata as well.
    labels.CopyMetadata(image);

    if (IsFlat(image)) {
        // The value must still advance by a full stageCount, or the image numbers derived from it
        // would be wrong for the images that follow.
        for (int stage = 0; stage < stageCount; ++stage) ReportStage(progress, stage);
        labels.MakeRoom(image.GetWidth(), image.GetHeight(), 1);
        if (stages) {
            const int rows = static_cast<int>(image.GetHeight());
            const int cols = static_cast<int>(image.GetWidth());
            stages->preprocessed = cv::Mat::zeros(rows, cols, CV_32F);
            stages->marks = cv::Mat::zeros(rows, cols, CV_32F);
            stages->candidates = cv::Mat::zeros(rows, cols, CV_32F);
            stages->filtered = cv::Mat::zeros(rows, cols, CV_8U);
            stages->seedMask = cv::Mat::zeros(rows, cols, CV_32F);
        }
        return;
    }

    ReportStage(progress, 0);
    const cv::Mat P = PreprocessImage(image, s, edgeContrast);

    ReportStage(progress, 1);
    cv::Mat marks = cv::Mat::zeros(P.rows, P.cols, CV_32F);
    // Stays empty without a progress object, so there is then neither a pulse nor a cancel check
    // between levels.
    std::function<void()> levelDone;
    int levels = 0;
    if (progress)
        levelDone = [progress, &levels] {
            // Cancellation is checked after every level, the pulse only sent after the 4th, 8th,
            // 12th and so on.
            ThrowIfCancelled(progress);
            if (++levels % kLevelsPerPulse == 0) progress->Pulse();
        };
    // The basin area bounds are s * areaFactor * [100, 50000]: one more factor s squares them.
    const float areaFactor =
        (o.areasFollowSquare ? maxRelativeClusterSize * s : maxRelativeClusterSize) * o.areaBoundScale;
    DetectCandidates(P, marks, s, areaFactor, trace, levelDone);
    cv::Mat C = CandidateMask(marks);
    if (stages) {
        // Assigning a cv::Mat shares its pixels instead of copying them; neither P nor marks is
        // written after this point.
        stages->preprocessed = P;
        stages->marks = marks;
        stages->candidates = C.clone();
    }

    ReportStage(progress, 2);
    // Must start at zero, because FilterCandidates only adds accepted shapes to it.
    cv::Mat F = cv::Mat::zeros(C.rows, C.cols, CV_8U);
    // Only the area limit follows the square; the opening element still grows with s. With s = 2
    // and areaBoundScale 1 the limit is 200000 pixels instead of 100000.
    FilterCandidates(C, F, s, areaFraction, (o.areasFollowSquare ? s * s : s) * o.areaBoundScale);

    ReportStage(progress, 3);
    const cv::Mat S = o.keepBorderObjects ? SeparateClustersKeepingBorder(F, s) : SeparateClusters(F, s);
    if (stages) {
        stages->filtered = F;
        stages->seedMask = S;
    }

    ReportStage(progress, 4);
    // Works on the original image, not on P. It takes the image number from the progress value
    // minus one, so it relies on the ReportStage call just before it.
    FinalizeSeeds(image, S, labels, s, roundnessThreshold, progress);
    ThrowIfCancelled(progress);
}

}  // namespace Velmora
