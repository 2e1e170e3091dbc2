/*
 * Checks typed numbers in steps and words the reason when one is refused. ReadParameterText lets
 * ReadDecimalText parse the text and count its decimals, then compares count and value with the
 * range; the first check that fails decides the error. RangeText and ParameterValueText share one
 * trimming helper, and ParameterTextMessage puts the range text into the sentence for the user.
 */
#include "data/parameter_text.h"

#include <charconv>
#include <cmath>

#include "data/number_format.h"

namespace Velmora {

std::optional<double> ReadDecimalText(std::string_view text, bool commaIsPoint,
                                      std::size_t* decimals) {
    std::string normal;  // '-'? digits, '.'?, digits: what from_chars reads
    // `digits` counts both sides of the point, so "." or "-" alone is refused at the end. `after`
    // includes trailing zeros, so "1.50" has two decimals.
    std::size_t digits = 0, after = 0;
    bool point = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            ++digits;
            if (point) ++after;
        } else if ((c == '.' || (c == ',' && commaIsPoint)) && !point) {
            point = true;
            if (digits == 0) normal += '0';  // from_chars wants a digit before the point
            normal += '.';
            continue;
        } else if (c == '-' && i == 0) {
        } else {
            return std::nullopt;
        }
        normal += c;
    }
    if (digits == 0) return std::nullopt;
    double parsed = 0.0;
    const auto r = std::from_chars(normal.data(), normal.data() + normal.size(), parsed);
    // from_chars reports a number too large for double as an error, and the end pointer must show
    // that the whole text was used.
    if (r.ec != std::errc() || r.ptr != normal.data() + normal.size()) return std::nullopt;
    if (decimals) *decimals = after;
    return parsed;
}

ParameterReading ReadParameterText(std::string_view text, const ParameterRange& range,
                                   bool commaIsPoint) {
    if (text.empty()) return {ParameterTextError::Empty};
    std::size_t decimals = 0;
    const std::optional<double> parsed = ReadDecimalText(text, commaIsPoint, &decimals);
    if (!parsed) return {ParameterTextError::NotANumber};
    // Decimals are judged as typed, not by value: with one decimal allowed, "1.50" is refused
    // although it equals 1.5.
    if (decimals > static_cast<std::size_t>(range.decimals))
        return {ParameterTextError::TooManyDecimals};
    const float value = static_cast<float>(*parsed);
    if (!(double(value) >= range.min && double(value) <= range.max))
        return {ParameterTextError::OutOfRange};
    // -0.0f compares equal to 0.0f, so this drops the sign of a negative zero.
    return {ParameterTextError::None, value == 0.0f ? 0.0f : value};
}

namespace {

// Cuts zeros only behind a point: at three decimals 0.15 goes from "0.150" to "0.15" and 1 from
// "1.000" to "1", while "5000" at no decimals stays whole.
std::string Trimmed(double v, int decimals) {
    std::string s;
    AppendFixed(s, v, decimals);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // At three decimals -0.0004 is rounded to "-0.000" and trimmed to "-0".
    if (s == "-0") s = "0";
    return s;
}

}  // namespace

std::string RangeText(const ParameterRange& range) {
    return Trimmed(range.min, range.decimals) + " to " + Trimmed(range.max, range.decimals);
}

std::string ParameterValueText(float value, const ParameterRange& range) {
    return Trimmed(value, range.decimals);
}

std::string ParameterTextMessage(std::string_view field, std::string_view text,
                                 const ParameterRange& range, ParameterTextError error) {
    const std::string name(field), quoted = "'" + std::string(text) + "'";
    const std::string expected = "Enter a number from " + RangeText(range) + ".";
    switch (error) {
        case ParameterTextError::None:
            break;
        case ParameterTextError::Empty:
            return name + " is empty. " + expected;
        case ParameterTextError::NotANumber:
            return name + ": " + quoted + " is not a number. " + expected;
        case ParameterTextError::TooManyDecimals:
            return name + ": " + quoted + " has more than " + std::to_string(range.decimals) +
                   (range.decimals == 1 ? " decimal. " : " decimals. ") + expected;
        case ParameterTextError::OutOfRange:
            return name + ": " + std::string(text) + " is outside the range " + RangeText(range) +
                   ".";
    }
    return {};
}

}  // namespace Velmora
