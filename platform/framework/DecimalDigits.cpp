/*
 * Turns numbers into significant digits and a Scale that places the decimal point: the value is
 * 0.Digits times ten to the Scale, so 314 is "314" with Scale 3. Floating values go through
 * scientific std::to_chars text and integers through std::to_string, and both lose trailing zeros.
 * Zero is an empty digit string.
 */
#include "platform/framework/DecimalDigits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace framework {
namespace {

// Scale counts from the front, so dropping zeros at the end leaves it valid.
void StripTrailingZeros(DecimalDigits& d) {
    while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
    if (d.Digits.empty()) d.Scale = 0;
}

// Reads std::to_chars scientific text of a non-negative value ("3.14e+00").
DecimalDigits FromScientific(std::string_view text, bool negative) {
    DecimalDigits d;
    d.Negative = negative;
    d.Floating = true;
    size_t e = text.find('e');
    for (char c : text.substr(0, e)) {
        if (c != '.') d.Digits += c;
    }
    if (d.Digits.find_first_not_of('0') == std::string::npos) {
        d.Digits.clear();
        return d;
    }
    const char* expBegin = text.data() + e + 1;
    // std::from_chars accepts a leading '-' but not a '+'.
    if (*expBegin == '+') ++expBegin;
    int exponent = 0;
    std::from_chars(expBegin, text.data() + text.size(), exponent);
    // The text has one digit before its point, so "3.14e+00" becomes "314" with Scale 1.
    d.Scale = exponent + 1;
    StripTrailingZeros(d);
    return d;
}

// Instantiated per type because the shortest text that reads back differs: 0.1f gives "1", while
// widened to double it would show the float's error.
template <class F>
DecimalDigits ShortestOf(F v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    return FromScientific(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), std::signbit(v));
}

}  // namespace

DecimalDigits DecimalDigits::Exact(double value) {
    char buf[1024];
    // A double has at most 767 significant digits, so this precision loses nothing. The value must
    // be finite, as the parser looks for an exponent.
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 770);
    return FromScientific(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), std::signbit(value));
}

DecimalDigits DecimalDigits::Shortest(double value) { return ShortestOf(value); }
DecimalDigits DecimalDigits::Shortest(float value) { return ShortestOf(value); }

DecimalDigits DecimalDigits::Integer(uint64_t magnitude, bool negative) {
    DecimalDigits d;
    if (magnitude == 0) return d;
    d.Negative = negative;
    d.Digits = std::to_string(magnitude);
    d.Scale = static_cast<int>(d.Digits.size());
    StripTrailingZeros(d);
    return d;
}

void DecimalDigits::Round(int count) {
    int n = static_cast<int>(Digits.size());
    int i = std::clamp(count, 0, n);
    // A negative count fails this test and rounds to zero; a count of 0 can still round up, 0.6 to
    // 1.
    if (i == count && i < n && Digits[i] >= '5') {
        while (i > 0 && Digits[i - 1] == '9') --i;
        if (i > 0) {
            // The carry has passed the nines, which are cut off: "1996" to 3 digits becomes "2"
            // with the same Scale, 2000.
            ++Digits[i - 1];
        } else {
            // All kept digits were nines: "996" to 2 digits becomes "1" and Scale goes from 3 to
            // 4, 1000.
            ++Scale;
            Digits[0] = '1';
            i = 1;
        }
    } else {
        while (i > 0 && Digits[i - 1] == '0') --i;
    }
    Digits.resize(static_cast<size_t>(i));
    if (i == 0) {
        Scale = 0;
        // Floating values keep the sign of a negative zero; integers have none.
        if (!Floating) Negative = false;
    }
}

void AppendExponent(std::string& out, const Culture& culture, int exponent, char expChar, int minDigits,
                    bool positiveSign) {
    out += expChar;
    if (exponent < 0) {
        out += culture.NegativeSign();
        exponent = -exponent;
    } else if (positiveSign) {
        out += culture.PositiveSign();
    }
    std::string digits = std::to_string(exponent);
    if (static_cast<int>(digits.size()) < minDigits) out.append(static_cast<size_t>(minDigits) - digits.size(), '0');
    out += digits;
}

}  // namespace framework
