// Synthetic negative-stain TEM micrographs of exosomes with ground truth, for samples, tests and
// the detection quality benchmark. Vesicles are cup-shaped (darker interior, brighter membrane
// rim, a darker stain halo, slight ellipticity), some touch in clusters; the background is
// uneven; the image carries film grain, shot noise and a point-spread blur.
//
// Coordinates: pixel (x, y) covers [x - 0.5, x + 0.5) x [y - 0.5, y + 0.5); centres are in these
// pixel coordinates. Every random number comes from std::mt19937 through the explicit
// distributions below, so a seed gives the same image with every standard library.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "imagelib/image3d.h"

namespace Velmora {

// Uniform and normal deviates from the raw output of std::mt19937 (whose sequence the standard
// fixes, unlike that of its distributions).
class DeterministicRandom {
  public:
    explicit DeterministicRandom(std::uint32_t seed);
    // Uniform in [0, 1), 53 random bits.
    double Uniform();
    // Uniform in [lo, hi).
    double Uniform(double lo, double hi);
    // Uniform integer in [0, n); n > 0.
    std::uint32_t Below(std::uint32_t n);
    // Standard normal by the Box-Muller transform.
    double Normal();

  private:
    std::mt19937 engine_;
    bool hasSpare_ = false;
    double spare_ = 0.0;
};

// How the stain lies: `even`, a thin even layer (bright background, the default); `uneven`, a
// thicker stain that pools in patches and grains and gathers around the vesicles, whose cups
// are deeper, as on many real negative-stain grids.
enum class MicrographStyle { even, uneven };

struct MicrographParameters {
    std::size_t width = 512, height = 512;
    float pixelsPerMicrometre = 672.0f;
    // Vesicles per square micrometre; used when `count` is negative.
    double densityPerUm2 = 25.0;
    int count = -1;
    // 0 gives a noise-free image; 1 is a typical micrograph; 2 a poor one.
    double noiseLevel = 1.0;
    double minDiameterNm = 30.0, maxDiameterNm = 200.0;
    // Probability that a vesicle is placed touching one already placed.
    double clusterFraction = 0.3;
    std::uint32_t seed = 1;
    MicrographStyle style = MicrographStyle::even;
};

// One vesicle of the ground truth: `label` is its value in the label image; the diameter is the
// equivalent diameter (that of the disc of the same area) of its elliptical outline.
struct GroundTruthVesicle {
    unsigned short label = 0;
    double centreX = 0.0, centreY = 0.0;  // pixels
    double diameterNm = 0.0;
    double semiAxisA = 0.0, semiAxisB = 0.0;  // pixels
    double angle = 0.0;                       // radians, direction of the A axis
};

struct SyntheticMicrograph {
    tesk::Image3d<unsigned short> image;   // 16-bit grey, resolution defined
    tesk::Image3d<unsigned short> labels;  // vesicle k carries label k, background 0
    std::vector<GroundTruthVesicle> vesicles;
};

// Throws std::invalid_argument for an empty size, a non-positive resolution, a negative density
// or noise, or a diameter range outside (0, inf) with min > max. Fewer vesicles than asked are
// placed when the image has no room for them.
SyntheticMicrograph GenerateMicrograph(const MicrographParameters& p);

// make-micrograph's options that give `p`, e.g. "--size=512x512 --resolution=672 ... --seed=1".
std::string MicrographOptions(const MicrographParameters& p);
// Applies one make-micrograph option ("--name=value") to `p`; false for an unknown option.
// Throws std::invalid_argument for a bad value. Numbers are read in the "C" convention.
bool ApplyMicrographOption(std::string_view arg, MicrographParameters& p);

// Files written beside an image path "dir/name.ext": "dir/name.truth.txt" and
// "dir/name.truth.tiff" (".tiff", so that "*.tif" selections pick only the micrographs).
std::string GroundTruthTextPath(const std::string& imagePath);
std::string GroundTruthLabelPath(const std::string& imagePath);

// Text format: '#' comment lines, then one line per vesicle "label<TAB>x<TAB>y<TAB>diameter_nm"
// with the centre in pixels. Throws std::runtime_error when the file cannot be written or read.
void WriteGroundTruth(const std::string& path, const std::vector<GroundTruthVesicle>& vesicles,
                      const MicrographParameters& p);
std::vector<GroundTruthVesicle> ReadGroundTruth(const std::string& path);

// Writes the image to `imagePath` and both ground truth files beside it (tesk::LibException on
// TIFF failures).
void SaveMicrograph(const SyntheticMicrograph& m, const MicrographParameters& p,
                    const std::string& imagePath);

}  // namespace Velmora
