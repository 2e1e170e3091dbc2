// The generated scenes of the detection quality benchmarks (bench_detection_quality and the
// synthetic set of bench_detection_quality_sets): one definition, so both measure the same
// images.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "imagelib/image3d.h"
#include "micrograph/micrograph.h"

namespace Velmora::bench {

struct QualityScene {
    const char* name;
    std::size_t size;
    float resolution;
    double density, noise, clusters;
};

inline constexpr QualityScene kQualityScenes[] = {
    {"336 px/um", 512, 336.0f, 25.0, 1.0, 0.3},
    {"672 px/um", 768, 672.0f, 25.0, 1.0, 0.3},
    {"1008 px/um", 1024, 1008.0f, 25.0, 1.0, 0.3},
    {"1344 px/um", 1024, 1344.0f, 25.0, 1.0, 0.3},
    {"672 low noise", 768, 672.0f, 25.0, 0.5, 0.3},
    {"672 high noise", 768, 672.0f, 25.0, 2.0, 0.3},
    {"672 dense clusters", 768, 672.0f, 60.0, 1.0, 0.7},
    {"500 sparse isolated", 768, 500.0f, 10.0, 1.0, 0.0},
};

// The micrograph of scene `index` for its k-th seed (k from 1): seeds never repeat across
// scenes.
inline SyntheticMicrograph GenerateQualityScene(std::size_t index, std::uint32_t k) {
    const QualityScene& q = kQualityScenes[index];
    MicrographParameters p;
    p.width = p.height = q.size;
    p.pixelsPerMicrometre = q.resolution;
    p.densityPerUm2 = q.density;
    p.noiseLevel = q.noise;
    p.clusterFraction = q.clusters;
    p.seed = 1000 * static_cast<std::uint32_t>(index) + k;
    return GenerateMicrograph(p);
}

// The index of the scene called `name`, or the number of scenes.
inline std::size_t QualitySceneIndex(std::string_view name) {
    const auto* end = std::end(kQualityScenes);
    return static_cast<std::size_t>(
        std::find_if(std::begin(kQualityScenes), end, [&](const QualityScene& q) { return q.name == name; }) -
        std::begin(kQualityScenes));
}

// The input as loading gives it: the 16-bit values as float, size and metadata kept.
inline tesk::Image3d<float> AsLoadedImage(const tesk::Image3d<unsigned short>& image) {
    tesk::Image3d<float> out;
    out.CopyMetadata(image);
    out.MakeRoom(image.GetWidth(), image.GetHeight(), 1);
    std::transform(image.begin(), image.end(), out.begin(),
                   [](unsigned short v) { return static_cast<float>(v); });
    return out;
}

}  // namespace Velmora::bench
