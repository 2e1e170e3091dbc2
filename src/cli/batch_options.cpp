/*
 * Turns the command line of velmora-batch into one BatchOptions and holds its help text.
 * ParseBatchOptions walks the arguments once, splits each option into name and value, and stores
 * the result either through tables of member pointers or through a branch of its own; small
 * parsers convert and check the values. Rules that involve several options are tested only after
 * the whole line is read, so the order of options does not matter to them. Every refusal is thrown
 * as a UsageError whose text is the message for the user, and the first one found ends the
 * parsing.
 */
#include "cli/batch_options.h"

#include <charconv>
#include <cstdio>
#include <span>
#include <string_view>
#include <utility>

#include "data/parameter_text.h"
#include "data/position_analysis.h"

namespace Velmora {

namespace {

// Ties an option name to the float member of AnalysisParameters it sets and the range its value
// must satisfy. The member pointer lets one loop in ParseBatchOptions serve every row, so a new
// float parameter needs a row here and a line in BatchUsage, but no branch.
struct ParameterOption {
    const char* name;
    float AnalysisParameters::*field;
    ParameterRange range;
};

// Each row must pair a field with its own range: all fields are floats, so the compiler accepts a
// mismatched row.
const ParameterOption kParameterOptions[] = {
    {"--edge-contrast", &AnalysisParameters::edgeContrast, kEdgeContrastRange},
    {"--area-fraction", &AnalysisParameters::areaFraction, kAreaFractionRange},
    {"--roundness-threshold", &AnalysisParameters::roundnessThreshold, kRoundnessThresholdRange},
    {"--min-object-diameter", &AnalysisParameters::minObjectDiameter, kMinObjectDiameterRange},
    {"--max-relative-cluster-size", &AnalysisParameters::maxRelativeClusterSize,
     kMaxRelativeClusterSizeRange},
    {"--relative-exosome-size", &AnalysisParameters::relativeExosomeSize,
     kRelativeExosomeSizeRange},
};

// Switches that only set a bool. Two names may share a member, as -h and --help do. A switch in
// this table can be turned on but not off again by a later argument.
const std::pair<std::string_view, bool BatchOptions::*> kFlags[] = {
    {"--help", &BatchOptions::help},       {"-h", &BatchOptions::help},
    {"--version", &BatchOptions::version}, {"--detect", &BatchOptions::detect},
    {"--segment", &BatchOptions::segment}, {"--contours", &BatchOptions::contours},
    {"--quiet", &BatchOptions::quiet},
};

// The detection options beside the six parameters.
const ParameterOption kDetectionOptions[] = {
    {"--min-contrast", &AnalysisParameters::minContrast, kMinContrastRange},
    {"--working-resolution", &AnalysisParameters::workingResolution, kWorkingResolutionRange},
};

// The match is exact and case-sensitive, so "Darker" is refused.
ObjectPolarity ParsePolarity(std::string_view text) {
    if (text == "darker") return ObjectPolarity::Darker;
    if (text == "brighter") return ObjectPolarity::Brighter;
    if (text == "either") return ObjectPolarity::Either;
    throw UsageError("invalid value " + std::string("'") + std::string(text) +
                     "' for --objects: darker, brighter or either is expected");
}

// Builds a std::string first because a string_view cannot be joined to a literal with +.
std::string Quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// A plain decimal number as the parameters dialog accepts it, but with the point only: a comma
// in a command line is more likely a list than a decimal.
float ParseParameter(std::string_view option, std::string_view text, const ParameterRange& range) {
    // The common start of the messages below, for example: invalid value 'x' for --area-fraction.
    const std::string what = "invalid value " + Quoted(text) + " for " + std::string(option);
    // The reader reports a kind of error rather than a text; the switch turns each kind into a
    // message that names the option.
    const ParameterReading r = ReadParameterText(text, range, false);
    switch (r.error) {
        case ParameterTextError::None:
            break;
        case ParameterTextError::Empty:
        case ParameterTextError::NotANumber:
            throw UsageError(what + ": a decimal number is expected");
        case ParameterTextError::TooManyDecimals:
            throw UsageError(what + ": at most " + std::to_string(range.decimals) + " decimals");
        // The limits are printed with the number of decimals the parameter accepts, so that the
        // message shows values the user could type: with 4 decimals, limits of 0 and 1 read
        // "0.0000 to 1.0000".
        case ParameterTextError::OutOfRange: {
            char bounds[64];
            std::snprintf(bounds, sizeof bounds, "%.*f to %.*f", range.decimals, range.min,
                          range.decimals, range.max);
            throw UsageError(what + ": the value must lie in " + bounds);
        }
    }
    // Reached only when the reader reported no error, since each other case throws.
    return r.value;
}

// Reads the count as unsigned, so a minus sign is an error and not a huge number.
unsigned ParseJobs(std::string_view text) {
    unsigned jobs = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), jobs);
    // The end pointer must reach the end of the text, because from_chars stops quietly at the
    // first character it cannot use: "4x" and "4.5" would otherwise both pass as 4. A number too
    // large for unsigned sets ec.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || jobs < 1 || jobs > 4096)
        throw UsageError("invalid value " + Quoted(text) +
                         " for --jobs: a whole number from 1 to 4096 is expected");
    return jobs;
}

}  // namespace

// One literal joined from many lines, with static lifetime, so the caller frees nothing. The
// defaults, ranges and decimals in it are typed by hand and do not follow the option tables;
// change both together.
const char* BatchUsage() {
    return "Usage: velmora-batch [OPTIONS] IMAGE.tif...\n"
           "Analyses TEM micrographs of exosomes without a display, with the same results as\n"
           "the Velmora program.\n"
           "\n"
           "Actions (at least one):\n"
           "  --detect                 detect exosome seeds on every image (replaces its labels)\n"
           "  --segment                grow the seeds into regions (after --detect or --load-seg)\n"
           "  --load-seg[=DIR]         start from the \"seg_\" files next to the inputs, or in "
           "DIR\n"
           "  --save-seg[=DIR]         write \"seg_\" files next to the inputs, or into DIR\n"
           "  --results=FILE           write the quantitative table (the program's format)\n"
           "                           and its record FILE-without-extension.velmora.json\n"
           "  --summary=FILE           write the size summary (per image and All)\n"
           "  --export[=DIR]           write \"export_\" overlay images (filled regions;\n"
           "                           --contours for contours)\n"
           "  --dump-stages=DIR        write each detection stage of every image as TIFF into\n"
           "                           DIR/<file name without extension>/: preprocessed.tif,\n"
           "                           marks.tif, candidates.tif, seed-mask.tif (float32),\n"
           "                           filtered.tif (8-bit 0/255), seeds.tif (16-bit labels)\n"
           "\n"
           "Analysis parameters (defaults and ranges as in the parameters dialog):\n"
           "  --edge-contrast=X                 0.005, 0 to 1, 4 decimals\n"
           "  --area-fraction=X                 0.15, 0 to 1, 2 decimals\n"
           "  --roundness-threshold=X           0.75, 0 to 1, 2 decimals\n"
           "  --min-object-diameter=X           0.03 micrometres, 0 to 0.5, 3 decimals\n"
           "  --max-relative-cluster-size=X     1, 0.1 to 1.9, 2 decimals\n"
           "  --relative-exosome-size=X         1, 0.1 to 1.9, 2 decimals\n"
           "\n"
           "Detection options (all off by default; off, detection is exactly the above):\n"
           "  --object-diameter=NM|auto         expected object diameter in nm (0 = off), or\n"
           "                                    estimated from each image; every size of\n"
           "                                    detection and segmentation follows it, the\n"
           "                                    minimum object diameter becomes 0.3 NM\n"
           "  --objects=darker|brighter|either  polarity of the objects (default either)\n"
           "  --min-contrast=X                  objects must differ from a ring around\n"
           "                                    them by X noise units, 0 to 100 (0 = off;\n"
           "                                    automatic with --object-diameter)\n"
           "  --working-resolution=PX_PER_UM    detect on a copy resampled to this resolution\n"
           "                                    (0 = off; automatic with --object-diameter\n"
           "                                    when objects are wider than 48 pixels)\n"
           "  --keep-border-objects             keep objects cut by the image border\n"
           "\n"
           "Other options:\n"
           "  --contours               export only the contours of the regions\n"
           "  --pixel-size=NM          nanometres per pixel for the images whose file defines\n"
           "                           no calibration\n"
           "  --override-pixel-size=NM nanometres per pixel for every image, replacing the\n"
           "                           file's calibration\n"
           "  --jobs=N                 images analysed in parallel (default: number of cores)\n"
           "  --quiet                  no level trace on standard output\n"
           "  --help, --version\n"
           "\n"
           "Standard output carries the detection's level trace, image by image in input order.\n"
           "Standard error carries progress, warnings and errors. Exit status: 0 when every image\n"
           "was processed, 1 when some failed (the others are still written) or when a table\n"
           "holds an image without a pixel size, 2 for a usage error.\n";
}

namespace {

// Nanometres per pixel: a plain decimal number inside the range the program accepts for
// electron micrographs.
double ParsePixelSize(std::string_view name, const std::string& text) {
    const std::string what = "option " + std::string(name);
    double nm = 0.0;
    // The fixed format takes no exponent: "1e3" is read as 1 with the pointer left at the "e",
    // which the check on the end pointer then refuses.
    const auto r =
        std::from_chars(text.data(), text.data() + text.size(), nm, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        throw UsageError(what + ": nanometres per pixel as a decimal number are expected");
    if (!IsPlausiblePixelSizeNm(nm))
        throw UsageError(what + ": the pixel size must lie in " + PlausiblePixelSizeRangeText());
    return nm;
}

}  // namespace

// Options and image names may be mixed in any order. When an option with a value is repeated, the
// last one wins, but the earlier ones must still be valid.
BatchOptions ParseBatchOptions(int argc, const char* const* argv, unsigned defaultJobs) {
    BatchOptions o;
    // A default of 0 becomes 1, so that at least one job remains when --jobs is absent.
    o.jobs = defaultJobs < 1 ? 1 : defaultJobs;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" counts as an image name, and after "--" so does everything else, which is how
        // a file named "-a.tif" can be given.
        if (optionsEnded || !arg.starts_with("-") || arg == "-") {
            o.images.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Only the first "=" separates, so "--results=a=b.txt" gives the value "a=b.txt". Without
        // one, substr up to npos yields the whole argument as the name.
        const std::size_t eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        const bool hasValue = eq != std::string_view::npos;
        const std::string_view value = hasValue ? arg.substr(eq + 1) : std::string_view();
        // Tests for the "=" itself, so "--detect=" is refused too, although its value is empty.
        const auto noValue = [&] {
            if (hasValue) throw UsageError("option " + std::string(name) + " takes no value");
        };
        // A missing value and an empty one are the same error: "--jobs" and "--jobs=" both throw.
        // The text passed in completes the sentence "option --jobs needs ...".
        const auto needValue = [&](const char* what) {
            if (!hasValue || value.empty())
                throw UsageError("option " + std::string(name) + " needs " + what);
            return std::string(value);
        };
        // The reset makes the last use count in full: "--save-seg=out --save-seg" ends with no
        // folder, that is, next to the inputs. An "=" with nothing after it is an error, not a
        // request for that default.
        const auto folder = [&](FolderChoice& choice) {
            choice.enabled = true;
            choice.folder.reset();
            if (hasValue) choice.folder = needValue("a folder after '='");
        };

        // Stays null when the name is not a switch, which sends control on to the options with a
        // branch of their own.
        bool BatchOptions::*flag = nullptr;
        for (const auto& [flagName, member] : kFlags)
            if (name == flagName) flag = member;
        if (flag) {
            noValue();
            o.*flag = true;
        } else if (name == "--load-seg") {
            folder(o.loadSeg);
        } else if (name == "--save-seg") {
            folder(o.saveSeg);
        } else if (name == "--export") {
            folder(o.exportImages);
        } else if (name == "--results") {
            o.resultsFile = needValue("a file name (--results=FILE)");
        } else if (name == "--summary") {
            o.summaryFile = needValue("a file name (--summary=FILE)");
        } else if (name == "--dump-stages") {
            o.dumpStagesDir = needValue("a folder (--dump-stages=DIR)");
        } else if (name == "--object-diameter") {
            const std::string v = needValue("a diameter in nm or 'auto'");
            // Both members are written each time, so that a later --object-diameter replaces an
            // earlier one completely: a number after "auto" turns the estimate off, and "auto"
            // after a number sets the diameter back to 0.
            o.parameters.estimateObjectDiameter = v == "auto";
            o.parameters.objectDiameterNm =
                v == "auto" ? 0.0f : ParseParameter(name, v, kObjectDiameterRange);
        } else if (name == "--objects") {
            o.parameters.objects = ParsePolarity(needValue("darker, brighter or either"));
        } else if (name == "--keep-border-objects") {
            noValue();
            o.parameters.keepBorderObjects = true;
        } else if (name == "--jobs") {
            o.jobs = ParseJobs(needValue("a number (--jobs=N)"));
        } else if (name == "--pixel-size") {
            o.pixelSizeNm =
                ParsePixelSize(name, needValue("nanometres per pixel (--pixel-size=NM)"));
        } else if (name == "--override-pixel-size") {
            o.overridePixelSizeNm =
                ParsePixelSize(name, needValue("nanometres per pixel (--override-pixel-size=NM)"));
        } else {
            // Last resort: the name is looked up in both parameter tables. The value is asked for
            // only after a match, so a misspelt option is reported as unknown even when it also
            // lacks a value.
            bool known = false;
            // The two arrays differ in length and therefore in type; as spans they can share one
            // loop.
            for (const std::span<const ParameterOption> table :
                 {std::span<const ParameterOption>(kParameterOptions),
                  std::span<const ParameterOption>(kDetectionOptions)})
                for (const ParameterOption& p : table)
                    if (name == p.name) {
                        // Member access in p.field binds tighter than the .* operator, so this
                        // selects the member that the row points to.
                        o.parameters.*p.field =
                            ParseParameter(name, needValue("a value"), p.range);
                        known = true;
                    }
            if (!known) throw UsageError("unknown option " + Quoted(name));
        }
    }
    // Leaves before the combined checks, so --help works without images or an action. Arguments
    // are still all parsed first, so a bad option beside --help throws.
    if (o.help || o.version) return o;

    // Loading alone does not count, because it produces no output by itself.
    const bool action = o.detect || o.segment || o.saveSeg.enabled || o.resultsFile ||
                        o.summaryFile || o.exportImages.enabled || o.dumpStagesDir;
    if (!action)
        throw UsageError(
            "nothing to do: give --detect, --segment, --save-seg, --results, --summary, --export "
            "or --dump-stages");
    if (o.segment && !o.detect && !o.loadSeg.enabled)
        throw UsageError("--segment needs seeds: give --detect or --load-seg");
    // RunsDetection also covers --dump-stages given without --detect, since that option runs
    // detection as well and would overwrite the loaded labels.
    if (o.RunsDetection() && o.loadSeg.enabled)
        throw UsageError(
            "--load-seg cannot be combined with --detect or --dump-stages: detection replaces "
            "the loaded labels");
    // The switch only changes how exported overlays are drawn, so without an export it would
    // silently do nothing.
    if (o.contours && !o.exportImages.enabled) throw UsageError("--contours needs --export");
    // One fills in a missing calibration and the other replaces any calibration, so giving both
    // would leave the first without effect.
    if (o.pixelSizeNm && o.overridePixelSizeNm)
        throw UsageError("--pixel-size and --override-pixel-size cannot be combined");
    // Tested last, so a wrong combination of options is reported before a missing image.
    if (o.images.empty()) throw UsageError("no input images given");
    return o;
}

}  // namespace Velmora
