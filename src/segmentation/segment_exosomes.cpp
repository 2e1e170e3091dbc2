/*
 * Turns seed labels into object regions and then drops the regions that are too small. The label
 * image is input and output at once: its seeds are copied into a marker image, background markers
 * are added there, and the watershed result is written back before RemoveSmallObjects splits it
 * into components and erases some. Both SegmentExosomes overloads share this path; the one taking
 * a resolution first turns it into a smoothing width and an erosion radius.
 */
#include "segmentation/segment_exosomes.h"

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

#include "candidates/checks.h"
#include "detection/matrix_ops.h"
#include "imagelib/tesk.h"
#include "segmentation/measurements.h"

namespace Velmora {

SegmentationScale ComputeSegmentationScale(float resolutionX) {
    return SegmentationScaleOf(resolutionX / referenceResolution);
}

SegmentationScale SegmentationScaleOf(float scale) {
    // A scale of 0.5 gives a sigma of 1.5 and a radius of 50; a positive scale below 0.01
    // truncates to a radius of 0.
    return {scale, static_cast<double>(scale) * 3.0, static_cast<int>(scale * 100.0f)};
}

bool IsBelowMinimumDiameter(double equivalentDiameter, float minObjectDiameter) {
    return static_cast<double>(minObjectDiameter) > equivalentDiameter;
}

void RemoveSmallObjects(tesk::Image3d<unsigned short>& labels, float minObjectDiameter) {
    checks::RequireNumber(minObjectDiameter, checks::Sign::Any, "RemoveSmallObjects",
                          "minimum object diameter");
    tesk::LabeledImage3d<unsigned short, unsigned short> C;
    tesk::CreateForegroundRegionsFF(labels, C, tesk::nb2D_8);
    std::vector<std::uint64_t> H;
    tesk::IntensityHist(C, H);
    // Judged one by one, erased in one pass (erasing each at once scanned the image per region).
    std::vector<char> small(H.size(), 0);
    small[0] = 1;
    for (std::size_t c = 1; c < H.size(); ++c) {
        // Component numbers without pixels are left unmarked and cost no area estimate.
        if (H[c] == 0) continue;
        const auto n = static_cast<unsigned short>(c);
        const double d = EquivalentDiameter(tesk::MC_Estimate(C, n, tesk::McArea));
        small[c] = IsBelowMinimumDiameter(d, minObjectDiameter);
    }
    // C is a separate image numbered from the unchanged labels, so both are walked in step: the
    // component number picks the verdict, the label pixel is cleared.
    auto l = labels.begin();
    for (unsigned short c : C) {
        if (small[c]) *l = 0;
        ++l;
    }
}

void SegmentExosomes(const tesk::Image3d<float>& image, tesk::Image3d<unsigned short>& labels,
                     float resolutionX, float minObjectDiameter) {
    checks::RequireNumber(resolutionX, checks::Sign::AboveZero, "SegmentExosomes", "resolution");
    SegmentExosomes(image, labels, ComputeSegmentationScale(resolutionX), minObjectDiameter);
}

void SegmentExosomes(const tesk::Image3d<float>& image, tesk::Image3d<unsigned short>& labels,
                     const SegmentationScale& s, float minObjectDiameter) {
    constexpr const char* kFunction = "SegmentExosomes";
    checks::Require(image.GetWidth() == labels.GetWidth() &&
                        image.GetHeight() == labels.GetHeight() && image.GetDepth() == 1 &&
                        labels.GetDepth() == 1,
                    kFunction, "a single-plane image and a label image of its size");
    checks::RequireNumber(s.scale, checks::Sign::AboveZero, kFunction, "scale");
    checks::RequireNumber(minObjectDiameter, checks::Sign::Any, kFunction,
                          "minimum object diameter");

    cv::Mat M;
    ImageToMat(image, M);
    // A non-positive kernel size makes OpenCV derive it from sigma, so the window grows with the
    // scale.
    cv::GaussianBlur(M, M, cv::Size(-1, -1), s.sigma, s.sigma, cv::BORDER_REFLECT_101);

    // The relief is the edge strength of the smoothed image: seeds flood up to the rims.
    const cv::Mat G = GradientMagnitude(M);
    tesk::Image3d<float> R;
    R.MakeRoom(static_cast<std::size_t>(G.cols), static_cast<std::size_t>(G.rows), 1);
    for (int y = 0; y < G.rows; ++y) {
        const float* g = G.ptr<float>(y);
        for (int x = 0; x < G.cols; ++x) R.SetVoxel(static_cast<std::size_t>(x), y, 0, g[x]);
    }

    // Background markers: whatever lies farther than the erosion radius from every seed, and
    // the image frame, so that no region can leak out along the border.
    tesk::Image3d<unsigned short> K(labels);
    tesk::Image3d<bool> B, E;
    // With both bounds 0, B marks the pixels outside every seed, and eroding it leaves those
    // beyond the radius.
    tesk::Threshold(K, B, 0, 0);
    tesk::ErosionO(B, E, s.erosionRadius);
    // A seed pixel on the frame is overwritten too, so a seed lying wholly on the frame grows no
    // object.
    for (std::size_t i = 0; i < K.GetImageSize(); ++i)
        if (E.GetVoxel(i) || E.OnBorder(i)) K.SetVoxel(i, backgroundMarker);

    tesk::Image3d<unsigned short> W;
    tesk::WatershedBeucher(R, K, W, tesk::nb2D_8);
    for (std::size_t i = 0; i < W.GetImageSize(); ++i) {
        const unsigned short w = W.GetVoxel(i);
        labels.SetVoxel(i, w == backgroundMarker ? 0 : w);
    }

    RemoveSmallObjects(labels, minObjectDiameter);
}

}  // namespace Velmora
