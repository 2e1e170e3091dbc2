// Reading a parameter typed as text: a plain decimal number with at most the range's decimals,
// within its inclusive range. Shared by the parameters dialog and the batch tool, each of which
// words its own messages from the failure returned here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "detection/parameters.h"

namespace Velmora {

enum class ParameterTextError { None, Empty, NotANumber, TooManyDecimals, OutOfRange };

struct ParameterReading {
    ParameterTextError error = ParameterTextError::None;
    float value = 0.0f;  // valid when error is None
};

// The number a plain decimal text gives: digits with an optional leading '-' and at most one
// decimal point ("5.", ".5" and "-0" are numbers; no exponent, no '+', no spaces); with
// `commaIsPoint` a single ',' stands for the point. Nothing for any other text. `decimals`, when
// given, receives the count of digits after the point. Every field that reads a number typed by
// the user goes through here, so that all of them accept the same texts.
std::optional<double> ReadDecimalText(std::string_view text, bool commaIsPoint,
                                      std::size_t* decimals = nullptr);

// Digits with an optional leading '-' and at most one decimal point ("5.", ".5" and "-0" are
// numbers); with `commaIsPoint` a single ',' stands for the point, as many locales type it.
// The text is read as double and stored as float; it is in range when the float, widened again,
// lies within the bounds. A negative zero reads as 0.
ParameterReading ReadParameterText(std::string_view text, const ParameterRange& range,
                                   bool commaIsPoint);

// "0 to 1", "0.1 to 1.9", "0 to 5000": the bounds at the range's decimals, trailing zeros cut.
std::string RangeText(const ParameterRange& range);

// A value at the range's decimals with trailing zeros cut ("0.15", "1"), always with the point.
std::string ParameterValueText(float value, const ParameterRange& range);

// What the parameters dialog says when `text`, typed in the field `field`, is refused: the field,
// what is wrong and the range ("Area fraction (alpha): 1.5 is outside the range 0 to 1.").
std::string ParameterTextMessage(std::string_view field, std::string_view text,
                                 const ParameterRange& range, ParameterTextError error);

}  // namespace Velmora
