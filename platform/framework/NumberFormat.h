#pragma once
// Numeric format strings in the standard .NET way: D, E, F, G, N, P, R and X with an optional
// precision, and custom patterns such as "#,##0.00", with the culture's number symbols. Numbers
// round on the exact value of the binary number, an exact midpoint away from zero; a double's or
// float's default text is the shortest one that reads back as the same value. Currency ("C") is
// not supported. Safe to call from any thread.

#include "platform/framework/Culture.h"
#include "platform/framework/FormatArg.h"

#include <optional>
#include <string>
#include <string_view>

namespace framework {

// The text of one value under a format string ("" = the default text of its kind).
// Returns nullopt for a format string the value's kind does not accept ("X" for a double, "R" for
// an integer, an unknown letter, a precision above 10000). Texts, truth values and none keep their
// own text whatever the format string.
std::optional<std::string> FormatValue(const FormatArg& value, std::string_view formatString, const Culture& culture);

}  // namespace framework
