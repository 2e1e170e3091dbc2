// make-micrograph: writes a synthetic TEM micrograph of exosomes with its ground truth.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "micrograph/micrograph.h"

namespace {

// Turns the command line into one parameter set and an output path, then generates the micrograph,
// saves it with its ground truth and prints a one-line summary. Arguments are taken strictly in
// order, so --help ends the run with 0 only if no earlier argument was rejected. The exit status
// is 2 for usage errors, which repeat the usage text, and 1 when generating or saving throws.
constexpr const char* kUsage =
    "Usage: make-micrograph [OPTIONS] OUTPUT.tif\n"
    "Writes a synthetic negative-stain TEM micrograph (16-bit TIFF with its resolution) and,\n"
    "beside it, OUTPUT.truth.txt (label, centre x y in pixels, diameter in nm per vesicle) and\n"
    "OUTPUT.truth.tiff (16-bit ground-truth labels).\n"
    "  --size=W[xH]          image size in pixels (default 512x512)\n"
    "  --resolution=R        pixels per micrometre (default 672)\n"
    "  --density=D           vesicles per square micrometre (default 25)\n"
    "  --count=N             number of vesicles (instead of --density)\n"
    "  --noise=L             noise level: 0 none, 1 typical, 2 poor (default 1)\n"
    "  --clusters=F          fraction of vesicles placed touching another (default 0.3)\n"
    "  --min-diameter=NM --max-diameter=NM   diameter range (default 30 and 200)\n"
    "  --seed=N              random seed (default 1)\n"
    "  --style=S             even (thin even stain, default) or uneven (stain pools and\n"
    "                        grain, deeper cups)\n"
    "  --help\n";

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
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        try {
            // False covers an unknown name as well as an argument without '=', so "--size" alone
            // is reported below as an unknown option, while "--size=0" throws and is reported as a
            // bad value.
            if (Velmora::ApplyMicrographOption(arg, p)) continue;
        } catch (const std::invalid_argument& e) {
            return UsageError(e.what());
        }
        if (arg.starts_with("--")) return UsageError("unknown option '" + std::string(arg) + "'");
        if (!output.empty()) return UsageError("only one output file may be given");
        output = arg;
    }
    if (output.empty()) return UsageError("no output file given");
    // Compared only after the loop because the two options may come in either order: after
    // --min-diameter=250 the default maximum of 200 still stands until --max-diameter=300 is read.
    if (p.minDiameterNm > p.maxDiameterNm)
        return UsageError("--min-diameter exceeds --max-diameter");

    try {
        const Velmora::SyntheticMicrograph m = Velmora::GenerateMicrograph(p);
        Velmora::SaveMicrograph(m, p, output);
        std::printf("%s: %zu vesicles; %s\n", output.c_str(), m.vesicles.size(),
                    Velmora::MicrographOptions(p).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-micrograph: %s\n", e.what());
        return 1;
    }
    return 0;
}
