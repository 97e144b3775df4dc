#pragma once
// Custom numeric format patterns such as "#,##0.00", "0.0E+00" or "0;(0);zero": 0 and # digit
// places, "." decimal point, "," grouping (or, right before the point, scaling by 1000), % and
// per mille, E0/E+0/E-0 exponents, quoted and escaped literals, and up to three ";" sections
// (positive, negative, zero). Plain values; safe on any thread.

#include "platform/framework/Culture.h"
#include "platform/framework/DecimalDigits.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace framework {

// One section of a custom pattern, read once before any digit is written.
struct CustomNumberPattern {
    std::string_view Text;      // the section, up to the ';' that ends it
    bool First = true;          // the pattern's first section (the only one that writes a minus sign)
    int DigitCount = 0;         // '0' and '#' places
    int DecimalPos = 0;         // places before the decimal point
    int ZeroIntegerPlaces = 0;  // integer places from the first '0' to the point, written as '0' when empty
    int ZeroDecimalPlaces = 0;  // decimal places up to the last '0', written as '0' when empty
    int ScaleAdjust = 0;        // powers of ten added by % and per mille, less 3 per scaling comma
    bool Scientific = false;    // has an exponent (E0, E+0 or E-0)
    bool Grouped = false;       // writes group separators

    // Reads the section of `pattern` that starts at `begin`.
    static CustomNumberPattern Parse(std::string_view pattern, size_t begin);

    // Where section 0 (positive), 1 (negative) or 2 (zero) of a pattern starts; 0 when the
    // pattern has no such section or it is empty.
    static size_t FindSection(std::string_view pattern, int section);

    // The text of a number under a pattern: picks the section by the number's sign, rounds to
    // the section's places and takes the zero section when the number rounds to zero.
    static std::string Format(DecimalDigits digits, std::string_view pattern, const Culture& culture);

private:
    std::string Write(DecimalDigits d, const Culture& c) const;
};

}  // namespace framework
