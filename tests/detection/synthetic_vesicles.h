// A small synthetic micrograph for the detection tests and benchmarks: round vesicles with a
// dark interior and a bright membrane rim, well apart from each other and from the border, on
// a smooth uneven background with a little Gaussian noise. Header-only so that the benchmark
// can use it without linking the test support library.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "imagelib/image3d.h"

namespace Velmora::synthetic {

struct Vesicle {
    double centreX = 0.0, centreY = 0.0;  // pixels
    double radius = 0.0;                  // pixels, to the middle of the rim
};

struct VesicleScene {
    tesk::Image3d<float> image;  // grey values around 0.5, resolution defined
    std::vector<Vesicle> vesicles;
};

struct VesicleSceneParameters {
    std::size_t width = 384, height = 384;
    float pixelsPerMicrometre = 672.0f;
    int count = 6;  // fewer are placed when the image has no room
    double minDiameterNm = 60.0, maxDiameterNm = 150.0;
    double noiseSigma = 0.01;
    std::uint32_t seed = 1;
};

namespace detail {

// Uniform deviates from the raw mt19937 output, whose sequence the standard fixes (unlike that
// of its distributions): the same scene with every standard library.
class Random {
  public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    double Uniform() {
        const std::uint64_t hi = engine_() >> 5, lo = engine_() >> 6;
        return (static_cast<double>(hi) * 67108864.0 + static_cast<double>(lo)) /
               9007199254740992.0;
    }
    double Uniform(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
    double Normal() {
        const double u = 1.0 - Uniform(), v = Uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }

  private:
    std::mt19937 engine_;
};

inline double Smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

}  // namespace detail

inline VesicleScene MakeVesicleScene(const VesicleSceneParameters& p) {
    detail::Random random(p.seed);
    const double pixelsPerNm = p.pixelsPerMicrometre / 1000.0;
    const double minRadius = 0.5 * p.minDiameterNm * pixelsPerNm;
    const double maxRadius = 0.5 * p.maxDiameterNm * pixelsPerNm;
    const double gap = 18.0 * pixelsPerNm;  // 12 pixels at 672 px/um
    const double W = static_cast<double>(p.width), H = static_cast<double>(p.height);

    VesicleScene scene;
    for (int attempt = 0;
         attempt < 200 * p.count && static_cast<int>(scene.vesicles.size()) < p.count; ++attempt) {
        const double r = random.Uniform(minRadius, maxRadius);
        const double margin = r + gap;
        if (2.0 * margin >= W || 2.0 * margin >= H) continue;
        const Vesicle v{random.Uniform(margin, W - margin), random.Uniform(margin, H - margin), r};
        bool free = true;
        for (const Vesicle& o : scene.vesicles)
            free = free && std::hypot(v.centreX - o.centreX, v.centreY - o.centreY) >
                               v.radius + o.radius + 2.0 * gap;
        if (free) scene.vesicles.push_back(v);
    }

    const double rimSigma = 3.7 * pixelsPerNm;  // a membrane about 9 nm wide
    tesk::Image3d<float>& img = scene.image;
    img.MakeRoom(p.width, p.height, 1);
    img.SetResolution({p.pixelsPerMicrometre, p.pixelsPerMicrometre, 1.0f, true});
    // Each vesicle only within its own reach: the per-pixel work stays small with hundreds.
    std::vector<double> grey(p.width * p.height, 0.0);
    for (const Vesicle& v : scene.vesicles) {
        const double reach = v.radius + 6.0 * rimSigma;
        const auto lo = [](double c) { return static_cast<std::size_t>(std::max(0.0, c)); };
        const std::size_t x0 = lo(v.centreX - reach), y0 = lo(v.centreY - reach);
        const std::size_t x1 = std::min(p.width, lo(v.centreX + reach) + 1);
        const std::size_t y1 = std::min(p.height, lo(v.centreY + reach) + 1);
        for (std::size_t y = y0; y < y1; ++y) {
            for (std::size_t x = x0; x < x1; ++x) {
                const double dx = x - v.centreX, dy = y - v.centreY;
                const double d = std::sqrt(dx * dx + dy * dy);
                if (d > reach) continue;
                const double rim =
                    std::exp(-0.5 * (d - v.radius) * (d - v.radius) / (rimSigma * rimSigma));
                const double inside =
                    1.0 - detail::Smoothstep(v.radius - 3.0 * rimSigma, v.radius - rimSigma, d);
                grey[y * p.width + x] += 0.25 * rim - 0.15 * inside;
            }
        }
    }
    for (std::size_t y = 0; y < p.height; ++y) {
        for (std::size_t x = 0; x < p.width; ++x) {
            const double fx = x / W, fy = y / H;
            const double background =
                0.5 + 0.04 * std::sin(3.0 * fx + 1.0) * std::cos(2.0 * fy - 0.5);
            const double g = background + grey[y * p.width + x] + p.noiseSigma * random.Normal();
            img.SetVoxel(x, y, 0, static_cast<float>(g));
        }
    }
    return scene;
}

}  // namespace Velmora::synthetic
