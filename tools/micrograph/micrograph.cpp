/*
 * Generates the micrograph in two phases that share one list of ellipses. Placement draws random
 * ellipses and accepts those that fit, using the label image itself as the occupancy map; painting
 * then adds background, stain, vesicles, blur and noise to a double-precision plane that is
 * converted to 16 bits last. The order of random draws is part of the result: adding, removing or
 * reordering a draw changes the image a seed gives. The rest converts parameters to and from
 * option text and writes or reads the ground truth, with number formatting kept independent of the
 * global locale.
 */
#include "micrograph/micrograph.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <locale>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "imagelib/tesk.h"

namespace Velmora {

DeterministicRandom::DeterministicRandom(std::uint32_t seed) : engine_(seed) {}

double DeterministicRandom::Uniform() {
    // 27 + 26 bits, as in the reference generator's genrand_res53.
    const std::uint32_t a = engine_() >> 5, b = engine_() >> 6;
    // The two factors are 2^26 and 2^-53: a supplies the upper 27 bits and b the lower 26, so the
    // largest result is 1 - 2^-53 and 1 is not reached. a must be drawn before b to keep the
    // sequence.
    return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}

double DeterministicRandom::Uniform(double lo, double hi) { return lo + (hi - lo) * Uniform(); }

std::uint32_t DeterministicRandom::Below(std::uint32_t n) {
    // Scales and truncates, so n = 10 and a deviate of 0.57 give 5. The min caps the result at n -
    // 1, a valid index; n = 0 would wrap around there.
    return std::min(n - 1, static_cast<std::uint32_t>(Uniform() * n));
}

// Each transform yields two deviates; the sine one is kept for the next call. A pending spare
// survives calls to Uniform in between, so the results depend on the whole sequence of calls on
// the object.
double DeterministicRandom::Normal() {
    if (hasSpare_) {
        hasSpare_ = false;
        return spare_;
    }
    double u1;
    // Zero is redrawn because log(0) would make r infinite.
    do u1 = Uniform();
    while (u1 <= 0.0);
    const double u2 = Uniform();
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double t = 2.0 * std::numbers::pi * u2;
    spare_ = r * std::sin(t);
    hasSpare_ = true;
    return r * std::cos(t);
}

namespace {

// A double-precision image plane; all the arithmetic is ours (no SIMD-dispatched library
// filters), so the result does not depend on the CPU the generator runs on.
struct Plane {
    std::size_t w = 0, h = 0;
    // Row by row: pixel (x, y) is at x + w * y.
    std::vector<double> v;
    Plane(std::size_t w_, std::size_t h_, double fill = 0.0) : w(w_), h(h_), v(w_ * h_, fill) {}
    double& at(std::size_t x, std::size_t y) { return v[x + w * y]; }
};

std::vector<double> GaussianKernel(double sigma) {
    // The tails are cut at 3.5 sigma, so sigma = 0.7 gives radius 3 and 7 weights. The division by
    // the sum below makes them add up to 1, so blurring leaves a constant plane at its level.
    const int radius = std::max(1, static_cast<int>(std::ceil(3.5 * sigma)));
    std::vector<double> k(2 * radius + 1);
    double sum = 0.0;
    for (int i = -radius; i <= radius; ++i)
        sum += k[i + radius] = std::exp(-0.5 * i * i / (sigma * sigma));
    for (double& x : k) x /= sum;
    return k;
}

// Separable Gaussian blur with replicated borders; sigma in pixels.
void Blur(Plane& p, double sigma) {
    // At this limit a neighbour's weight is only about 0.0003 of the centre's. Returning here also
    // keeps sigma = 0 out of the kernel's division.
    if (sigma < 0.25) return;
    const std::vector<double> k = GaussianKernel(sigma);
    const long r = static_cast<long>(k.size() / 2);
    // Signed, because x + i and y + i go below zero at the borders before they are clamped.
    const long w = static_cast<long>(p.w), h = static_cast<long>(p.h);
    // Holds one finished row or column, since writing results straight into the plane would feed
    // blurred values to the neighbours still to be computed.
    std::vector<double> line;
    line.resize(std::max(w, h));
    for (long y = 0; y < h; ++y) {
        for (long x = 0; x < w; ++x) {
            double s = 0.0;
            for (long i = -r; i <= r; ++i)
                s += k[i + r] * p.v[std::clamp(x + i, 0L, w - 1) + w * y];
            line[x] = s;
        }
        std::copy(line.begin(), line.begin() + w, p.v.begin() + w * y);
    }
    // The column pass works on the output of the row pass; together they equal a two-dimensional
    // Gaussian at the cost of two one-dimensional ones.
    for (long x = 0; x < w; ++x) {
        for (long y = 0; y < h; ++y) {
            double s = 0.0;
            for (long i = -r; i <= r; ++i)
                s += k[i + r] * p.v[x + w * std::clamp(y + i, 0L, h - 1)];
            line[y] = s;
        }
        for (long y = 0; y < h; ++y) p.v[x + w * y] = line[y];
    }
}

// White noise blurred by sigma and rescaled to unit standard deviation.
Plane CorrelatedNoise(std::size_t w, std::size_t h, double sigma, DeterministicRandom& rng) {
    Plane n(w, h);
    for (double& x : n.v) x = rng.Normal();
    // Must match the limit in Blur: below it the noise is left unblurred and already has unit
    // deviation, so a gain would be wrong.
    if (sigma >= 0.25) {
        Blur(n, sigma);
        double sumSq = 0.0;
        for (double k : GaussianKernel(sigma)) sumSq += k * k;
        const double gain = 1.0 / sumSq;  // variance of the 2-D blur is sumSq^2
        for (double& x : n.v) x *= gain;
    }
    return n;
}

// Diameter from a log-normal law around 90 nm, the typical exosome size, truncated to the range.
double DrawDiameterNm(DeterministicRandom& rng, double lo, double hi) {
    for (int i = 0; i < 64; ++i) {
        // One standard deviation either way spans about 57 to 141 nm.
        const double d = 90.0 * std::exp(0.45 * rng.Normal());
        if (d >= lo && d <= hi) return d;
    }
    // Reached when 64 tries all miss, as is likely for a range such as 1000 to 1100 nm. Drawing
    // evenly in the logarithm ends the search with a value from the range; it needs lo > 0, which
    // CheckParameters ensures.
    return std::exp(rng.Uniform(std::log(lo), std::log(hi)));
}

struct Ellipse {
    double cx, cy, a, b, angle;
    // Computed once, when the ellipse is created, and therefore declared after angle. The centre
    // may be moved later, as GenerateMicrograph does, but a changed angle would leave c and s
    // stale.
    double c = std::cos(angle), s = std::sin(angle);
    // Normalised radius: 1 on the outline, 0 at the centre.
    double Rho(double x, double y) const {
        const double dx = x - cx, dy = y - cy;
        // Rotates the offset into the ellipse's own axes, u along a and v along b.
        const double u = dx * c + dy * s, v = -dx * s + dy * c;
        return std::sqrt((u / a) * (u / a) + (v / b) * (v / b));
    }
    // Distance from the centre to the outline in world direction phi.
    double RadiusToward(double phi) const {
        const double t = phi - angle;
        // The polar form of the outline: with a = 10, b = 5 and angle 0 it gives 10 for phi = 0
        // and 5 for phi = pi / 2.
        return 1.0 / std::sqrt(std::pow(std::cos(t) / a, 2) + std::pow(std::sin(t) / b, 2));
    }
    double MaxAxis() const { return std::max(a, b); }
};

struct Box {
    long x0, y0, x1, y1;  // inclusive, clipped to the image
};

Box BoundingBox(const Ellipse& e, double extent, std::size_t w, std::size_t h) {
    // The larger semi-axis is used in both directions, so the box holds the ellipse at any angle.
    // A box wholly off the image comes out with x0 > x1 or y0 > y1, and the callers' loops then do
    // nothing.
    const double r = e.MaxAxis() + extent;
    return {std::max(0L, static_cast<long>(std::floor(e.cx - r))),
            std::max(0L, static_cast<long>(std::floor(e.cy - r))),
            std::min(static_cast<long>(w) - 1, static_cast<long>(std::ceil(e.cx + r))),
            std::min(static_cast<long>(h) - 1, static_cast<long>(std::ceil(e.cy + r)))};
}

// True when no labelled pixel lies within `clearance` pixels (approximately, along the normal)
// of the ellipse.
bool IsFree(const Ellipse& e, double clearance, const tesk::Image3d<unsigned short>& labels) {
    // Turns pixels into normalised radius: a mean radius of 20 and a clearance of 8 give 1.4. With
    // clearance 0 this is 1, the same test as in Rasterise, so an ellipse found free overwrites no
    // earlier label.
    const double reach = 1.0 + clearance / std::sqrt(e.a * e.b);
    const Box b = BoundingBox(e, clearance + 1.0, labels.GetWidth(), labels.GetHeight());
    for (long y = b.y0; y <= b.y1; ++y)
        for (long x = b.x0; x <= b.x1; ++x)
            if (labels.GetVoxel(x, y, 0) != 0 && e.Rho(x, y) <= reach) return false;
    return true;
}

// Labels the pixels whose centres lie in or on the outline, replacing what was there; IsFree has
// to be asked first.
void Rasterise(const Ellipse& e, unsigned short label, tesk::Image3d<unsigned short>& labels) {
    const Box b = BoundingBox(e, 1.0, labels.GetWidth(), labels.GetHeight());
    for (long y = b.y0; y <= b.y1; ++y)
        for (long x = b.x0; x <= b.x1; ++x)
            if (e.Rho(x, y) <= 1.0) labels.SetVoxel(x, y, 0, label);
}

// How one vesicle looks: interior darkening (deeper on one side, as a collapsed cup), the
// bright membrane rim and the darker stain pooled just outside it.
struct Appearance {
    // Brightness amounts are relative to a background of about 1; depth and haloDepth are
    // subtracted, rimHeight is added.
    double depth, asymmetry, cupDirection, rimHeight, haloDepth;
};

void PaintVesicle(const Ellipse& e, const Appearance& look, double rimSigma, Plane& I) {
    const double req = std::sqrt(e.a * e.b);
    // The halo peaks 2.5 rim widths outside the outline and is twice as wide as the rim.
    const double haloOffset = 2.5 * rimSigma, haloSigma = 2.0 * rimSigma;
    const Box b = BoundingBox(e, haloOffset + 4.0 * haloSigma, I.w, I.h);
    const double cx = std::cos(look.cupDirection), sy = std::sin(look.cupDirection);
    for (long y = b.y0; y <= b.y1; ++y)
        for (long x = b.x0; x <= b.x1; ++x) {
            const double rho = e.Rho(x, y);
            // Scaled by the mean radius, so it is approximate for an ellipse: rho = 1.1 with req =
            // 30 gives 3 pixels.
            const double dist = (rho - 1.0) * req;  // pixels, negative inside
            // A smooth step instead of a hard edge: near 1 inside, 0.5 on the outline, falling to
            // 0 outside.
            const double inside = 1.0 / (1.0 + std::exp(dist / (0.5 * rimSigma)));
            const double along = ((x - e.cx) * cx + (y - e.cy) * sy) / req;
            // The interior darkens from 0.8 of depth at the centre to the full depth at the
            // outline, tilted along cupDirection. With depth 0.25 and asymmetry 0.4 the outline is
            // lowered by 0.35 on the deep side and 0.15 opposite.
            const double cup = look.depth * (0.8 + 0.2 * std::min(rho * rho, 1.0)) *
                               (1.0 + look.asymmetry * std::clamp(along, -1.0, 1.0));
            const double rim =
                look.rimHeight * std::exp(-0.5 * (dist / rimSigma) * (dist / rimSigma));
            const double hd = (dist - haloOffset) / haloSigma;
            const double halo = look.haloDepth * std::exp(-0.5 * hd * hd);
            // Added rather than assigned, so the background stays visible and the halos of
            // touching vesicles accumulate.
            I.at(x, y) += rim - inside * cup - halo;
        }
}

void AddBackground(Plane& I, double texture, std::size_t textureSigmaPx, DeterministicRandom& rng) {
    const double L = static_cast<double>(std::max(I.w, I.h));
    struct Wave {
        double kx, ky, phase, amplitude;
    };
    std::vector<Wave> waves;
    for (int i = 0; i < 5; ++i) {
        // Wavelengths run from 0.6 to 2.5 times the longer image side, so the waves read as slow
        // shading.
        const double k = 2.0 * std::numbers::pi / (L * rng.Uniform(0.6, 2.5));
        const double dir = rng.Uniform(0.0, 2.0 * std::numbers::pi);
        // Braces evaluate their elements from left to right, which fixes that phase is drawn
        // before amplitude; ordinary call arguments would not.
        waves.push_back({k * std::cos(dir), k * std::sin(dir),
                         rng.Uniform(0.0, 2.0 * std::numbers::pi), rng.Uniform(0.02, 0.05)});
    }
    const double gradient = rng.Uniform(-0.08, 0.08),
                 gradientDir = rng.Uniform(0.0, 2.0 * std::numbers::pi);
    const double gx = gradient * std::cos(gradientDir) / L,
                 gy = gradient * std::sin(gradientDir) / L;
    for (std::size_t y = 0; y < I.h; ++y)
        for (std::size_t x = 0; x < I.w; ++x) {
            double v = 1.0 + gx * (x - 0.5 * I.w) + gy * (y - 0.5 * I.h);
            for (const Wave& wv : waves)
                v += wv.amplitude * std::cos(wv.kx * x + wv.ky * y + wv.phase);
            // Assigns instead of adding, so the background must be laid down before stain or
            // vesicles.
            I.at(x, y) = v;
        }
    if (texture > 0.0) {
        // The carbon film's fine mottling.
        Plane t = CorrelatedNoise(I.w, I.h, static_cast<double>(textureSigmaPx), rng);
        for (std::size_t i = 0; i < I.v.size(); ++i) I.v[i] += texture * t.v[i];
    }
}

// The uneven stain: patches where it pools (soft-edged, tens of nanometres across), a finer
// grain of a few nanometres, and a darker background overall. Its own random stream keeps the
// other draws of a seed as they are in the even style.
void AddStain(Plane& I, double pxPerNm, std::uint32_t seed) {
    DeterministicRandom rng(seed ^ 0xC2B2AE35u);
    const Plane pools = CorrelatedNoise(I.w, I.h, std::max(3.0, 40.0 * pxPerNm), rng);
    const Plane grain = CorrelatedNoise(I.w, I.h, std::max(0.7, 3.0 * pxPerNm), rng);
    // The tanh flattens strong peaks into patches, holding the darkening apart from the grain
    // between 0.06 and 0.18.
    for (std::size_t i = 0; i < I.v.size(); ++i)
        I.v[i] -= 0.12 + 0.06 * std::tanh(3.0 * pools.v[i]) + 0.025 * grain.v[i];
}

void CheckParameters(const MicrographParameters& p) {
    if (p.width == 0 || p.height == 0)
        throw std::invalid_argument("micrograph size must be positive");
    // Written as a negated comparison, here and below, so that NaN is rejected too.
    if (!(p.pixelsPerMicrometre > 0.0f)) throw std::invalid_argument("resolution must be positive");
    // A count of 0 or more replaces the density, which is then not checked.
    if (!(p.densityPerUm2 >= 0.0) && p.count < 0)
        throw std::invalid_argument("density must not be negative");
    if (!(p.noiseLevel >= 0.0)) throw std::invalid_argument("noise level must not be negative");
    if (!(p.minDiameterNm > 0.0) || !(p.maxDiameterNm >= p.minDiameterNm))
        throw std::invalid_argument("diameter range must satisfy 0 < min <= max");
}

std::string Format(double v, int decimals) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s.setf(std::ios::fixed);
    s.precision(decimals);
    s << v;
    return s.str();
}

// Accepts text only if the whole of it is a number in range: empty text and "12px" fail. In the
// latter case out has already been set to 12 when false is returned.
template <class T>
bool ParseNumber(std::string_view text, T& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

}  // namespace

// Checks the parameters, places vesicles until enough are accepted or the attempts run out, then
// paints them. Lengths given in nanometres become pixels through pxPerNm, with lower limits on
// several so that coarse images still show the structures.
SyntheticMicrograph GenerateMicrograph(const MicrographParameters& p) {
    CheckParameters(p);
    const std::size_t w = p.width, h = p.height;
    const double pxPerNm = p.pixelsPerMicrometre / 1000.0;
    const double rimSigma = std::max(0.7, 2.5 * pxPerNm);
    const double clearance = std::max(4.0, 8.0 * pxPerNm);
    const double rimExtent = 2.5 * rimSigma + 4.0 * rimSigma;  // rim and halo stay inside

    // Independent streams, so that, e.g., the noise does not change with the vesicle count.
    DeterministicRandom placeRng(p.seed), lookRng(p.seed ^ 0x9E3779B9u),
        noiseRng(p.seed ^ 0x85EBCA6Bu);

    SyntheticMicrograph m;
    m.labels.MakeRoom(w, h, 1);
    m.labels.SetResolution({p.pixelsPerMicrometre, p.pixelsPerMicrometre, 1.0f, true});
    const double areaUm2 = (w / (1000.0 * pxPerNm)) * (h / (1000.0 * pxPerNm));
    // The defaults cover about 0.58 square micrometres, and 25 * 0.58 rounds to 15 vesicles.
    const long target = p.count >= 0 ? p.count : std::lround(p.densityPerUm2 * areaUm2);
    // Labels are 16-bit and 0 is the background, which leaves 65535 usable values.
    const long wanted = std::min<long>(target, 65535);

    std::vector<Ellipse> shapes;
    // The attempt limit, 3200 for 15 vesicles, ends the loop when the image is too full or too
    // small.
    for (long attempt = 0;
         static_cast<long>(shapes.size()) < wanted && attempt < 200 * wanted + 200; ++attempt) {
        const double diameterNm = DrawDiameterNm(placeRng, p.minDiameterNm, p.maxDiameterNm);
        const double q = placeRng.Uniform(0.82, 1.0);  // minor / major axis
        const double req = 0.5 * diameterNm * pxPerNm;
        // a * b equals req squared, so the outline keeps the area of a disc of the drawn diameter:
        // req = 30 and q = 0.82 give about 33.1 and 27.2.
        Ellipse e{0.0, 0.0, req / std::sqrt(q), req * std::sqrt(q),
                  placeRng.Uniform(0.0, std::numbers::pi)};
        const bool touching = !shapes.empty() && placeRng.Uniform() < p.clusterFraction;
        double needed = clearance;
        if (touching) {
            // Refers into shapes, so it must not be used after the push_back below, which may move
            // the elements.
            const Ellipse& partner =
                shapes[placeRng.Below(static_cast<std::uint32_t>(shapes.size()))];
            const double phi = placeRng.Uniform(0.0, 2.0 * std::numbers::pi);
            // Adds the two radii along the line joining the centres, the new ellipse's taken back
            // toward its partner, plus a one-pixel gap. The outlines may still meet away from that
            // line, which IsFree then detects.
            const double d =
                partner.RadiusToward(phi) + e.RadiusToward(phi + std::numbers::pi) + 1.0;
            e.cx = partner.cx + d * std::cos(phi);
            e.cy = partner.cy + d * std::sin(phi);
            // The usual clearance would reject the contact that was just arranged.
            needed = 0.0;
        } else {
            e.cx = placeRng.Uniform(0.0, static_cast<double>(w - 1));
            e.cy = placeRng.Uniform(0.0, static_cast<double>(h - 1));
        }
        // Rejects a vesicle that would come too near the border. A rejected attempt has still used
        // up its random numbers, and the next one starts with a new diameter.
        const double reach = e.MaxAxis() + rimExtent + 1.0;
        if (e.cx - reach < 0.0 || e.cy - reach < 0.0 || e.cx + reach > w - 1.0 ||
            e.cy + reach > h - 1.0)
            continue;
        if (!IsFree(e, needed, m.labels)) continue;
        // Taken before the push_back, so labels run 1, 2, 3 without gaps and follow the order of
        // shapes and vesicles.
        const auto label = static_cast<unsigned short>(shapes.size() + 1);
        Rasterise(e, label, m.labels);
        shapes.push_back(e);
        m.vesicles.push_back({label, e.cx, e.cy, diameterNm, e.a, e.b, e.angle});
    }

    Plane I(w, h);
    // Noise level 0 gives texture 0, so no mottling is added.
    AddBackground(I, 0.015 * std::min(p.noiseLevel, 2.0),
                  static_cast<std::size_t>(std::max(2.0, 6.0 * pxPerNm)), noiseRng);
    const bool uneven = p.style == MicrographStyle::uneven;
    if (uneven) AddStain(I, pxPerNm, p.seed);
    for (const Ellipse& e : shapes) {
        Appearance look{lookRng.Uniform(0.18, 0.32), lookRng.Uniform(0.0, 0.4),
                        lookRng.Uniform(0.0, 2.0 * std::numbers::pi), lookRng.Uniform(0.18, 0.3),
                        lookRng.Uniform(0.04, 0.1)};
        // The largest asymmetry becomes 0.6, so the factor in PaintVesicle stays positive and the
        // interior is still darkened on its shallow side.
        if (uneven) look.depth *= 1.5, look.asymmetry *= 1.5, look.haloDepth *= 2.0;
        PaintVesicle(e, look, rimSigma, I);
    }
    // Must come before the noise, which would otherwise be smoothed as well.
    Blur(I, 1.5 * pxPerNm);  // the microscope's point-spread function, about 1.5 nm

    if (p.noiseLevel > 0.0) {
        // The whole grain plane is drawn before the per-pixel shot noise from the same stream;
        // swapping them would change the image of a seed.
        const Plane grain = CorrelatedNoise(w, h, 0.7, noiseRng);
        // Shot noise: a Gaussian with the Poisson variance of the electron count, ample at
        // several hundred electrons per pixel.
        const double dose = 300.0 / (p.noiseLevel * p.noiseLevel);
        for (std::size_t i = 0; i < I.v.size(); ++i) {
            // A negative mean would make the square root below NaN.
            const double mean = std::max(I.v[i], 0.0);
            // At mean 1 the shot noise deviation is about 0.058 for level 1 and 0.115 for level 2,
            // as the dose falls with the square of the level.
            I.v[i] = mean + std::sqrt(mean / dose) * noiseRng.Normal() +
                     0.025 * p.noiseLevel * grain.v[i];
        }
    }

    m.image.MakeRoom(w, h, 1);
    m.image.SetResolution(m.labels.GetResolution());
    // Background 1.0 maps to 29000 and 0 to 1000, which leaves room for noise on both sides; the
    // clamp stops the rest from wrapping in 16 bits. The single index i relies on the image having
    // the plane's row order.
    for (std::size_t i = 0; i < I.v.size(); ++i)
        m.image.SetVoxel(i, static_cast<unsigned short>(
                                std::clamp(std::lround(I.v[i] * 28000.0 + 1000.0), 0L, 65535L)));
    return m;
}

std::string MicrographOptions(const MicrographParameters& p) {
    std::ostringstream s;
    // The classic locale keeps digit grouping and decimal commas out, which ParseNumber would not
    // read back.
    s.imbue(std::locale::classic());
    s.precision(10);
    s << "--size=" << p.width << 'x' << p.height << " --resolution=" << p.pixelsPerMicrometre;
    // Only one of the two is written, matching which one GenerateMicrograph uses.
    if (p.count >= 0)
        s << " --count=" << p.count;
    else
        s << " --density=" << p.densityPerUm2;
    s << " --noise=" << p.noiseLevel << " --clusters=" << p.clusterFraction
      << " --min-diameter=" << p.minDiameterNm << " --max-diameter=" << p.maxDiameterNm
      << " --seed=" << p.seed;
    if (p.style == MicrographStyle::uneven) s << " --style=uneven";
    return s.str();
}

// On a bad value p may already be partly changed when the exception leaves, so it should be
// discarded.
bool ApplyMicrographOption(std::string_view arg, MicrographParameters& p) {
    const std::size_t eq = arg.find('=');
    if (!arg.starts_with("--") || eq == std::string_view::npos) return false;
    const std::string_view name = arg.substr(0, eq), value = arg.substr(eq + 1);
    bool ok = true;
    if (name == "--size") {
        const std::size_t x = value.find('x');
        // One number sets both sides: "512" means 512x512.
        ok = x == std::string_view::npos
                 ? ParseNumber(value, p.width) && ParseNumber(value, p.height)
                 : ParseNumber(value.substr(0, x), p.width) &&
                       ParseNumber(value.substr(x + 1), p.height);
        ok = ok && p.width > 0 && p.height > 0;
    } else if (name == "--resolution") {
        ok = ParseNumber(value, p.pixelsPerMicrometre) && p.pixelsPerMicrometre > 0.0f;
    } else if (name == "--density") {
        ok = ParseNumber(value, p.densityPerUm2) && p.densityPerUm2 >= 0.0;
        // Withdraws an earlier --count, since a count would take precedence; whichever of the two
        // options comes last decides.
        p.count = -1;
    } else if (name == "--count") {
        ok = ParseNumber(value, p.count) && p.count >= 0;
    } else if (name == "--noise") {
        ok = ParseNumber(value, p.noiseLevel) && p.noiseLevel >= 0.0;
    } else if (name == "--clusters") {
        ok = ParseNumber(value, p.clusterFraction) && p.clusterFraction >= 0.0 &&
             p.clusterFraction <= 1.0;
    } else if (name == "--min-diameter") {
        ok = ParseNumber(value, p.minDiameterNm) && p.minDiameterNm > 0.0;
    } else if (name == "--max-diameter") {
        ok = ParseNumber(value, p.maxDiameterNm) && p.maxDiameterNm > 0.0;
    } else if (name == "--seed") {
        ok = ParseNumber(value, p.seed);
    } else if (name == "--style") {
        ok = value == "even" || value == "uneven";
        if (ok) p.style = value == "even" ? MicrographStyle::even : MicrographStyle::uneven;
    } else {
        return false;
    }
    if (!ok) throw std::invalid_argument("bad value in '" + std::string(arg) + "'");
    return true;
}

std::string GroundTruthTextPath(const std::string& imagePath) {
    const std::size_t slash = imagePath.find_last_of('/');
    const std::size_t dot = imagePath.find_last_of('.');
    // A dot counts only after the last slash, so "out.d/image" becomes "out.d/image.truth.txt".
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExt ? imagePath.substr(0, dot) : imagePath) + ".truth.txt";
}

std::string GroundTruthLabelPath(const std::string& imagePath) {
    std::string t = GroundTruthTextPath(imagePath);
    // Drops the four characters of ".txt", so the two paths share the stem ending in ".truth" and
    // must be changed together.
    return t.substr(0, t.size() - 4) + ".tiff";
}

// Records the options in a comment line so that the file tells how to make the image again. The
// semi-axes and angle are not written.
void WriteGroundTruth(const std::string& path, const std::vector<GroundTruthVesicle>& vesicles,
                      const MicrographParameters& p) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << "# Synthetic micrograph ground truth, " << vesicles.size() << " vesicles; make-micrograph "
      << MicrographOptions(p) << '\n';
    s << "# label\tx_px\ty_px\tdiameter_nm\n";
    for (const GroundTruthVesicle& v : vesicles)
        s << v.label << '\t' << Format(v.centreX, 3) << '\t' << Format(v.centreY, 3) << '\t'
          << Format(v.diameterNm, 3) << '\n';
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << s.str();
    // Closing flushes the buffer, so the check below catches a failed last write as well as a
    // failed open.
    f.close();
    if (!f) throw std::runtime_error("cannot write the ground truth file '" + path + "'");
}

std::vector<GroundTruthVesicle> ReadGroundTruth(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read the ground truth file '" + path + "'");
    std::vector<GroundTruthVesicle> out;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        s.imbue(std::locale::classic());
        // Fresh for each line; the semi-axes and angle stay 0 because the text does not hold them.
        GroundTruthVesicle v;
        if (!(s >> v.label >> v.centreX >> v.centreY >> v.diameterNm))
            throw std::runtime_error("malformed ground truth line in '" + path + "': " + line);
        out.push_back(v);
    }
    return out;
}

// p must be the parameters m was generated from, as they go into the text header unchecked. The
// files are written one after another, so a failure leaves the earlier ones in place.
void SaveMicrograph(const SyntheticMicrograph& m, const MicrographParameters& p,
                    const std::string& imagePath) {
    tesk::SaveImage(imagePath, m.image);
    tesk::SaveImage(GroundTruthLabelPath(imagePath), m.labels);
    WriteGroundTruth(GroundTruthTextPath(imagePath), m.vesicles, p);
}

}  // namespace Velmora
