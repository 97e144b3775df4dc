#pragma once
// The text rules of the online-parameter getters: the culture-independent general form of a
// double, and the parsers of bool, 32-bit integer and single-precision texts (the last two in
// the number format of a culture). Pure functions, safe on any thread.

#include "platform/framework/Culture.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ParamText {

// At most 15 significant digits, a point as separator, no trailing zeros, and exponent notation
// ("1E+15", "1E-05") when the magnitude is at least 1e15 or below 0.0001.
std::string FormatDouble(double value);

// "True" or "False" in any letter case; white space and NUL characters at either end ignored.
std::optional<bool> ParseBool(std::string_view text);

// Optional white space, an optional leading sign of the culture (or the hyphen-minus, a minus in
// every culture), decimal digits only; none for any other form or a value outside the 32-bit
// signed range.
std::optional<int32_t> ParseInt32(std::string_view text, const framework::Culture& culture);

// Optional white space, an optional leading sign (as for integers), digits with the culture's
// group separator in the integer part, the culture's decimal separator, an optional exponent; or
// the culture's NaN and infinity texts exactly. None for any other form or a value that overflows
// single precision.
std::optional<float> ParseFloat(std::string_view text, const framework::Culture& culture);

}  // namespace ParamText
