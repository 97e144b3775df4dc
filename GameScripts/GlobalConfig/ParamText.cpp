#include "GameScripts/GlobalConfig/ParamText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace ParamText {
namespace {

// One code point decoded from UTF-8 at `pos`; a malformed byte reads as itself (so it is never
// white space) with length 1.
struct CodePoint {
    char32_t value;
    size_t length;
};

CodePoint DecodeAt(std::string_view s, size_t pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || pos + length > s.size()) return {b0, 1};
    if (length == 1) return {b0, 1};
    char32_t value = b0 & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return {b0, 1};
        value = (value << 6) | (b & 0x3F);
    }
    return {value, length};
}

// The white space a text-to-bool conversion ignores: every Unicode space separator, the line and
// paragraph separators, the ASCII controls TAB..CR and NEL; NUL as well.
bool IsBoolTrimmed(char32_t c) {
    switch (c) {
        case 0x0000:
        case 0x0009:
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0020:
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view TrimBool(std::string_view s) {
    while (!s.empty()) {
        const CodePoint cp = DecodeAt(s, 0);
        if (!IsBoolTrimmed(cp.value)) break;
        s.remove_prefix(cp.length);
    }
    while (!s.empty()) {
        // Start of the last code point: step back over continuation bytes (at most three).
        size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        const CodePoint cp = DecodeAt(s, start);
        if (start + cp.length != s.size() || !IsBoolTrimmed(cp.value)) break;
        s.remove_suffix(cp.length);
    }
    return s;
}

// Number texts allow only ASCII white space (TAB..CR and space) around them.
std::string_view TrimNumber(std::string_view s) {
    auto white = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && white(s.front())) s.remove_prefix(1);
    while (!s.empty() && white(s.back())) s.remove_suffix(1);
    return s;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool ConsumePrefix(std::string_view& s, std::string_view prefix) {
    if (prefix.empty() || s.substr(0, prefix.size()) != prefix) return false;
    s.remove_prefix(prefix.size());
    return true;
}

// Reads an optional leading sign; returns whether it was negative. The hyphen-minus is a minus in
// every culture: texts typed or generated elsewhere use it even where the culture writes U+2212.
bool ConsumeSign(std::string_view& s, const framework::Culture& culture) {
    if (ConsumePrefix(s, culture.PositiveSign())) return false;
    return ConsumePrefix(s, culture.NegativeSign()) || ConsumePrefix(s, "-");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string FormatDouble(double value) {
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    // 15 significant digits, rounded on the exact binary value: "d.dddddddddddddde+XX".
    std::array<char, 64> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific, 14);
    std::string_view sci(buf.data(), static_cast<size_t>(res.ptr - buf.data()));

    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    if (exponent >= 15 || exponent < -4) {
        out += digits[0];
        if (digits.size() > 1) out += '.' + digits.substr(1);
        out += exponent < 0 ? "E-" : "E+";
        const std::string mag = std::to_string(std::abs(exponent));
        if (mag.size() < 2) out += '0';
        out += mag;
    } else if (exponent >= 0) {
        const auto intDigits = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= intDigits) {
            out += digits + std::string(intDigits - digits.size(), '0');
        } else {
            out += digits.substr(0, intDigits) + '.' + digits.substr(intDigits);
        }
    } else {
        out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    return out;
}

std::optional<bool> ParseBool(std::string_view text) {
    const std::string_view s = TrimBool(text);
    if (EqualsIgnoreAsciiCase(s, "True")) return true;
    if (EqualsIgnoreAsciiCase(s, "False")) return false;
    return std::nullopt;
}

std::optional<int32_t> ParseInt32(std::string_view text, const framework::Culture& culture) {
    std::string_view s = TrimNumber(text);
    const bool negative = ConsumeSign(s, culture);
    if (s.empty()) return std::nullopt;
    // Accumulated as a negative number so that the int32 minimum fits.
    int64_t value = 0;
    for (char c : s) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 - (c - '0');
        if (value < static_cast<int64_t>(std::numeric_limits<int32_t>::min())) return std::nullopt;
    }
    if (!negative) {
        value = -value;
        if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

std::optional<float> ParseFloat(std::string_view text, const framework::Culture& culture) {
    std::string_view s = TrimNumber(text);
    if (!s.empty()) {
        if (s == culture.NaNSymbol()) return std::numeric_limits<float>::quiet_NaN();
        if (s == culture.PositiveInfinitySymbol()) return std::numeric_limits<float>::infinity();
        if (s == culture.NegativeInfinitySymbol()) return -std::numeric_limits<float>::infinity();
    }
    const bool negative = ConsumeSign(s, culture);

    // Rewritten as plain ASCII ("123.45e-6") for the locale-independent, correctly rounded parser.
    std::string intDigits, fracDigits;
    while (!s.empty()) {
        if (IsDigit(s.front())) {
            intDigits += s.front();
            s.remove_prefix(1);
        } else if (!intDigits.empty() && ConsumePrefix(s, culture.GroupSeparator())) {
            // A group separator only counts after a digit of the integer part.
        } else {
            break;
        }
    }
    if (ConsumePrefix(s, culture.DecimalSeparator())) {
        while (!s.empty() && IsDigit(s.front())) {
            fracDigits += s.front();
            s.remove_prefix(1);
        }
    }
    if (intDigits.empty() && fracDigits.empty()) return std::nullopt;

    int64_t exponent = 0;
    if (!s.empty() && (s.front() == 'e' || s.front() == 'E')) {
        s.remove_prefix(1);
        const bool negativeExponent = ConsumeSign(s, culture);
        if (s.empty() || !IsDigit(s.front())) return std::nullopt;
        // Saturated: any exponent this large already over- or underflows.
        while (!s.empty() && IsDigit(s.front())) {
            exponent = std::min<int64_t>(exponent * 10 + (s.front() - '0'), 1'000'000'000);
            s.remove_prefix(1);
        }
        if (negativeExponent) exponent = -exponent;
    }
    if (!s.empty()) return std::nullopt;

    const std::string ascii = (intDigits.empty() ? "0" : intDigits) + "." + fracDigits + "e" + std::to_string(exponent);
    float value = 0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (res.ptr != ascii.data() + ascii.size()) return std::nullopt;
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow gives the default, underflow zero: tell them apart by the decimal magnitude
        // (the power of ten of the first non-zero digit).
        const size_t firstInt = intDigits.find_first_not_of('0');
        int64_t magnitude = 0;
        if (firstInt != std::string::npos) {
            magnitude = static_cast<int64_t>(intDigits.size() - firstInt) - 1 + exponent;
        } else if (const size_t firstFrac = fracDigits.find_first_not_of('0'); firstFrac != std::string::npos) {
            magnitude = -static_cast<int64_t>(firstFrac) - 1 + exponent;
        }
        if (magnitude > 0) return std::nullopt;
        value = 0;
    } else if (res.ec != std::errc{}) {
        return std::nullopt;
    }
    if (std::isinf(value)) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace ParamText
