#include "candidates/level_analysis.h"

#include <algorithm>

namespace Velmora {

namespace {

// The area bounds of a basin: floor(s * areaFactor * 100) and floor(s * areaFactor * 50000)
// pixels, the product formed first in single precision.
int MinimumArea(float sizeScale, float areaFactor) {
    return static_cast<int>(sizeScale * areaFactor * 100.0f);
}
int MaximumArea(float sizeScale, float areaFactor) {
    return static_cast<int>(sizeScale * areaFactor * 50000.0f);
}

}  // namespace

LevelAnalyser::LevelAnalyser(cv::Mat& levelMask, cv::Mat& marks, float sizeScale, float areaFactor)
    : cols_(levelMask.cols),
      minArea_(MinimumArea(sizeScale, areaFactor)),
      regions_(levelMask.ptr<float>(), levelMask.rows, levelMask.cols,
               MaximumArea(sizeScale, areaFactor)),
      basins_(levelMask, marks, sizeScale),
      seeds_(levelMask.ptr<float>(), levelMask.rows, levelMask.cols) {}

void LevelAnalyser::AnalyseAll() { AnalyseRegions(regions_.LabelAll()); }

void LevelAnalyser::AnalyseChangedRegions() { AnalyseRegions(regions_.ChangedRegions()); }

void LevelAnalyser::Close(int i) {
    CloseInMask(i);
    if (!regions_.Labelled()) return;
    single_.assign(1, i);
    Closed(single_);
}

void LevelAnalyser::Closed(const std::vector<int>& pixels) {
    regions_.Closed(pixels);
    for (int p : pixels) seeds_.BecameClosed(p);
}

void LevelAnalyser::AnalyseRegions(const std::vector<OpenRegion>& regions) {
    // Raster order of the first pixels: a region closed before a basin is analysed can become
    // part of its rim, one closed after cannot.
    order_.assign(regions.begin(), regions.end());
    std::sort(order_.begin(), order_.end(),
              [](const OpenRegion& a, const OpenRegion& b) { return a.seed < b.seed; });
    const std::vector<int>& pixels = regions_.Pixels();
    for (const OpenRegion& r : order_) {
        const bool small = r.area < minArea_;
        const float value = small ? levelClosed : levelBasin;
        for (std::size_t k = r.begin; k < r.end; ++k) basins_.Set(pixels[k], value);
        regions_.Retire(r.id);
        if (small) {
            for (std::size_t k = r.begin; k < r.end; ++k) seeds_.BecameClosed(pixels[k]);
        } else {
            AnalyseBasin(Basin{r.area, cv::Point(r.seed % cols_, r.seed / cols_)});
        }
    }
}

void LevelAnalyser::AnalyseBasin(const Basin& basin) {
    for (int p : basins_.Analyse(basin)) seeds_.BecameClosed(p);
}

}  // namespace Velmora
