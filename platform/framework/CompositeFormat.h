#pragma once
// Composite formatting in the standard .NET way: "{index[,alignment][:formatString]}", "{{" and
// "}}" escapes, numeric format strings (D, E, F, G, N, P, R, X and custom patterns such as
// "#,##0.00"), with the culture's number symbols. "{[0]}" is read as "{0}" (an index in square
// brackets is the plain index). Numbers round on the exact value of the binary number, an exact
// midpoint away from zero; a double's or float's default text is the shortest one that reads back
// as the same value. Currency ("C") is not supported. Safe to call from any thread.

#include "platform/framework/Culture.h"
#include "platform/framework/FormatArg.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace framework {

struct FormatResult {
    std::string text;                  // the formatted text; the raw format when error is set
    std::optional<std::string> error;  // a malformed format or a missing argument
};

// Never throws: a malformed format, an index beyond the arguments or a format string that an
// argument does not take gives the format text unchanged and the reason in `error`.
FormatResult CompositeFormat(std::string_view format, std::span<const FormatArg> args, const Culture& culture);

// The text of one value under a format string ("" = the default text of its kind).
// Returns nullopt for a format string the value's kind does not accept ("X" for a double, "R" for
// an integer, an unknown letter, a precision above 10000). Texts, truth values and none keep their
// own text whatever the format string.
std::optional<std::string> FormatValue(const FormatArg& value, std::string_view formatString, const Culture& culture);

}  // namespace framework
