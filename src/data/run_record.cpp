/*
 * Keeps the history of label images and writes it, with the parameters, as a JSON record that
 * includes a methods paragraph. ApplyLabelChange and NoteAnalysis update the history, in that
 * order after a detection, because new labels clear the stored parameters. MakeRecordImage joins
 * the history with the image's size and calibration. BuildRunRecordJson then writes the record,
 * taking parameter values from AnalysisParameterEntries, which also supplies the wording for
 * MethodsParagraph, so JSON and prose agree.
 */
#include "data/run_record.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "data/number_format.h"
#include "data/result_paths.h"
#include "data/safe_file.h"
#include "velmora_source_revision.h"

namespace Velmora {

namespace {

// Formats the float itself: 0.15f gives "0.15", whereas widened to double first it would give
// "0.15000000596046448".
std::string ShortestFloat(float v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// JSON has no NaN or infinity: such a value is written as null.
std::string JsonNumber(double v) {
    // MakeRecordImage divides by the resolution, so a zero there arrives here as infinity.
    if (!std::isfinite(v)) return "null";
    std::string s;
    AppendShortest(s, v);
    return s;
}

// The length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t Utf8SequenceLength(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // Reads the first byte unchecked, so `s` must not be empty.
    const unsigned char b = byte(0);
    std::size_t n;
    char32_t cp;
    if (b < 0x80) return 1;
    // 0xC0 and 0xC1 could only begin overlong forms, and 0x80 to 0xBF are continuation bytes, so
    // all of these fall through to 0.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid too, and the loop below relies on n
    // bytes being there.
    if (s.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts with 0x2, becomes 0x82 and then
        // 0x20AC, the euro sign.
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF are not UTF-8.
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// `name` has to be spelled as CalibrationName returns it; `prose` is what the methods paragraph
// prints.
struct CalibrationWords {
    const char* name;
    const char* prose;
};

// How the methods paragraph names the calibration sources.
constexpr CalibrationWords kCalibrationWords[] = {
    {"imagej", "ImageJ description"},       {"amt", "AMT calibration text"},
    {"tiff-tags", "TIFF resolution tags"},  {"fei", "FEI/Thermo Fisher metadata"},
    {"zeiss", "Zeiss metadata"},            {"set-by-user", "set by the user"},
};

std::string CalibrationProse(const std::string& name) {
    for (const CalibrationWords& w : kCalibrationWords)
        if (name == w.name) return w.prose;
    // A source without an entry in the table appears under its own name.
    return name;
}

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string JoinProse(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Gives "a and b" for two parts and "a, b, and c" for three; the comma before "and" needs
        // more than two.
        if (i > 0) out += i + 1 == parts.size() ? (parts.size() > 2 ? ", and " : " and ") : ", ";
        out += parts[i];
    }
    return out;
}

// Keeps the order of `entries`, so equal parameters give equal text, which StepProse relies on
// when it compares images.
std::string StepParameters(const std::vector<RecordParameter>& entries, AnalysisStep step) {
    std::vector<std::string> parts;
    for (const RecordParameter& p : entries)
        if (p.step == step) parts.push_back(p.prose);
    return JoinProse(parts);
}

}  // namespace

// For a detection, call this before NoteAnalysis: Detected clears what NoteAnalysis stores.
// Segmented and Edited only set their flag, so the origin and the detection's parameters survive
// them. The edited mark also stays through a later segmentation and goes away with newly detected
// or loaded labels.
void ApplyLabelChange(LabelProvenance& history, LabelChange change) {
    switch (change) {
        case LabelChange::Detected:
        case LabelChange::Loaded:
            history.origin = change == LabelChange::Detected ? LabelOrigin::Detected
                                                             : LabelOrigin::Loaded;
            history.segmented = false;
            history.edited = false;
            // New labels: nothing of an earlier analysis describes them (NoteAnalysis adds the
            // detection's).
            history.detectedWith.reset();
            history.segmentedWith.reset();
            history.estimatedDiameterNm = 0.0;
            history.borderObjectsFlagged = false;
            history.borderObjects.clear();
            break;
        case LabelChange::Segmented:
            history.segmented = true;
            break;
        case LabelChange::Edited:
            history.edited = true;
            break;
    }
    // Goes up even when the flags stay as they were, as on a second edit.
    ++history.revision;
}

void NoteAnalysis(LabelProvenance& history, AnalysisStep step, const AnalysisParameters& p,
                  const DetectionReport& report) {
    if (step == AnalysisStep::Detection) {
        history.detectedWith = p;
    } else {
        history.segmentedWith = p;
        // The flag is kept apart from the list so that "kept, but none found" can be told from
        // "not asked for".
        history.borderObjectsFlagged = p.keepBorderObjects;
        history.borderObjects = p.keepBorderObjects ? report.borderObjects
                                                    : std::vector<unsigned short>{};
    }
    // Without a new estimate the earlier one stays, so a segmentation that estimates nothing keeps
    // the detection's diameter.
    if (report.diameterEstimated) history.estimatedDiameterNm = report.objectDiameterNm;
}

std::string_view LabelsName(const LabelProvenance& history) {
    // Edited wins over the origin: detected labels corrected by hand are "edited".
    if (history.edited) return "edited";
    switch (history.origin) {
        case LabelOrigin::Detected:
            return "detected";
        case LabelOrigin::Loaded:
            return "loaded";
        case LabelOrigin::None:
            break;
    }
    return "none";
}

// Each entry carries its value as JSON text and within a phrase for the prose. The six basic
// parameters are listed in a fixed order whatever their value, the options after them only when
// set. A given diameter takes precedence over estimation: with 100 nm and the estimate both set,
// the entry reads 100.
std::vector<RecordParameter> AnalysisParameterEntries(const AnalysisParameters& p) {
    const auto entry = [](const char* name, const char* words, float v, const char* unit,
                          AnalysisStep step) {
        // The same digits go into the JSON and the words, so the two cannot differ by rounding.
        const std::string value = ShortestFloat(v);
        return RecordParameter{name, value, std::string(words) + " " + value + unit, step};
    };
    using enum AnalysisStep;
    std::vector<RecordParameter> entries = {
        entry("edgeContrast", "edge contrast", p.edgeContrast, "", Detection),
        entry("areaFraction", "area fraction", p.areaFraction, "", Detection),
        entry("roundnessThreshold", "roundness threshold", p.roundnessThreshold, "", Detection),
        entry("maxRelativeClusterSize", "maximum relative cluster size", p.maxRelativeClusterSize,
              "", Detection),
        entry("relativeExosomeSize", "relative exosome size", p.relativeExosomeSize, "",
              Detection),
        entry("minObjectDiameter", "minimum object diameter", p.minObjectDiameter, " \u00b5m",
              Segmentation),
    };
    // The detection options, only when set: a record of the plain routine stays as it was.
    if (p.estimateObjectDiameter && !(p.objectDiameterNm > 0.0f))
        entries.push_back({"objectDiameter", "\"auto\"",
                           "expected object diameter estimated from each image", Detection});
    else if (p.objectDiameterNm > 0.0f)
        entries.push_back(entry("objectDiameter", "expected object diameter", p.objectDiameterNm,
                                " nm", Detection));
    if (p.objects != ObjectPolarity::Either) {
        const bool darker = p.objects == ObjectPolarity::Darker;
        // The JSON words carry their own quotation marks because ParametersObject copies `json`
        // unchanged.
        entries.push_back({"objects", darker ? "\"darker\"" : "\"brighter\"",
                           darker ? "objects darker than their surroundings"
                                  : "objects brighter than their surroundings",
                           Detection});
    }
    if (p.minContrast > 0.0f)
        entries.push_back(
            entry("minContrast", "minimum contrast", p.minContrast, " noise units", Detection));
    if (p.workingResolution > 0.0f)
        entries.push_back(entry("workingResolution", "working resolution", p.workingResolution,
                                " pixels/\u00b5m", Detection));
    if (p.keepBorderObjects)
        entries.push_back(
            {"keepBorderObjects", "true", "objects cut by the image border kept", Detection});
    return entries;
}

std::string CalibrationName(const tesk::Image3d<float>& image) {
    const tesk::Resolution r = image.GetResolution();
    if (!r.defined) return "none";
    using tesk::CalibrationSource;
    switch (r.source) {
        case CalibrationSource::ImageJ:
            return "imagej";
        case CalibrationSource::Amt:
            return "amt";
        case CalibrationSource::Fei:
            return "fei";
        case CalibrationSource::Zeiss:
            return "zeiss";
        case CalibrationSource::TiffTags:
            return "tiff-tags";
        case CalibrationSource::SetByUser:
            return "set-by-user";
        case CalibrationSource::None:
            break;
    }
    return "none";
}

RecordImage MakeRecordImage(const std::string& file, const tesk::Image3d<float>& image,
                            std::size_t objects, const LabelProvenance& labels) {
    // Pixels per micrometre become nanometres per pixel, separately for each axis: 2000 gives 0.5.
    const tesk::Resolution r = image.GetResolution();
    return RecordImage{file,
                       image.GetWidth(),
                       image.GetHeight(),
                       1000.0 / static_cast<double>(r.x),
                       1000.0 / static_cast<double>(r.y),
                       CalibrationName(image),
                       objects,
                       labels};
}

std::string RunRecordPath(const std::string& tablePath) {
    const std::string txt = QuantitativeOutputPath(tablePath);  // the extension replaced by ".txt"
    // QuantitativeOutputPath ends its result in ".txt" in either case, so cutting four characters
    // is right: "r.csv" becomes "r.txt", then "r.velmora.json".
    return txt.substr(0, txt.size() - 4) + ".velmora.json";
}

std::string ProgramVersion() {
    std::string version = VELMORA_PROJECT_VERSION;
    if (*VELMORA_SOURCE_REVISION) version += std::string(" (revision ") + VELMORA_SOURCE_REVISION + ")";
    return version;
}

std::string FormatIso8601(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is in seconds east of UTC. The sign is printed by itself, so the minutes are taken
    // from the magnitude: -12600 gives 210 and prints as "-03:30". The modulo keeps the hours at
    // two digits.
    const long offset = local.tm_gmtoff;
    const int minutes = static_cast<int>((offset < 0 ? -offset : offset) / 60 % (24 * 60));
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return std::string(text) + zone;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        // Plain char may be signed; as unsigned, bytes from 0x80 up are not mistaken for control
        // characters below 0x20.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            // `c` is below 0x80 here, so the escape is six characters, which fit with the
            // terminating null.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (c >= 0x80) {
            const std::size_t n = Utf8SequenceLength(text.substr(i));
            // An invalid byte is replaced by U+FFFD and only that byte is skipped, so reading
            // resumes at the next one: 0xE9 followed by "." gives the replacement character and
            // then the dot.
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
                continue;
            }
            out.append(text.substr(i, n));
            i += n;
            // Both branches for bytes from 0x80 up have moved `i` themselves and must skip the
            // common step at the end of the loop.
            continue;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out + "\"";
}

namespace {

// The parameters `step` of `image` ran with: its own when known, else the run's.
const AnalysisParameters& StepParametersOf(const RecordImage& image, AnalysisStep step,
                                           const AnalysisParameters& run) {
    const std::optional<AnalysisParameters>& own =
        step == AnalysisStep::Detection ? image.labels.detectedWith : image.labels.segmentedWith;
    // The result refers into `image` or `run`, so it must not outlive them.
    return own ? *own : run;
}

// The words of the parameters of `step` for the images `ran` selects: named when all of them
// agree, else a pointer to the record's per-image lists.
template <class Ran>
std::string StepProse(const RunRecord& r, AnalysisStep step, Ran ran) {
    std::optional<std::string> shared;
    for (const RecordImage& image : r.images) {
        if (!ran(image)) continue;
        // Images are compared by the text of this step's parameters, so a difference in the other
        // step does not count, and images whose estimated diameters differ still agree when each
        // asked for an estimate.
        std::string prose = StepParameters(
            AnalysisParameterEntries(StepParametersOf(image, step, r.parameters)), step);
        if (!shared)
            shared = std::move(prose);
        else if (*shared != prose)
            return std::string("parameters differing between images, listed with each image as ") +
                   (step == AnalysisStep::Detection ? "detectionParameters"
                                                    : "segmentationParameters");
    }
    // With no image selected the run's parameters are named; MethodsParagraph asks only when its
    // count is above zero.
    return shared ? *shared : StepParameters(AnalysisParameterEntries(r.parameters), step);
}

}  // namespace

std::string MethodsParagraph(const RunRecord& r) {
    std::size_t detected = 0, loaded = 0, segmented = 0, edited = 0, objects = 0;
    std::size_t uncalibrated = 0;
    // Sorted by name, so the order of the sources does not depend on the order of the images:
    // "amt" comes before "imagej".
    std::map<std::string, std::size_t> calibrations;
    for (const RecordImage& image : r.images) {
        // A bool adds 0 or 1. The counts overlap, as one image may be detected, segmented and
        // edited.
        detected += image.labels.origin == LabelOrigin::Detected;
        loaded += image.labels.origin == LabelOrigin::Loaded;
        segmented += image.labels.segmented;
        edited += image.labels.edited;
        objects += image.objects;
        if (image.calibration == "none")
            ++uncalibrated;
        else
            ++calibrations[image.calibration];
    }
    const std::size_t n = r.images.size();
    const auto ofImages = [n](std::size_t k) {
        // With three images, 3 gives "all 3 images" and 2 gives "2 of 3 images"; a single image is
        // "the image".
        return k == n ? std::string(n == 1 ? "the image" : "all " + std::to_string(n) + " images")
                      : std::to_string(k) + " of " + Count(n, "image", "images");
    };

    std::string text = "Transmission electron micrographs were analysed with Velmora " +
                       r.version + ".";
    if (detected > 0)
        text += " Exosomes were detected automatically in " + ofImages(detected) +
                " by threshold descent on the edge map of the diffused image (" +
                StepProse(r, AnalysisStep::Detection,
                          [](const RecordImage& i) {
                              return i.labels.origin == LabelOrigin::Detected;
                          }) +
                ").";
    if (loaded > 0)
        text += " The labels of " + ofImages(loaded) +
                " were loaded from earlier segmentation results.";
    if (segmented > 0)
        text += " In " + ofImages(segmented) +
                ", the seeds were grown into object regions by a seeded watershed segmentation (" +
                StepProse(r, AnalysisStep::Segmentation,
                          [](const RecordImage& i) { return i.labels.segmented; }) +
                ").";
    if (edited > 0) text += " The labels of " + ofImages(edited) + " were corrected by hand.";
    if (!calibrations.empty()) {
        std::vector<std::string> parts;
        // The count is left out when one source covers all images. Two from ImageJ and one from
        // Zeiss read "ImageJ description (2 images) and Zeiss metadata (1 image)"; a lone source
        // also gets its count when some image has no calibration.
        for (const auto& [name, k] : calibrations)
            parts.push_back(CalibrationProse(name) + (calibrations.size() > 1 || k != n
                                                          ? " (" + Count(k, "image", "images") + ")"
                                                          : std::string()));
        text += " Pixel sizes came from the " + JoinProse(parts) + ".";
    }
    if (uncalibrated > 0)
        text += " " + Count(uncalibrated, "image defines", "images define") +
                " no pixel size; " + (uncalibrated == 1 ? "its" : "their") +
                " measurements assume 1 \u00b5m per pixel.";
    text += " The results comprise " + Count(objects, "object", "objects") + " in " +
            Count(n, "image", "images") +
            "; the size of an object is its equivalent diameter, the diameter of the circle of "
            "the same area.";
    return text;
}

namespace {

// The parameters as a JSON object whose closing brace is indented by `indent`.
std::string ParametersObject(const AnalysisParameters& p, const std::string& indent) {
    const std::vector<RecordParameter> entries = AnalysisParameterEntries(p);
    std::string j = "{";
    // `json` goes in unescaped since it already is JSON text, whereas the name is quoted here.
    // With an `indent` of two spaces the entries stand at four.
    for (std::size_t i = 0; i < entries.size(); ++i)
        j += std::string(i ? "," : "") + "\n" + indent + "  " + JsonString(entries[i].name) +
             ": " + entries[i].json;
    return j + "\n" + indent + "}";
}

}  // namespace

std::string BuildRunRecordJson(const RunRecord& r) {
    std::string j = "{\n";
    j += "  \"program\": \"Velmora\",\n";
    j += "  \"version\": " + JsonString(r.version) + ",\n";
    j += "  \"created\": " + JsonString(r.created) + ",\n";
    j += "  \"table\": " + JsonString(r.table) + ",\n";
    j += "  \"parameters\": " + ParametersObject(r.parameters, "  ") + ",\n";
    j += "  \"images\": [";
    for (std::size_t i = 0; i < r.images.size(); ++i) {
        const RecordImage& im = r.images[i];
        j += std::string(i ? "," : "") + "\n    {\n";
        j += "      \"file\": " + JsonString(im.file) + ",\n";
        j += "      \"width\": " + std::to_string(im.width) + ",\n";
        j += "      \"height\": " + std::to_string(im.height) + ",\n";
        j += "      \"pixelSizeNm\": [" + JsonNumber(im.pixelSizeNmX) + ", " +
             JsonNumber(im.pixelSizeNmY) + "],\n";
        j += "      \"calibration\": " + JsonString(im.calibration) + ",\n";
        j += "      \"objects\": " + std::to_string(im.objects) + ",\n";
        j += "      \"labels\": " + JsonString(LabelsName(im.labels)) + ",\n";
        // The last member written for every image, so it ends without a comma; each optional
        // member below brings its own in front.
        j += std::string("      \"segmented\": ") + (im.labels.segmented ? "true" : "false");
        // The parameters this image's own steps ran with.
        if (im.labels.detectedWith)
            j += ",\n      \"detectionParameters\": " +
                 ParametersObject(*im.labels.detectedWith, "      ");
        if (im.labels.segmentedWith)
            j += ",\n      \"segmentationParameters\": " +
                 ParametersObject(*im.labels.segmentedWith, "      ");
        // What the detection options found for this image, only when they were used.
        if (im.labels.estimatedDiameterNm > 0.0)
            j += ",\n      \"estimatedObjectDiameterNm\": " +
                 JsonNumber(im.labels.estimatedDiameterNm);
        // Tests the flag, not the list: when border objects were kept but none were found, an
        // empty [] is written to say so.
        if (im.labels.borderObjectsFlagged) {
            j += ",\n      \"borderObjects\": [";
            for (std::size_t k = 0; k < im.labels.borderObjects.size(); ++k)
                j += (k ? ", " : "") + std::to_string(im.labels.borderObjects[k]);
            j += "]";
        }
        j += "\n    }";
    }
    // Without images the bracket closes on the same line, giving "images": [].
    j += r.images.empty() ? "],\n" : "\n  ],\n";
    j += "  \"methods\": " + JsonString(MethodsParagraph(r)) + "\n";
    j += "}\n";
    return j;
}

void WriteRunRecord(const std::string& path, const RunRecord& record) {
    // The whole record is built first, so an exception while building it does not touch the file.
    WriteTextFileSafely(path, BuildRunRecordJson(record));
}

}  // namespace Velmora
