/*
 * Turns one value into text under a .NET-style format string, or returns nullopt when the value's
 * kind does not take that format. FormatValue branches on the value's type, ParseSpecifier splits
 * the format into letter and precision or marks it as a custom pattern, and FormatInteger or
 * FormatFloating obtains the digits. These travel as a DecimalDigits read as 0.Digits times ten to
 * the power Scale, so 1234.5 is "12345" with Scale 4. StandardNumber rounds its own copy and
 * writes the sign before calling an Append function, because those neither round nor look at
 * Negative.
 */
#include "platform/framework/NumberFormat.h"

#include "platform/framework/CustomNumberPattern.h"
#include "platform/framework/DecimalDigits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace framework {
namespace {

// Digits kept for the shortest round-trip text before it switches to exponent notation, and
// significant digits a custom pattern sees.
constexpr int DOUBLE_PRECISION = 15;
constexpr int SINGLE_PRECISION = 7;
constexpr int DEFAULT_DECIMALS = 2;
// Counts digits after the point; the 'E' case adds one for the digit before it.
constexpr int DEFAULT_EXPONENT_DIGITS = 6;
// Keeps a bad text from asking for gigabytes of output.
constexpr int MAX_PRECISION = 10000;

// Expects digits already cut to the wanted precision: maxDigits only decides between plain and
// exponent notation and drops nothing.
void AppendGeneral(std::string& out, const DecimalDigits& d, int maxDigits, char expChar, const Culture& c) {
    int digPos = d.Scale;
    bool scientific = false;
    // With 15 digits allowed, Scale 16 (1E+15) goes to exponent notation while Scale 15 is written
    // out. On the small side 0.0001 has Scale -3 and stays plain, and 0.00001 has Scale -4 and
    // does not. Setting digPos to 1 then leaves one digit before the point.
    if (digPos > maxDigits || digPos < -3) {
        digPos = 1;
        scientific = true;
    }
    size_t cur = 0;
    if (digPos > 0) {
        do {
            out += d.At(cur) ? d.Digits[cur++] : '0';
        } while (--digPos > 0);
    } else {
        out += '0';
    }
    // The separator appears only if something follows it, so 1200 ends without one. For 0.05,
    // Scale is -1: one zero is written after the separator, then the remaining "5".
    if (d.At(cur) || digPos < 0) {
        out += c.DecimalSeparator();
        for (; digPos < 0; ++digPos) out += '0';
        out.append(d.Digits, cur);
    }
    if (scientific) AppendExponent(out, c, d.Scale - 1, expChar, 2, true);
}

// Here `digits` counts the leading digit too, so a precision of 2 arrives as 3. Missing digits are
// filled with '0', and a count of 1 writes no separator.
void AppendScientific(std::string& out, const DecimalDigits& d, int digits, char expChar, const Culture& c) {
    size_t cur = 0;
    out += d.At(cur) ? d.Digits[cur++] : '0';
    if (digits != 1) out += c.DecimalSeparator();
    while (--digits > 0) out += d.At(cur) ? d.Digits[cur++] : '0';
    // Zero has no digits, so its Scale gives no usable exponent and 0 is passed instead.
    AppendExponent(out, c, d.Digits.empty() ? 0 : d.Scale - 1, expChar, 3, true);
}

void AppendFixed(std::string& out, const DecimalDigits& d, int decimals, bool grouped, const Culture& c) {
    int digPos = d.Scale;
    size_t cur = 0;
    if (digPos > 0) {
        std::string whole;
        for (; digPos > 0; --digPos) whole += d.At(cur) ? d.Digits[cur++] : '0';
        if (grouped && !c.GroupSeparator().empty()) {
            for (size_t k = 0; k < whole.size(); ++k) {
                // A separator goes in wherever the digits still to come are a multiple of three:
                // "1234567" gets one at k = 1 (six left) and at k = 4 (three left). The k > 0 test
                // stops "123456" from starting with one.
                if (k > 0 && (whole.size() - k) % 3 == 0) out += c.GroupSeparator();
                out += whole[k];
            }
        } else {
            out += whole;
        }
    } else {
        out += '0';
    }
    if (decimals > 0) {
        out += c.DecimalSeparator();
        if (digPos < 0) {
            // A negative digPos is the number of zeros between the point and the first digit.
            // 0.00123 (Scale -2) with 3 decimals gets two zeros and then one digit, "0.001"; the
            // min keeps the zeros from running past the requested decimals.
            int zeros = std::min(-digPos, decimals);
            out.append(static_cast<size_t>(zeros), '0');
            decimals -= zeros;
        }
        for (; decimals > 0; --decimals) out += d.At(cur) ? d.Digits[cur++] : '0';
    }
}

// E, F, N, P and G with a precision, on digits that are exact (integers, or a double's full
// expansion).
std::optional<std::string> StandardNumber(DecimalDigits d, char fmt, int precision, const Culture& c) {
    std::string out;
    switch (fmt) {
        case 'E':
        case 'e': {
            int digits = (precision < 0 ? DEFAULT_EXPONENT_DIGITS : precision) + 1;
            d.Round(digits);
            if (d.Negative) out += c.NegativeSign();
            AppendScientific(out, d, digits, fmt, c);
            return out;
        }
        case 'F':
        case 'f':
        case 'N':
        case 'n': {
            int decimals = precision < 0 ? DEFAULT_DECIMALS : precision;
            // Round takes a count of significant digits, so the digits before the point are added
            // to the decimals: 0.125 under F2 has Scale 0 and keeps two, giving "0.13".
            d.Round(d.Scale + decimals);
            if (d.Negative) out += c.NegativeSign();
            AppendFixed(out, d, decimals, fmt == 'N' || fmt == 'n', c);
            return out;
        }
        case 'P':
        case 'p': {
            int decimals = precision < 0 ? DEFAULT_DECIMALS : precision;
            // Moving the point two places multiplies by 100 without touching the digits. It must
            // come before Round, whose count depends on Scale: 0.125 under P1 gets Scale 2, keeps
            // three digits and reads "12.5 %".
            d.Scale += 2;
            d.Round(d.Scale + decimals);
            if (d.Negative) out += c.NegativeSign();
            AppendFixed(out, d, decimals, true, c);
            out += " %";
            return out;
        }
        case 'G':
        case 'g': {
            // Precision is above zero here, since both callers deal with a missing or zero G
            // precision themselves.
            d.Round(precision);
            if (d.Negative) out += c.NegativeSign();
            AppendGeneral(out, d, precision, fmt == 'G' ? 'E' : 'e', c);
            return out;
        }
        default: return std::nullopt;
    }
}

struct Specifier {
    char fmt = 'G';      // '\0' for a custom pattern
    int precision = -1;  // -1 when not given
};

// A letter followed only by digits is a standard format ("F2", "x8"); anything else is a custom
// pattern. nullopt for a precision beyond what we are willing to write.
std::optional<Specifier> ParseSpecifier(std::string_view f) {
    if (f.empty()) return Specifier{};
    char first = f[0];
    bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    if (letter && std::all_of(f.begin() + 1, f.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        if (f.size() == 1) return Specifier{first, -1};
        // At most five digits remain after the letter, so from_chars cannot overflow an int and
        // its result needs no check. The limit counts characters, so leading zeros use it up as
        // well.
        if (f.size() > 6) return std::nullopt;
        int precision = 0;
        std::from_chars(f.data() + 1, f.data() + f.size(), precision);
        if (precision > MAX_PRECISION) return std::nullopt;
        return Specifier{first, precision};
    }
    return Specifier{'\0', -1};
}

std::string SignedDecimal(uint64_t magnitude, bool negative, const Culture& c) {
    return (negative ? c.NegativeSign() : std::string()) + std::to_string(magnitude);
}

// Takes the number in two forms: `magnitude` with `negative` for the decimal formats, and `bits`,
// the two's complement pattern at the type's own width, for X. An int32_t of -1 therefore gives
// "FFFFFFFF", not sixteen digits.
std::optional<std::string> FormatInteger(uint64_t magnitude, bool negative, uint64_t bits, Specifier s,
                                         std::string_view f, const Culture& c) {
    switch (s.fmt) {
        case '\0': return CustomNumberPattern::Format(DecimalDigits::Integer(magnitude, negative), f, c);
        case 'G':
        case 'g':
            if (s.precision <= 0) return SignedDecimal(magnitude, negative, c);
            return StandardNumber(DecimalDigits::Integer(magnitude, negative), s.fmt, s.precision, c);
        case 'D':
        case 'd': {
            std::string digits = std::to_string(magnitude);
            // The cast to int matters: compared as unsigned, a precision of -1 would become a huge
            // width. Padding is done before the sign is added, so -5 under D3 is "-005".
            if (static_cast<int>(digits.size()) < s.precision)
                digits.insert(0, static_cast<size_t>(s.precision) - digits.size(), '0');
            return (negative ? c.NegativeSign() : std::string()) + digits;
        }
        case 'X':
        case 'x': {
            const char* hex = s.fmt == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
            std::string digits;
            // Takes the lowest four bits each round and puts their digit in front. Testing at the
            // end makes zero come out as "0" rather than as no text.
            do {
                digits.insert(digits.begin(), hex[bits & 0xF]);
                bits >>= 4;
            } while (bits != 0);
            if (static_cast<int>(digits.size()) < s.precision)
                digits.insert(0, static_cast<size_t>(s.precision) - digits.size(), '0');
            return digits;
        }
        default: return StandardNumber(DecimalDigits::Integer(magnitude, negative), s.fmt, s.precision, c);
    }
}

template <class F>
std::optional<std::string> FormatFloating(F value, Specifier s, std::string_view f, const Culture& c) {
    constexpr bool single = std::is_same_v<F, float>;
    constexpr int shortestLimit = single ? SINGLE_PRECISION : DOUBLE_PRECISION;
    // NaN and the infinities have no digits, so they are answered before the format letter is
    // looked at, even for a letter refused below.
    if (std::isnan(value)) return c.NaNSymbol();
    if (std::isinf(value)) return value < 0 ? c.NegativeInfinitySymbol() : c.PositiveInfinitySymbol();
    switch (s.fmt) {
        case '\0': {
            // Widening a float to double is exact, so Exact sees the same number. Custom patterns
            // then get at most 15 significant digits, or 7 for a float.
            DecimalDigits d = DecimalDigits::Exact(static_cast<double>(value));
            d.Round(shortestLimit);
            return CustomNumberPattern::Format(std::move(d), f, c);
        }
        case 'R':
        case 'r':
        case 'G':
        case 'g': {
            // R ignores its precision; G0 counts as G without one.
            bool shortest = s.fmt == 'R' || s.fmt == 'r' || s.precision <= 0;
            if (!shortest)
                return StandardNumber(DecimalDigits::Exact(static_cast<double>(value)), s.fmt, s.precision, c);
            DecimalDigits d = DecimalDigits::Shortest(value);
            std::string out = d.Negative ? c.NegativeSign() : std::string();
            // The shortest text can need more digits than the usual limit, and the larger count
            // keeps such a whole number plain. The float 16777216 needs eight digits, so its limit
            // rises from 7 to 8 and it is not written with an exponent.
            int maxDigits = std::max(static_cast<int>(d.Digits.size()), shortestLimit);
            AppendGeneral(out, d, maxDigits, s.fmt == 'R' || s.fmt == 'G' ? 'E' : 'e', c);
            return out;
        }
        case 'E':
        case 'e':
        case 'F':
        case 'f':
        case 'N':
        case 'n':
        case 'P':
        case 'p': return StandardNumber(DecimalDigits::Exact(static_cast<double>(value)), s.fmt, s.precision, c);
        default: return std::nullopt;
    }
}

// Negating in unsigned arithmetic also covers the lowest int64_t, whose magnitude 2^63 does not
// fit the signed type; -v would overflow there.
uint64_t Magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

}  // namespace

std::optional<std::string> FormatValue(const FormatArg& value, std::string_view formatString, const Culture& culture) {
    return std::visit(
        [&](auto&& x) -> std::optional<std::string> {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return std::string();
            } else if constexpr (std::is_same_v<T, bool>) {
                // Neither texts nor truth values take a format string: they keep their own text.
                return std::string(x ? "True" : "False");
            } else if constexpr (std::is_same_v<T, std::string>) {
                return x;
            } else {
                auto spec = ParseSpecifier(formatString);
                if (!spec) return std::nullopt;
                if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
                    return FormatFloating(x, *spec, formatString, culture);
                } else if constexpr (std::is_same_v<T, int32_t>) {
                    // Going through uint32_t first keeps the bits at 32. A direct conversion to
                    // uint64_t would extend the sign and double the hex digits of a negative
                    // value.
                    return FormatInteger(Magnitude(x), x < 0, static_cast<uint32_t>(x), *spec, formatString, culture);
                } else if constexpr (std::is_same_v<T, int64_t>) {
                    return FormatInteger(Magnitude(x), x < 0, static_cast<uint64_t>(x), *spec, formatString, culture);
                } else {
                    return FormatInteger(x, false, x, *spec, formatString, culture);
                }
            }
        },
        value);
}

}  // namespace framework
