#pragma once
// The decimal digits of a number and their rounding: what the standard and the custom numeric
// formats write from. Plain values; safe on any thread.

#include "platform/framework/Culture.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace framework {

// value = 0.D1D2D3... x 10^Scale, with no leading or trailing zeros; no digits for zero.
// Floating-point values keep their sign at zero ("-0", "-0.00"), integers do not.
struct DecimalDigits {
    std::string Digits;
    int Scale = 0;
    bool Negative = false;
    bool Floating = false;

    // Every double has a finite decimal expansion of at most 767 significant digits, so rounding
    // these digits rounds the value itself.
    static DecimalDigits Exact(double value);
    // The fewest digits that read back as the same value of its own type.
    static DecimalDigits Shortest(double value);
    static DecimalDigits Shortest(float value);
    static DecimalDigits Integer(uint64_t magnitude, bool negative);

    // The digit at `i`, '\0' past the last one.
    char At(size_t i) const { return i < Digits.size() ? Digits[i] : '\0'; }
    // Keeps `count` digits, an exact midpoint rounded away from zero. A count below zero keeps
    // none; a value that keeps none is zero (an integer loses its sign).
    void Round(int count);
};

// Writes an exponent: `expChar`, the culture's sign (the plus sign only when `positiveSign`),
// then at least `minDigits` digits.
void AppendExponent(std::string& out, const Culture& culture, int exponent, char expChar, int minDigits,
                    bool positiveSign);

}  // namespace framework
