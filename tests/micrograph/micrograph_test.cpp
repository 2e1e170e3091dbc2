/*
 * Generates synthetic micrographs from fixed seeds and checks the image, the label image and the
 * list of vesicles against each other. Exact equality and recorded checksums pin the random
 * stream, while measured areas, centroids, gaps, roughness and background means tie the pixels to
 * the parameters that asked for them. Helpers reduce an image to a number or two, so that runs
 * differing in one parameter can be compared. The last tests send the data through files and
 * option words and expect it back.
 */
#include "micrograph/micrograph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <sstream>
#include <string>

#include "imagelib/tesk.h"
#include "support/test_support.h"

namespace Velmora {
namespace {

// Folds in the low byte and then the high byte of each pixel by value, so the result does not
// depend on the machine's byte order. The product wraps modulo 2^64. Changing either constant
// invalidates the recorded checksums below.
std::uint64_t Fnv1a(const tesk::Image3d<unsigned short>& image) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned short v : image) {
        h = (h ^ (v & 0xFF)) * 1099511628211ull;
        h = (h ^ (v >> 8)) * 1099511628211ull;
    }
    return h;
}

TEST(DeterministicRandomTest, UniformStaysInRangeAndNormalHasUnitMoments) {
    DeterministicRandom rng(42);
    double sum = 0.0, sumSq = 0.0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        const double u = rng.Uniform();
        // ASSERT rather than EXPECT, so that a broken range stops at the first bad draw instead of
        // reporting up to 200000 failures.
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        ASSERT_LT(rng.Below(7), 7u);
        const double z = rng.Normal();
        sum += z;
        sumSq += z * z;
    }
    // The standard error of the mean is 1 / sqrt(200000), about 0.0022, and that of the mean
    // square about 0.0032. Both limits lie more than four times as far out, and the seed is fixed.
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(sumSq / n, 1.0, 0.02);
}

TEST(DeterministicRandomTest, SequenceIsFixedBySeed) {
    // mt19937's 10000th output is fixed by the standard; our deviates only transform that stream.
    std::mt19937 reference(5489u);
    reference.discard(9999);
    EXPECT_EQ(reference(), 4123659995u);
    DeterministicRandom a(9), b(9);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.Normal(), b.Normal());
}

TEST(GenerateMicrographTest, SameSeedGivesSameMicrograph) {
    MicrographParameters p;
    p.width = 200, p.height = 150, p.seed = 11;
    const SyntheticMicrograph a = GenerateMicrograph(p), b = GenerateMicrograph(p);
    EXPECT_TRUE(ImagesEqual(a.image, b.image));
    EXPECT_TRUE(ImagesEqual(a.labels, b.labels));
    ASSERT_EQ(a.vesicles.size(), b.vesicles.size());
    for (std::size_t i = 0; i < a.vesicles.size(); ++i) {
        EXPECT_EQ(a.vesicles[i].centreX, b.vesicles[i].centreX);
        EXPECT_EQ(a.vesicles[i].diameterNm, b.vesicles[i].diameterNm);
    }
    p.seed = 12;
    EXPECT_FALSE(ImagesEqual(a.image, GenerateMicrograph(p).image));
}

TEST(GenerateMicrographTest, RecordedChecksumGuardsAgainstLibraryDependentRandomness) {
    MicrographParameters p;
    p.width = 160, p.height = 120, p.seed = 7, p.count = 4;
    const SyntheticMicrograph m = GenerateMicrograph(p);
    EXPECT_EQ(m.vesicles.size(), 4u);
    // The standard fixes the output of mt19937 but not that of the library's distributions, so
    // using one of those could change these sums between platforms. Even a new order of random
    // draws alters them; record them anew after an intended change.
    EXPECT_EQ(Fnv1a(m.image), 15694419748404084907ull);  // recorded
    EXPECT_EQ(Fnv1a(m.labels), 6973689355265544481ull);  // recorded
}

TEST(GenerateMicrographTest, ImageCarriesTheResolution) {
    MicrographParameters p;
    p.width = 64, p.height = 48, p.pixelsPerMicrometre = 1000.0f, p.count = 0;
    const SyntheticMicrograph m = GenerateMicrograph(p);
    EXPECT_EQ(m.image.GetSize(), (tesk::Vector3d<std::size_t>{64, 48, 1}));
    EXPECT_TRUE(m.image.GetResolution().defined);
    EXPECT_EQ(m.image.GetResolution().x, 1000.0f);
    EXPECT_EQ(m.image.GetResolution().y, 1000.0f);
    EXPECT_EQ(m.labels.GetResolution(), m.image.GetResolution());
    EXPECT_TRUE(m.vesicles.empty());
}

TEST(GenerateMicrographTest, RejectsBadParameters) {
    // Starts from default parameters and changes just what the case needs, so a throw can be put
    // down to that change. This relies on the defaults being valid.
    const auto bad = [](auto change) {
        MicrographParameters p;
        change(p);
        return p;
    };
    EXPECT_THROW(GenerateMicrograph(bad([](auto& p) { p.width = 0; })), std::invalid_argument);
    EXPECT_THROW(GenerateMicrograph(bad([](auto& p) { p.pixelsPerMicrometre = 0.0f; })),
                 std::invalid_argument);
    EXPECT_THROW(GenerateMicrograph(bad([](auto& p) { p.noiseLevel = -1.0; })),
                 std::invalid_argument);
    EXPECT_THROW(GenerateMicrograph(bad([](auto& p) {
                     p.minDiameterNm = 120.0;
                     p.maxDiameterNm = 80.0;
                 })),
                 std::invalid_argument);
}

struct TruthCase {
    const char* name;
    std::size_t width, height;
    float resolution;
    double density;
    double clusters;
    double noise;
    std::uint32_t seed;
    // Last and with a default, so rows may leave it out; the rows below fill the struct by
    // position.
    MicrographStyle style = MicrographStyle::even;
};

class GroundTruthTest : public ::testing::TestWithParam<TruthCase> {
  protected:
    MicrographParameters Parameters() const {
        const TruthCase& c = GetParam();
        MicrographParameters p;
        p.width = c.width, p.height = c.height, p.pixelsPerMicrometre = c.resolution;
        p.densityPerUm2 = c.density, p.clusterFraction = c.clusters, p.noiseLevel = c.noise;
        p.seed = c.seed, p.style = c.style;
        return p;
    }
};

// Per label: pixel count and centroid.
struct Region {
    std::uint64_t area = 0;
    double sumX = 0.0, sumY = 0.0;
};

TEST_P(GroundTruthTest, LabelImageMatchesTheVesicleList) {
    const MicrographParameters p = Parameters();
    const SyntheticMicrograph m = GenerateMicrograph(p);
    ASSERT_FALSE(m.vesicles.empty());
    const double pxPerNm = p.pixelsPerMicrometre / 1000.0;

    std::map<unsigned short, Region> regions;
    const std::size_t w = m.labels.GetWidth(), h = m.labels.GetHeight();
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            if (unsigned short l = m.labels.GetVoxel(x, y, 0)) {
                EXPECT_FALSE(x == 0 || y == 0 || x + 1 == w || y + 1 == h) << "label on the frame";
                Region& r = regions[l];
                ++r.area, r.sumX += x, r.sumY += y;
            }
    ASSERT_EQ(regions.size(), m.vesicles.size());
    for (std::size_t i = 0; i < m.vesicles.size(); ++i) {
        const GroundTruthVesicle& v = m.vesicles[i];
        SCOPED_TRACE("vesicle " + std::to_string(v.label));
        EXPECT_EQ(v.label, i + 1);
        // Must come before regions[v.label], which would insert an empty region and make the
        // centroid 0 / 0.
        ASSERT_TRUE(regions.count(v.label));
        const Region& r = regions[v.label];
        EXPECT_EQ(m.labels.GetVoxel(std::lround(v.centreX), std::lround(v.centreY), 0), v.label);
        EXPECT_NEAR(r.sumX / r.area, v.centreX, 0.5);
        EXPECT_NEAR(r.sumY / r.area, v.centreY, 0.5);
        // Diameter of the circle with the same area, from area = pi * d^2 / 4. At 672 px/um, 80 nm
        // is 53.8 px, or about 2270 pixels of area; the two diameters may differ by one pixel.
        const double diameterFromAreaPx = std::sqrt(4.0 * r.area / std::numbers::pi);
        EXPECT_NEAR(diameterFromAreaPx, v.diameterNm * pxPerNm, 1.0);
        EXPECT_GE(v.diameterNm, p.minDiameterNm);
        EXPECT_LE(v.diameterNm, p.maxDiameterNm);
        // The longer axis may be at most 1 / 0.82, about 1.22 times, the shorter; 1e-9 allows for
        // rounding.
        EXPECT_LE(std::max(v.semiAxisA, v.semiAxisB) / std::min(v.semiAxisA, v.semiAxisB),
                  1.0 / 0.82 + 1e-9);
    }
}

TEST_P(GroundTruthTest, VesiclesAreDarkInsideAndBrightAtTheRim) {
    const MicrographParameters p = Parameters();
    const SyntheticMicrograph m = GenerateMicrograph(p);
    // Interior: the inner 60 % of each vesicle; rim: pixels within one pixel of the outline.
    std::map<unsigned short, Region> interior, rim;
    std::map<unsigned short, double> interiorSum, rimSum;
    for (const GroundTruthVesicle& v : m.vesicles) {
        // The angle turns image offsets into the ellipse's own axes, and req is the radius of the
        // circle with the same area.
        const double c = std::cos(v.angle), s = std::sin(v.angle),
                     req = std::sqrt(v.semiAxisA * v.semiAxisB);
        const long r = static_cast<long>(std::max(v.semiAxisA, v.semiAxisB)) + 2;
        for (long y = std::lround(v.centreY) - r; y <= std::lround(v.centreY) + r; ++y)
            for (long x = std::lround(v.centreX) - r; x <= std::lround(v.centreX) + r; ++x) {
                const double dx = x - v.centreX, dy = y - v.centreY;
                const double u = dx * c + dy * s, t = -dx * s + dy * c;
                // rho is 0 at the centre and 1 on the outline, whatever the direction.
                const double rho = std::hypot(u / v.semiAxisA, t / v.semiAxisB);
                const double value = m.image.GetVoxel(x, y, 0);
                if (rho < 0.6) ++interior[v.label].area, interiorSum[v.label] += value;
                // Multiplying by req turns the relative distance from the outline into approximate
                // pixels: with both semi-axes 20, rho from 0.95 to 1.05 counts as rim.
                if (std::abs(rho - 1.0) * req <= 1.0) ++rim[v.label].area, rimSum[v.label] += value;
            }
        SCOPED_TRACE("vesicle " + std::to_string(v.label));
        // Stops before a division by zero; operator[] yields an area of 0 for a label that
        // collected no pixels.
        ASSERT_GT(interior[v.label].area, 0u);
        ASSERT_GT(rim[v.label].area, 0u);
        EXPECT_LT(interiorSum[v.label] / interior[v.label].area,
                  rimSum[v.label] / rim[v.label].area);
    }
}

// Density times area gives the expected number: coarse_336 covers 0.762 x 0.762 um, so 25 per um2
// means about 14.5 vesicles. uneven_stain_1600 is just 0.25 um wide, so even 100 per um2 means
// about 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroundTruthTest,
    ::testing::Values(TruthCase{"coarse_336", 256, 256, 336.0f, 25.0, 0.3, 1.0, 3},
                      TruthCase{"reference_672", 320, 240, 672.0f, 30.0, 0.3, 1.0, 4},
                      TruthCase{"fine_1344", 400, 400, 1344.0f, 25.0, 0.3, 1.0, 5},
                      TruthCase{"dense_clusters", 320, 320, 672.0f, 60.0, 0.8, 1.0, 6},
                      TruthCase{"noisy", 256, 256, 500.0f, 30.0, 0.3, 2.0, 7},
                      TruthCase{"noise_free", 256, 256, 672.0f, 30.0, 0.0, 0.0, 8},
                      TruthCase{"uneven_stain_1600", 400, 400, 1600.0f, 100.0, 0.3, 1.0, 9,
                                MicrographStyle::uneven}),
    [](const auto& info) { return std::string(info.param.name); });

// The smallest gap, in pixels along x or y (Chebyshev), between pixels of two different labels.
int SmallestGapBetweenLabels(const tesk::Image3d<unsigned short>& labels, int limit) {
    const long w = static_cast<long>(labels.GetWidth()), h = static_cast<long>(labels.GetHeight());
    // limit + 1 stands for no other label within the search window, so callers must compare the
    // result with limit.
    int best = limit + 1;
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const unsigned short l = labels.GetVoxel(x, y, 0);
            if (l == 0) continue;
            for (long dy = -limit; dy <= limit; ++dy)
                for (long dx = -limit; dx <= limit; ++dx) {
                    const long u = x + dx, v = y + dy;
                    if (u < 0 || v < 0 || u >= w || v >= h) continue;
                    const unsigned short o = labels.GetVoxel(u, v, 0);
                    // Neighbouring pixels count as 1, also diagonally, and one background pixel
                    // between two labels gives 2.
                    if (o != 0 && o != l)
                        best = std::min<int>(best, std::max(std::abs(dx), std::abs(dy)));
                }
        }
    return best;
}

TEST(GenerateMicrographTest, ClustersTouchAndIsolatedVesiclesKeepTheirDistance) {
    MicrographParameters p;
    p.width = 320, p.height = 320, p.densityPerUm2 = 40.0, p.seed = 21;
    p.clusterFraction = 0.7;
    // At most 2 means that some pair of labels is separated by one background pixel or less. The
    // second check expects 4, the value for nothing found within 3 pixels.
    EXPECT_LE(SmallestGapBetweenLabels(GenerateMicrograph(p).labels, 3), 2);
    p.clusterFraction = 0.0;
    EXPECT_GT(SmallestGapBetweenLabels(GenerateMicrograph(p).labels, 3), 3);
}

TEST(GenerateMicrographTest, CountAndDensityGiveTheNumberOfVesicles) {
    MicrographParameters p;
    p.width = 400, p.height = 300, p.count = 7;
    EXPECT_EQ(GenerateMicrograph(p).vesicles.size(), 7u);
    p.count = -1;
    p.densityPerUm2 = 20.0;  // 0.595 x 0.446 um at 672 px/um: 5.3 vesicles
    EXPECT_EQ(GenerateMicrograph(p).vesicles.size(), 5u);
}

// Mean absolute second difference along rows: grows with pixel noise, blind to smooth shading.
double Roughness(const tesk::Image3d<unsigned short>& image) {
    // A steady ramp such as 10, 20, 30 adds 0, a spike such as 10, 30, 10 adds 40. The divisor
    // needs a width of at least 3, since width - 2 is unsigned and would otherwise be zero or
    // wrap.
    double sum = 0.0;
    for (std::size_t y = 0; y < image.GetHeight(); ++y)
        for (std::size_t x = 1; x + 1 < image.GetWidth(); ++x)
            sum += std::abs(double(image.GetVoxel(x + 1, y, 0)) - 2.0 * image.GetVoxel(x, y, 0) +
                            image.GetVoxel(x - 1, y, 0));
    return sum / (image.GetHeight() * (image.GetWidth() - 2));
}

TEST(GenerateMicrographTest, NoiseLevelControlsPixelNoise) {
    MicrographParameters p;
    p.width = p.height = 160, p.count = 0;
    p.noiseLevel = 0.0;
    const double clean = Roughness(GenerateMicrograph(p).image);
    p.noiseLevel = 1.0;
    const double typical = Roughness(GenerateMicrograph(p).image);
    p.noiseLevel = 2.0;
    const double poor = Roughness(GenerateMicrograph(p).image);
    EXPECT_LT(clean, 20.0);  // only the smooth background
    EXPECT_GT(typical, 10.0 * clean);
    EXPECT_GT(poor, 1.7 * typical);
}

// Mean and spread of the background (label 0) over blocks of `block` x `block` pixels: the
// spread of the block means shows how uneven the background is.
struct BackgroundBlocks {
    double mean = 0.0, spread = 0.0;
};

BackgroundBlocks Background(const SyntheticMicrograph& m, std::size_t block) {
    std::vector<double> means;
    for (std::size_t by = 0; by + block <= m.image.GetHeight(); by += block)
        for (std::size_t bx = 0; bx + block <= m.image.GetWidth(); bx += block) {
            double sum = 0.0, n = 0.0;
            for (std::size_t y = by; y < by + block; ++y)
                for (std::size_t x = bx; x < bx + block; ++x)
                    if (m.labels.GetVoxel(x, y, 0) == 0) sum += m.image.GetVoxel(x, y, 0), ++n;
            // Blocks at least half covered by vesicles are left out, since a mean over few pixels
            // is noisy and would inflate the spread.
            if (n > 0.5 * block * block) means.push_back(sum / n);
        }
    BackgroundBlocks b;
    // Needs its own loop, because the spread is measured from the finished mean. Block means 10
    // and 14 give mean 12 and spread 2. With no usable block both loops do nothing and the result
    // stays zero.
    for (double v : means) b.mean += v / means.size();
    for (double v : means) b.spread += (v - b.mean) * (v - b.mean) / means.size();
    b.spread = std::sqrt(b.spread);
    return b;
}

TEST(GenerateMicrographTest, UnevenStainKeepsTheVesiclesAndDarkensTheBackgroundInPatches) {
    MicrographParameters p;
    p.width = p.height = 400, p.pixelsPerMicrometre = 1600.0f, p.densityPerUm2 = 100.0;
    p.seed = 21;
    const SyntheticMicrograph even = GenerateMicrograph(p);
    p.style = MicrographStyle::uneven;
    const SyntheticMicrograph uneven = GenerateMicrograph(p);
    // Changing the style must not disturb the random draws that place the vesicles; otherwise the
    // two backgrounds would be measured around different shapes.
    EXPECT_TRUE(ImagesEqual(even.labels, uneven.labels));  // the same vesicles
    ASSERT_EQ(even.vesicles.size(), uneven.vesicles.size());
    EXPECT_FALSE(ImagesEqual(even.image, uneven.image));
    const BackgroundBlocks e = Background(even, 40), u = Background(uneven, 40);
    EXPECT_LT(u.mean, e.mean - 0.08 * 28000.0);  // thicker stain
    EXPECT_GT(u.spread, 1.5 * e.spread);         // in patches
}

class GroundTruthFilesTest : public TempDirTest {};

TEST_F(GroundTruthFilesTest, PathsSitBesideTheImage) {
    EXPECT_EQ(GroundTruthTextPath("/d/v1.2/cell.tif"), "/d/v1.2/cell.truth.txt");
    EXPECT_EQ(GroundTruthLabelPath("/d/v1.2/cell.tif"), "/d/v1.2/cell.truth.tiff");
    // No extension here: the dot in the directory v1.2 must not be taken for the start of one.
    EXPECT_EQ(GroundTruthTextPath("/d/v1.2/cell"), "/d/v1.2/cell.truth.txt");
    EXPECT_EQ(GroundTruthLabelPath("cell.tif"), "cell.truth.tiff");
}

TEST_F(GroundTruthFilesTest, SavedFilesReadBackUnchanged) {
    MicrographParameters p;
    p.width = 180, p.height = 140, p.pixelsPerMicrometre = 900.0f, p.seed = 3;
    const SyntheticMicrograph m = GenerateMicrograph(p);
    ASSERT_FALSE(m.vesicles.empty());
    const std::string path = File("synthetic.tif");
    SaveMicrograph(m, p, path);

    EXPECT_EQ(tesk::ReadImageType(path), tesk::ImageType::Gray16);
    tesk::Image3d<unsigned short> image, labels;
    image.ReadImage(path);
    labels.ReadImage(GroundTruthLabelPath(path));
    EXPECT_TRUE(ImagesEqual(image, m.image));
    EXPECT_TRUE(ImagesEqual(labels, m.labels));
    EXPECT_TRUE(image.GetResolution().defined);
    EXPECT_FLOAT_EQ(image.GetResolution().x, 900.0f);

    const std::vector<GroundTruthVesicle> truth = ReadGroundTruth(GroundTruthTextPath(path));
    ASSERT_EQ(truth.size(), m.vesicles.size());
    for (std::size_t i = 0; i < truth.size(); ++i) {
        EXPECT_EQ(truth[i].label, m.vesicles[i].label);
        // 0.0005 is half a unit in the third decimal, so the text must keep at least three
        // decimals.
        EXPECT_NEAR(truth[i].centreX, m.vesicles[i].centreX, 0.0005);
        EXPECT_NEAR(truth[i].centreY, m.vesicles[i].centreY, 0.0005);
        EXPECT_NEAR(truth[i].diameterNm, m.vesicles[i].diameterNm, 0.0005);
    }
}

}  // namespace
}  // namespace Velmora

namespace Velmora {
namespace {

TEST(MicrographOptionsTest, WrittenOptionsGiveBackTheParameters) {
    MicrographParameters p;
    p.width = 300, p.height = 200, p.pixelsPerMicrometre = 1234.5f, p.densityPerUm2 = 17.25;
    p.noiseLevel = 0.3, p.clusterFraction = 0.45, p.minDiameterNm = 40.0;
    // The seed is above 2147483647, so reading it as a signed 32-bit number would fail or change
    // it.
    p.maxDiameterNm = 150.0, p.seed = 4000000000u, p.style = MicrographStyle::uneven;
    MicrographParameters q;
    std::istringstream words(MicrographOptions(p));
    for (std::string w; words >> w;) EXPECT_TRUE(ApplyMicrographOption(w, q)) << w;
    EXPECT_EQ(MicrographOptions(q), MicrographOptions(p));
    EXPECT_EQ(q.pixelsPerMicrometre, p.pixelsPerMicrometre);
    EXPECT_EQ(q.densityPerUm2, p.densityPerUm2);
    EXPECT_EQ(q.seed, p.seed);
    EXPECT_EQ(q.style, p.style);
    // A parameter missing from the option text would leave both strings equal; comparing the
    // images catches it if it affects the picture.
    EXPECT_TRUE(ImagesEqual(GenerateMicrograph(q).image, GenerateMicrograph(p).image));
}

TEST(MicrographOptionsTest, UnknownOptionsAndBadValues) {
    MicrographParameters p;
    // False means that the word is not a known option and is left to the caller; a known option
    // with a bad value throws instead.
    EXPECT_FALSE(ApplyMicrographOption("--colour=red", p));
    EXPECT_FALSE(ApplyMicrographOption("out.tif", p));
    EXPECT_TRUE(ApplyMicrographOption("--size=64", p));
    EXPECT_EQ(p.width, 64u);
    EXPECT_EQ(p.height, 64u);
    // 10x and the seed 1.5 begin with a valid number, so a parser that stops at the first odd
    // character would accept them. A count of -3 is refused although the field itself takes -1.
    for (const char* bad : {"--size=0x10", "--size=10x", "--resolution=-1", "--noise=lots",
                            "--clusters=1.5", "--count=-3", "--seed=1.5", "--style=blotchy"})
        EXPECT_THROW(ApplyMicrographOption(bad, p), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace Velmora
