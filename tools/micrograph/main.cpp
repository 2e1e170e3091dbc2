// make-micrograph: writes a synthetic TEM micrograph of exosomes with its ground truth.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "micrograph/micrograph.h"

namespace {

constexpr const char* kUsage =
    "Usage: make-micrograph [OPTIONS] OUTPUT.tif\n"
    "Writes a synthetic negative-stain TEM micrograph (16-bit TIFF with its resolution) and,\n"
    "beside it, OUTPUT.truth.txt (label, centre x y in pixels, diameter in nm per vesicle) and\n"
    "OUTPUT.truth.tiff (16-bit ground-truth labels).\n"
    "  --size=W[xH]          image size in pixels (default 512x512)\n"
    "  --resolution=R        pixels per micrometre (default 672)\n"
    "  --density=D           vesicles per square micrometre (default 25)\n"
    "  --count=N             number of vesicles (overrides --density)\n"
    "  --noise=L             noise level: 0 none, 1 typical, 2 poor (default 1)\n"
    "  --clusters=F          fraction of vesicles placed touching another (default 0.3)\n"
    "  --min-diameter=NM --max-diameter=NM   diameter range (default 30 and 200)\n"
    "  --seed=N              random seed (default 1)\n"
    "  --help\n";

template <class T>
bool ParseNumber(std::string_view text, T& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

bool ParseSize(std::string_view text, std::size_t& w, std::size_t& h) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return ParseNumber(text, w) && ParseNumber(text, h);
    return ParseNumber(text.substr(0, x), w) && ParseNumber(text.substr(x + 1), h);
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "make-micrograph: %s\n%s", message.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Velmora::MicrographParameters p;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const std::size_t eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : arg.substr(eq + 1);
        bool ok = true;
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (name == "--size") {
            ok = ParseSize(value, p.width, p.height) && p.width > 0 && p.height > 0;
        } else if (name == "--resolution") {
            ok = ParseNumber(value, p.pixelsPerMicrometre) && p.pixelsPerMicrometre > 0.0f;
        } else if (name == "--density") {
            ok = ParseNumber(value, p.densityPerUm2) && p.densityPerUm2 >= 0.0;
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
        } else if (arg.starts_with("--")) {
            return UsageError("unknown option '" + std::string(arg) + "'");
        } else if (output.empty()) {
            output = arg;
        } else {
            return UsageError("only one output file may be given");
        }
        if (!ok) return UsageError("bad value in '" + std::string(arg) + "'");
    }
    if (output.empty()) return UsageError("no output file given");
    if (p.minDiameterNm > p.maxDiameterNm)
        return UsageError("--min-diameter exceeds --max-diameter");

    try {
        const Velmora::SyntheticMicrograph m = Velmora::GenerateMicrograph(p);
        Velmora::SaveMicrograph(m, p, output);
        std::printf("%s: %zu x %zu pixels at %g pixels per micrometre, %zu vesicles\n",
                    output.c_str(), p.width, p.height, static_cast<double>(p.pixelsPerMicrometre),
                    m.vesicles.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-micrograph: %s\n", e.what());
        return 1;
    }
    return 0;
}
