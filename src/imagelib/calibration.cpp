/*
 * Works out how many pixels cover a micrometre from the metadata of a TIFF image, and computes tag
 * values that read back to a given resolution. ParseCalibration tries one reader per metadata
 * format in a fixed order; each turns its own units into PixelsPerMicrometre or returns nothing,
 * which passes control to the next. The first plausible result wins, and implausible ones met
 * before it are kept in the rejected list. The readers share the small text helpers, which return
 * views into the caller's strings, so the tags must outlive those views.
 */
#include "imagelib/calibration.h"

#include <tiffio.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace tesk {
namespace {

// Micrometres per unit for the length units microscope software names.
std::optional<double> MicrometresPerUnit(std::string_view unit) {
    if (unit == "pm") return 1e-6;
    if (unit == "nm") return 1e-3;
    // The micro sign arrives in several encodings: UTF-8, a single Latin-1 byte, the Greek letter
    // mu in UTF-8, and a literal backslash escape left as text. Matching is exact and
    // case-sensitive.
    if (unit == "um" || unit == "micron" || unit == "microns" || unit == "\xC2\xB5m" ||
        unit == "\xB5m" || unit == "\xCE\xBCm" || unit == "\\u00B5m")
        return 1.0;
    if (unit == "mm") return 1e3;
    // An unknown unit gives no value instead of a guessed factor, so the reader that asked yields
    // nothing.
    return std::nullopt;
}

// A positive finite number at the start of `s` (leading blanks skipped); from_chars reads
// exponents of any length ("1.488095e-009") and never depends on the locale.
std::optional<double> ParseNumber(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // from_chars does not accept a leading plus sign.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Text after the number is ignored, so "2.5 nm" gives 2.5. Zero and negative values are
    // refused here because callers divide by the result or use it as a scale.
    if (ec != std::errc() || end == s.data() || !std::isfinite(v) || v <= 0) return std::nullopt;
    return v;
}

std::string_view Trim(std::string_view s) {
    // Trailing NULs go too, since a tag's text can carry its terminator along.
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t' ||
                          s.back() == '\0'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// Calls `line` for each line of `text` (LF, CR LF or lone CR), trimmed; stops when it returns
// true.
template <class F>
void ForEachLine(std::string_view text, F&& line) {
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        // On the last line `end` is npos, and substr then takes all that remains.
        if (line(Trim(text.substr(0, end)))) return;
        if (end == std::string_view::npos) return;
        // CR LF must be consumed as one break: "a\r\nb" drops three characters and leaves "b",
        // with no empty line between.
        const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        text.remove_prefix(end + (crlf ? 2 : 1));
    }
}

// The value of "key=" on its own line.
std::optional<std::string_view> LineValue(std::string_view text, std::string_view key) {
    std::optional<std::string_view> value;
    ForEachLine(text, [&](std::string_view line) {
        // The length test comes first so that line[key.size()] exists. Requiring '=' right after
        // the key keeps "unit" from matching "units=...".
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            line[key.size()] == '=') {
            value = Trim(line.substr(key.size() + 1));
            // The first matching line wins, even when its value is empty.
            return true;
        }
        return false;
    });
    return value;
}

bool IsImageJ(std::string_view desc) { return desc.substr(0, 7) == "ImageJ="; }

// The common form every reader converts to, in double precision until ParseCalibration narrows it
// to float.
struct PixelsPerMicrometre {
    double x, y;
};

std::optional<PixelsPerMicrometre> FromImageJ(const CalibrationTags& t) {
    const auto um = ImageJUnitMicrometres(t.description);
    if (!um || !t.xResolution) return std::nullopt;
    // The resolution counts pixels per named unit, whatever the resolution unit tag says: 0.5
    // pixels per nm becomes 0.5 / 1e-3 = 500 per micrometre. A missing y takes x.
    return PixelsPerMicrometre{*t.xResolution / *um, t.yResolution.value_or(*t.xResolution) / *um};
}

std::optional<PixelsPerMicrometre> FromAmt(const CalibrationTags& t) {
    const std::string_view desc = t.description;
    const auto number = [&](std::string_view key) -> std::optional<double> {
        // Keys are searched anywhere in the description, not per line.
        const std::size_t at = desc.find(key);
        return at == std::string_view::npos ? std::nullopt
                                            : ParseNumber(desc.substr(at + key.size()));
    };
    const auto x = number("XpixCal=");
    const std::size_t u = desc.find("Unit=");
    if (!x || u == std::string_view::npos) return std::nullopt;
    const std::string_view unit = desc.substr(u + 5);
    double um = 0;
    // `unit` runs to the end of the description, so only its beginning can be compared.
    if (unit.substr(0, 6) == "micron" || unit.substr(0, 2) == "um" ||
        unit.substr(0, 3) == "\xC2\xB5m")
        um = 1.0;
    else if (unit.substr(0, 2) == "nm")
        um = 1e-3;
    else
        return std::nullopt;
    return PixelsPerMicrometre{*x / um, number("YpixCal=").value_or(*x) / um};
}

// [Scan] PixelWidth / PixelHeight, metres per pixel.
std::optional<PixelsPerMicrometre> FromFei(const CalibrationTags& t) {
    std::optional<double> width, height;
    bool inScan = false;
    ForEachLine(t.feiMetadata, [&](std::string_view line) {
        if (line.starts_with('[')) {
            // Any other section header ends the scan section, so equally named keys elsewhere are
            // not read.
            inScan = line == "[Scan]";
        } else if (inScan) {
            const std::size_t eq = line.find('=');
            if (eq != std::string_view::npos) {
                const std::string_view key = Trim(line.substr(0, eq));
                if (key == "PixelWidth") width = ParseNumber(line.substr(eq + 1));
                if (key == "PixelHeight") height = ParseNumber(line.substr(eq + 1));
            }
        }
        return false;
    });
    if (!width) return std::nullopt;
    // A size per pixel has to be inverted: 2e-9 m gives 1e-6 / 2e-9 = 500 pixels per micrometre.
    // An absent or unreadable height falls back to the width.
    return PixelsPerMicrometre{1e-6 / *width, 1e-6 / height.value_or(*width)};
}

// "AP_PIXEL_SIZE" then "Pixel Size = <value> <unit>".
std::optional<PixelsPerMicrometre> FromZeiss(const CalibrationTags& t) {
    std::optional<PixelsPerMicrometre> result;
    bool next = false;
    ForEachLine(t.zeissMetadata, [&](std::string_view line) {
        // Only the line directly after the marker is examined, and the search stops there whether
        // or not it parses.
        if (next) {
            const std::size_t eq = line.find('=');
            if (eq == std::string_view::npos || Trim(line.substr(0, eq)) != "Pixel Size")
                return true;
            std::string_view rest = Trim(line.substr(eq + 1));
            const auto value = ParseNumber(rest);
            // The unit is whatever follows the last blank: "2.5 nm" gives 1 / (2.5 * 1e-3) = 400
            // pixels per micrometre, used for both axes.
            const std::size_t space = rest.find_last_of(" \t");
            const auto um = space == std::string_view::npos
                                ? std::nullopt
                                : MicrometresPerUnit(Trim(rest.substr(space + 1)));
            if (value && um) result = PixelsPerMicrometre{1.0 / (*value * *um), 1.0 / (*value * *um)};
            return true;
        }
        next = line == "AP_PIXEL_SIZE";
        return false;
    });
    return result;
}

std::optional<PixelsPerMicrometre> FromTags(const CalibrationTags& t) {
    if (!t.xResolution) return std::nullopt;
    const double x = *t.xResolution, y = t.yResolution.value_or(*t.xResolution);
    // TIFF defines inch as the default when the unit tag is absent.
    const std::uint16_t unit = t.resolutionUnit.value_or(RESUNIT_INCH);
    // 72 dpi is what many writers put into every file: it says nothing about the sample.
    if (unit == RESUNIT_INCH && !(x == 72.0 && y == 72.0)) return PixelsPerMicrometre{x / 25400.0, y / 25400.0};
    if (unit == RESUNIT_CENTIMETER) return PixelsPerMicrometre{x / 10000.0, y / 10000.0};
    return std::nullopt;
}

// Guards against zero tag values and quotients that overflow to infinity.
bool Usable(double v) { return std::isfinite(v) && v > 0.0; }

}  // namespace

std::string_view CalibrationSourceName(CalibrationSource source) {
    switch (source) {
        case CalibrationSource::ImageJ:
            return "ImageJ";
        case CalibrationSource::Amt:
            return "AMT";
        case CalibrationSource::Fei:
            return "FEI";
        case CalibrationSource::Zeiss:
            return "Zeiss";
        case CalibrationSource::TiffTags:
            return "TIFF tags";
        case CalibrationSource::SetByUser:
            return "set by user";
        case CalibrationSource::None:
            break;
    }
    return "none";
}

// Both bounds are inclusive and both axes must pass; NaN fails every comparison and so is
// implausible.
bool IsPlausibleResolution(double x, double y) {
    const auto in = [](double v) {
        return v >= minPlausiblePixelsPerMicrometre && v <= maxPlausiblePixelsPerMicrometre;
    };
    return in(x) && in(y);
}

Calibration ParseCalibration(const CalibrationTags& tags) {
    using Reader = std::optional<PixelsPerMicrometre> (*)(const CalibrationTags&);
    // The order is the precedence: plain resolution tags come last, consulted only when no
    // format-specific metadata gave a plausible value.
    const std::pair<CalibrationSource, Reader> sources[] = {
        {CalibrationSource::ImageJ, FromImageJ}, {CalibrationSource::Amt, FromAmt},
        {CalibrationSource::Fei, FromFei},       {CalibrationSource::Zeiss, FromZeiss},
        {CalibrationSource::TiffTags, FromTags},
    };
    Calibration c;
    for (const auto& [source, read] : sources) {
        const auto r = read(tags);
        // Unusable numbers are skipped without a trace, unlike the implausible ones below, which
        // are recorded with their source.
        if (!r || !Usable(r->x) || !Usable(r->y)) continue;
        if (!IsPlausibleResolution(r->x, r->y)) {
            c.rejected.push_back({source, r->x, r->y});
            continue;
        }
        c.resolution = {static_cast<float>(r->x), static_cast<float>(r->y), 1.0f, true, source};
        return c;
    }
    return c;
}

// Empty when the description does not start with the ImageJ marker, has no unit line, or names an
// unknown unit.
std::optional<double> ImageJUnitMicrometres(std::string_view description) {
    if (!IsImageJ(description)) return std::nullopt;
    const auto unit = LineValue(description, "unit");
    return unit ? MicrometresPerUnit(*unit) : std::nullopt;
}

// Read back through FromImageJ, this unit has factor 1, so the resolution tags beside it count as
// pixels per micrometre.
std::string ImageJCalibrationDescription() { return "ImageJ=1.11a\nunit=micron\n"; }

// Searches for the float that, divided by `umPerUnit` in double and rounded to float, returns
// exactly `ppum`. The rounded product can miss by a few representable values, so it and three
// neighbours on each side are tried, nearest first. For 500 and 10000 the product 5000000 already
// fits. If none fits, the rounded product is returned.
float TagForResolution(float ppum, double umPerUnit) {
    const float nearest = static_cast<float>(double{ppum} * umPerUnit);
    float below = nearest, above = nearest;
    for (int step = 0; step < 4; ++step) {
        if (static_cast<float>(double{above} / umPerUnit) == ppum) return above;
        if (static_cast<float>(double{below} / umPerUnit) == ppum) return below;
        above = std::nextafter(above, std::numeric_limits<float>::max());
        below = std::nextafter(below, 0.0f);
    }
    return nearest;
}

}  // namespace tesk
