/*
 * Wraps DetectExosomes with optional sizing, resampling and contrast filtering. DetectObjects
 * checks the options, settles the expected diameter, derives from it the working resolution and
 * the stage sizes, runs the stages on the image or a smaller copy, drops faint candidates, and
 * brings the labels back to full size. The order matters: sizes in pixels are derived from the
 * working resolution, so that has to be final before the stage options are filled. Zero stands for
 * an option that is off or a diameter that is unknown.
 */
#include "detection/adaptive_detection.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <string>

#include "candidates/checks.h"
#include "candidates/conventions.h"
#include "detection/contrast_test.h"
#include "detection/size_estimate.h"

namespace Velmora {

// Falls as the diameter grows: 50 nm gives 1.5, 100 nm gives 1, 200 nm gives 0, and larger objects
// give negative values.
float RelativeSizeForDiameter(float diameterNm) {
    return static_cast<float>(2.0 - static_cast<double>(diameterNm) / kReferenceDiameterNm);
}

// The factor follows the object's size in pixels: at half the reference resolution, an object of
// 200 nm gives 0.5 * 2 = 1, the same as one of 100 nm at the full reference.
float ExpectedSizeScale(float resolutionX, float diameterNm) {
    return static_cast<float>(static_cast<double>(resolutionX / referenceResolution) *
                              (static_cast<double>(diameterNm) / kReferenceDiameterNm));
}

float MinimumDiameterFor(float diameterNm) {
    // The division by 1000 turns nm into um: 200 nm gives 0.3 * 200 / 1000 = 0.06.
    return static_cast<float>(kMinDiameterFraction * static_cast<double>(diameterNm) / 1000.0);
}

float AutomaticWorkingResolution(float resolutionX, float diameterNm) {
    const double diameterPx = static_cast<double>(diameterNm) * resolutionX / 1000.0;
    // At 672 px/um an object of 100 nm is 67.2 pixels wide and the result is 48000 / 100 = 480
    // px/um; one of 50 nm is 33.6 pixels wide and keeps 672. The result is never above
    // resolutionX, and a NaN width keeps it too.
    if (!(diameterPx > kWorkingDiameterPx)) return resolutionX;
    return static_cast<float>(kWorkingDiameterPx * 1000.0 / static_cast<double>(diameterNm));
}

float WorkingResolution(float resolutionX, float workingResolution, float diameterNm) {
    // A given value wins over the automatic one, and the minimum keeps detection from running on
    // an enlarged image.
    if (workingResolution > 0.0f) return std::min(workingResolution, resolutionX);
    if (diameterNm > 0.0f) return AutomaticWorkingResolution(resolutionX, diameterNm);
    return resolutionX;
}

// Zero passes because it means off. The caller's name is handed in so that the message names the
// function the user called.
void RequireDetectionOptions(const AnalysisParameters& p, const char* function) {
    checks::RequireNumber(p.objectDiameterNm, checks::Sign::AtLeastZero, function,
                          "expected diameter");
    checks::RequireNumber(p.minContrast, checks::Sign::AtLeastZero, function, "minimum contrast");
    checks::RequireNumber(p.workingResolution, checks::Sign::AtLeastZero, function,
                          "working resolution");
}

float AreaBoundScale(std::size_t width, std::size_t height, float s, float maxRelativeClusterSize) {
    // Areas grow with the square of s. With s and the cluster size at 1 the largest area is 50000;
    // a frame of 400 x 400 allows 40000, so the factor is 0.8. A largest area of 0 returns 1
    // without a division.
    const double largest = kLargestCandidateArea * double(s) * double(s) * maxRelativeClusterSize;
    const double allowed = kLargestFrameShare * double(width) * double(height);
    return largest > allowed ? static_cast<float>(allowed / largest) : 1.0f;
}

// A new option has to be added here as well, or DetectObjects takes the plain path and ignores it
// when it is the only one set.
bool UsesDetectionOptions(const AnalysisParameters& p) {
    return p.objectDiameterNm > 0.0f || p.estimateObjectDiameter ||
           p.objects != ObjectPolarity::Either || p.minContrast > 0.0f ||
           p.workingResolution > 0.0f || p.keepBorderObjects;
}

namespace {

void RequireSize(std::size_t width, std::size_t height, const char* function) {
    // Tested before the call so that the message is put together only on failure.
    if (width > 0 && height > 0) return;
    checks::Require(false, function,
                    "a positive width and height, got " + std::to_string(width) + " x " +
                        std::to_string(height));
}

// The resampling functions rely on this: ResampleImage divides by the source size, and in
// ResampleLabels w - 1 would wrap around for a width of 0.
template <class T>
void RequireNonEmpty(const tesk::Image3d<T>& image, const char* function, const char* name) {
    if (!image.IsEmpty()) return;
    checks::Require(false, function,
                    std::string("a non-empty ") + name + ", got " +
                        std::to_string(image.GetWidth()) + " x " +
                        std::to_string(image.GetHeight()));
}

}  // namespace

float ExpectedDiameterNm(const tesk::Image3d<float>& image, const AnalysisParameters& p,
                         float resolutionX, const DetectionReport* known) {
    checks::RequirePlanar(image, "ExpectedDiameterNm", "an image");
    RequireDetectionOptions(p, "ExpectedDiameterNm");
    if (p.objectDiameterNm > 0.0f) return p.objectDiameterNm;
    if (!p.estimateObjectDiameter) return 0.0f;
    // Reuses an earlier estimate instead of measuring again, so `known` has to belong to the same
    // image and polarity. A stored estimate of 0 is returned as well.
    if (known && known->diameterEstimated) return known->objectDiameterNm;
    if (!(resolutionX > 0.0f) || !std::isfinite(resolutionX)) return 0.0f;
    const double px = EstimateObjectDiameterPx(image, p.objects);
    // Pixels over px/um give um, and 1000 turns them into nm: 50 pixels at 500 px/um are 100 nm.
    return static_cast<float>(px * 1000.0 / static_cast<double>(resolutionX));
}

tesk::Image3d<float> ResampleImage(const tesk::Image3d<float>& image, std::size_t width,
                                   std::size_t height) {
    constexpr const char* kFunction = "ResampleImage";
    checks::RequirePlanar(image, kFunction, "an image");
    RequireNonEmpty(image, kFunction, "image");
    RequireSize(width, height, kFunction);
    // M is a view of the image's own pixels, not a copy. The cast only satisfies the cv::Mat
    // constructor; resize reads from M and writes to R.
    cv::Mat M(static_cast<int>(image.GetHeight()), static_cast<int>(image.GetWidth()), CV_32F,
              const_cast<float*>(image.begin()));
    cv::Mat R;
    cv::resize(M, R, cv::Size(static_cast<int>(width), static_cast<int>(height)), 0, 0,
               cv::INTER_AREA);
    tesk::Image3d<float> out;
    out.CopyMetadata(image);
    tesk::Resolution r = image.GetResolution();
    // The object keeps its physical size, so fewer pixels mean a lower resolution: 1000 pixels at
    // 600 px/um reduced to 500 pixels give 300 px/um. Each axis has its own ratio because their
    // rounding can differ.
    r.x = static_cast<float>(double(r.x) * double(width) / double(image.GetWidth()));
    r.y = static_cast<float>(double(r.y) * double(height) / double(image.GetHeight()));
    out.SetResolution(r);
    out.MakeRoom(width, height, 1);
    // Copied row by row because the rows of a cv::Mat need not follow each other without gaps,
    // while `out` is addressed with a stride of exactly `width`.
    for (int y = 0; y < R.rows; ++y)
        std::copy(R.ptr<float>(y), R.ptr<float>(y) + R.cols, out.begin() + y * width);
    return out;
}

// Labels are identities, not amounts: averaging 2 and 4 at a boundary would invent an object 3, so
// each output pixel copies one source pixel.
tesk::Image3d<unsigned short> ResampleLabels(const tesk::Image3d<unsigned short>& labels,
                                             std::size_t width, std::size_t height) {
    constexpr const char* kFunction = "ResampleLabels";
    checks::RequirePlanar(labels, kFunction, "a label image");
    RequireNonEmpty(labels, kFunction, "label image");
    RequireSize(width, height, kFunction);
    tesk::Image3d<unsigned short> out;
    out.CopyMetadata(labels);
    out.MakeRoom(width, height, 1);
    const std::size_t w = labels.GetWidth(), h = labels.GetHeight();
    // Pixel centres map onto the source pixel that contains them.
    std::vector<std::size_t> column(width);
    // The centre (x + 0.5) * w / width is written in whole numbers to avoid rounding. From 3 to 6
    // columns, x = 0 to 5 reads columns 0, 0, 1, 1, 2, 2.
    for (std::size_t x = 0; x < width; ++x)
        column[x] = std::min(w - 1, (2 * x + 1) * w / (2 * width));
    for (std::size_t y = 0; y < height; ++y) {
        const std::size_t sy = std::min(h - 1, (2 * y + 1) * h / (2 * height));
        for (std::size_t x = 0; x < width; ++x)
            out.SetVoxel(x, y, 0, labels.GetVoxel(column[x], sy, 0));
    }
    return out;
}

void DetectObjects(const tesk::Image3d<float>& image, tesk::Image3d<unsigned short>& labels,
                   const AnalysisParameters& p, float resolutionX, Progress* progress,
                   std::ostream& trace, DetectionStages* stages, DetectionReport* report) {
    // A negative or NaN option would read as off: refused rather than ignored.
    RequireDetectionOptions(p, "DetectObjects");
    // Without options the stages get no StageOptions at all, and the contrast test and resampling
    // are skipped.
    if (!UsesDetectionOptions(p)) {
        DetectExosomes(image, labels, p.edgeContrast, p.areaFraction, p.roundnessThreshold,
                       progress, resolutionX, p.relativeExosomeSize, p.maxRelativeClusterSize,
                       trace, stages);
        if (report) {
            *report = DetectionReport{};
            report->workingResolution = resolutionX;
            report->sizeScale = SizeScale(resolutionX, p.relativeExosomeSize);
        }
        return;
    }

    checks::RequirePlanar(image, "DetectObjects", "an image");
    checks::RequireNumber(resolutionX, checks::Sign::AboveZero, "DetectObjects", "resolution");
    const float diameter = ExpectedDiameterNm(image, p, resolutionX);
    const float wanted = resolutionX > 0.0f
                             ? WorkingResolution(resolutionX, p.workingResolution, diameter)
                             : resolutionX;
    const std::size_t width = image.GetWidth(), height = image.GetHeight();
    std::size_t workWidth = width, workHeight = height;
    if (wanted < resolutionX && width > 0 && height > 0) {
        const double f = double(wanted) / double(resolutionX);
        // The floor of 8 pixels keeps a strongly reduced side usable, and the minimum below it
        // stops that floor from enlarging a small image: a side of 5 becomes 8 and then 5 again.
        workWidth = std::max<std::size_t>(8, std::lround(double(width) * f));
        workHeight = std::max<std::size_t>(8, std::lround(double(height) * f));
        workWidth = std::min(workWidth, width);
        workHeight = std::min(workHeight, height);
    }
    const bool resampled = workWidth != width || workHeight != height;
    // Rounding to whole pixels shifts the resolution, so it is recomputed from the real width: 101
    // pixels at 600 px/um, reduced for 300, become 51 pixels and about 303 px/um.
    const float working =
        resampled ? static_cast<float>(double(resolutionX) * double(workWidth) / double(width))
                  : resolutionX;

    StageOptions o;
    if (diameter > 0.0f) {
        o.sizeScale = ExpectedSizeScale(working, diameter);
        o.areasFollowSquare = true;
        // Takes the working size, not that of the image, because the stages count areas in pixels
        // of the copy.
        o.areaBoundScale = AreaBoundScale(workWidth, workHeight, o.sizeScale,
                                          p.maxRelativeClusterSize);
    }
    o.keepBorderObjects = p.keepBorderObjects;
    // The contrast test needs the same size factor as the stages, so this repeats their choice:
    // the one from the diameter if set, else the one from the relative size.
    const float s = o.sizeScale > 0.0f ? o.sizeScale : SizeScale(working, p.relativeExosomeSize);
    // With an expected diameter the contrast test is on unless a threshold is given: on real
    // images most of the seeds it removes are texture (see contrast_test.h).
    const bool automaticContrast = diameter > 0.0f;
    const bool contrastTest =
        p.objects != ObjectPolarity::Either || p.minContrast > 0.0f || automaticContrast;
    // Noise units of the full image: area averaging lowers the noise of the copy, not the
    // contrast of an object.
    const double noise = contrastTest ? ImageNoise(image) : 0.0;

    if (resampled) {
        const tesk::Image3d<float> work = ResampleImage(image, workWidth, workHeight);
        tesk::Image3d<unsigned short> seeds;
        DetectExosomes(work, seeds, p.edgeContrast, p.areaFraction, p.roundnessThreshold,
                       progress, working, p.relativeExosomeSize, p.maxRelativeClusterSize, trace,
                       stages, &o);
        // Has to run before the labels are enlarged: work, seeds and s all belong to the working
        // resolution.
        if (contrastTest)
            KeepContrastedObjects(work, seeds, s, p.objects, p.minContrast, automaticContrast,
                                  noise);
        labels = ResampleLabels(seeds, width, height);
        // ResampleLabels passed on the metadata of the seeds, which were found on the copy; the
        // result has to carry those of the full image.
        labels.CopyMetadata(image);
    } else {
        DetectExosomes(image, labels, p.edgeContrast, p.areaFraction, p.roundnessThreshold,
                       progress, resolutionX, p.relativeExosomeSize, p.maxRelativeClusterSize,
                       trace, stages, &o);
        if (contrastTest)
            KeepContrastedObjects(image, labels, s, p.objects, p.minContrast, automaticContrast,
                                  noise);
    }
    if (report) {
        *report = DetectionReport{};
        report->objectDiameterNm = diameter;
        // Also true when the estimate came out as 0, so that ExpectedDiameterNm, given this
        // report, does not estimate again.
        report->diameterEstimated = p.objectDiameterNm <= 0.0f && p.estimateObjectDiameter;
        report->workingResolution = working;
        report->sizeScale = s;
    }
}

}  // namespace Velmora
