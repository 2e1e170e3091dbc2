#include "detection/finalize.h"

#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "candidates/checks.h"
#include "detection/matrix_ops.h"
#include "detection/parameters.h"
#include "imagelib/tesk.h"

namespace Velmora {

namespace {

using Labeled = tesk::LabeledImage3d<unsigned short, unsigned short>;

// Gradient magnitude of the image smoothed with sigma 3 * s: the relief the seeds grow over.
tesk::Image3d<float> SeedRelief(const tesk::Image3d<float>& image, float s) {
    cv::Mat M;
    ImageToMat(image, M);
    const double sigma = static_cast<double>(s) * 3.0;
    cv::GaussianBlur(M, M, cv::Size(-1, -1), sigma, sigma, cv::BORDER_REFLECT_101);
    const cv::Mat G = GradientMagnitude(M.clone());
    tesk::Image3d<float> relief;
    relief.MakeRoom(G.cols, G.rows, 1);
    float* r = relief.GetFirstVoxelAddr();
    for (int y = 0; y < G.rows; ++y) {
        const float* g = G.ptr<float>(y);
        for (int x = 0; x < G.cols; ++x) r[static_cast<std::size_t>(y) * G.cols + x] = g[x];
    }
    return relief;
}

// The seeds themselves, background far from every seed and the outermost rows and columns as
// the background marker.
tesk::Image3d<unsigned short> WatershedMarkers(const tesk::Image3d<unsigned short>& seeds,
                                               float s) {
    tesk::Image3d<unsigned short> markers(seeds);
    tesk::Image3d<bool> bg, far;
    tesk::Threshold(markers, bg, 0, 0);
    tesk::ErosionO(bg, far, static_cast<int>(100.0f * s));
    for (std::size_t i = 0; i < markers.GetImageSize(); ++i)
        if (far.GetVoxel(i) || markers.OnBorder(i)) markers.SetVoxel(i, backgroundMarker);
    return markers;
}

// Removes from L1 every seed that overlaps a watershed piece of L2 whose roundness is below
// the threshold. One pass collects the seeds, one clears them: the same outcome as removing
// each overlapping seed as it is met, without a scan of the whole image per removed seed.
void RemoveNonRoundSeeds(Labeled& L1, const Labeled& L2, float roundnessThreshold) {
    std::vector<std::uint64_t> hist;
    tesk::IntensityHist(L2, hist);
    std::vector<char> failing(65536, 0);
    bool any = false;
    for (std::size_t l = 1; l < hist.size() && l < failing.size(); ++l) {
        if (hist[l] == 0) continue;
        const auto n = static_cast<unsigned short>(l);
        const double P = tesk::MC_Estimate(L2, n, tesk::McPerimeter);
        const double A = tesk::MC_Estimate(L2, n, tesk::McArea);
        const double c = (A * 4 * measurementPi) / (P * P);
        if (static_cast<double>(roundnessThreshold) > c) failing[l] = any = true;
    }
    if (!any) return;

    std::vector<char> doomed(65536, 0);
    for (std::size_t i = 0; i < L1.GetImageSize(); ++i)
        if (failing[L2.GetVoxel(i)] && L1.GetVoxel(i) != 0) doomed[L1.GetVoxel(i)] = 1;
    for (unsigned short& v : L1)
        if (doomed[v]) v = 0;
    for (std::size_t n = 1; n < doomed.size(); ++n)
        if (doomed[n]) L1.components.erase(static_cast<unsigned short>(n));
}

}  // namespace

tesk::Image3d<unsigned short> GrowSeedRegions(const tesk::Image3d<float>& image,
                                              const tesk::Image3d<unsigned short>& seeds,
                                              float s) {
    const tesk::Image3d<float> relief = SeedRelief(image, s);
    const tesk::Image3d<unsigned short> markers = WatershedMarkers(seeds, s);
    tesk::Image3d<unsigned short> W;
    tesk::WatershedBeucher(relief, markers, W, tesk::nb2D_8);
    for (unsigned short& w : W)
        if (w == backgroundMarker) w = 0;
    return W;
}

void FinalizeSeeds(const tesk::Image3d<float>& image, const cv::Mat& S,
                   tesk::Image3d<unsigned short>& labels, float s, float roundnessThreshold,
                   Progress* progress) {
    constexpr const char* kFunction = "FinalizeSeeds";
    checks::RequirePlanar(image, kFunction, "an image");
    checks::RequireMatOfSize(
        S, CV_32FC1,
        cv::Size(static_cast<int>(image.GetWidth()), static_cast<int>(image.GetHeight())),
        kFunction, "S", "the image");
    checks::RequireNumber(s, checks::Sign::AboveZero, kFunction, "size factor");
    checks::RequireNumber(roundnessThreshold, checks::Sign::Any, kFunction, "roundness threshold");
    MatToBinaryLabels(S, labels);
    Labeled L1;
    tesk::CreateForegroundRegionsFF(labels, L1, tesk::nb2D_8);
    labels = L1;
    if (!(roundnessThreshold > 0.0f)) return;

    if (progress) {
        // The finalizing step has just advanced the value; its image is the one before it.
        const int value = progress->GetValue();
        progress->Update(value, StageMessage((value - 1) / stageCount + 1, " finalization"));
    }

    const tesk::Image3d<unsigned short> W = GrowSeedRegions(image, labels, s);
    for (std::size_t i = 0; i < labels.GetImageSize(); ++i) labels.SetVoxel(i, W.GetVoxel(i));

    Labeled L2;
    tesk::CreateForegroundRegionsFF(labels, L2, tesk::nb2D_8);
    RemoveNonRoundSeeds(L1, L2, roundnessThreshold);

    Labeled L3;
    tesk::CreateForegroundRegionsFF(L1, L3, tesk::nb2D_8);
    labels = L3;
}

}  // namespace Velmora
