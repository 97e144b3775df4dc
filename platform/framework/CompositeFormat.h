#pragma once
// Composite formatting in the standard .NET way: "{index[,alignment][:formatString]}", "{{" and
// "}}" escapes; each item's value is written by FormatValue (NumberFormat.h) with the culture's
// number symbols. "{[0]}" is read as "{0}" (an index in square brackets is the plain index).
// Safe to call from any thread.

#include "platform/framework/Culture.h"
#include "platform/framework/FormatArg.h"
#include "platform/framework/NumberFormat.h"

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

}  // namespace framework
