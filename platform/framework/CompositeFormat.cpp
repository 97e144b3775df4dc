#include "platform/framework/CompositeFormat.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <exception>
#include <vector>

namespace framework {
namespace {

// Digits of a value: value = 0.D1D2D3... x 10^scale, with no leading or trailing zeros; no digits
// for zero. Floating-point values keep their sign at zero ("-0", "-0.00"), integers do not.
struct Digits {
    std::string digits;
    int scale = 0;
    bool negative = false;
    bool floating = false;

    char At(size_t i) const { return i < digits.size() ? digits[i] : '\0'; }
};

// Digits kept for the shortest round-trip text before it switches to exponent notation, and
// significant digits a custom pattern sees.
constexpr int DOUBLE_PRECISION = 15;
constexpr int SINGLE_PRECISION = 7;
constexpr int DEFAULT_DECIMALS = 2;
constexpr int DEFAULT_EXPONENT_DIGITS = 6;
// Upper bounds that keep a bad text from asking for gigabytes of output.
constexpr int MAX_PRECISION = 10000;
constexpr size_t INDEX_LIMIT = 1000000;
constexpr int WIDTH_LIMIT = 1000000;
constexpr std::string_view PER_MILLE = "\xE2\x80\xB0";

void StripTrailingZeros(Digits& d) {
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits.empty()) d.scale = 0;
}

// Reads std::to_chars scientific text of a non-negative value ("3.14e+00").
Digits FromScientific(std::string_view text, bool negative) {
    Digits d;
    d.negative = negative;
    d.floating = true;
    size_t e = text.find('e');
    for (char c : text.substr(0, e)) {
        if (c != '.') d.digits += c;
    }
    if (d.digits.find_first_not_of('0') == std::string::npos) {
        d.digits.clear();
        return d;
    }
    const char* expBegin = text.data() + e + 1;
    if (*expBegin == '+') ++expBegin;
    int exponent = 0;
    std::from_chars(expBegin, text.data() + text.size(), exponent);
    d.scale = exponent + 1;
    StripTrailingZeros(d);
    return d;
}

// The exact decimal digits of a double: every double has a finite decimal expansion of at most
// 767 significant digits, so rounding on these digits rounds the value itself.
Digits ExactDigits(double v) {
    char buf[1024];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 770);
    return FromScientific(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), std::signbit(v));
}

// The fewest digits that read back as the same value of its own type.
template <class F>
Digits ShortestDigits(F v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    return FromScientific(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), std::signbit(v));
}

Digits IntegerDigits(uint64_t magnitude, bool negative) {
    Digits d;
    if (magnitude == 0) return d;
    d.negative = negative;
    d.digits = std::to_string(magnitude);
    d.scale = static_cast<int>(d.digits.size());
    StripTrailingZeros(d);
    return d;
}

// Keeps `pos` digits, the midpoint rounded away from zero.
void RoundDigits(Digits& d, int pos) {
    int n = static_cast<int>(d.digits.size());
    int i = std::clamp(pos, 0, n);
    if (i == pos && i < n && d.digits[i] >= '5') {
        while (i > 0 && d.digits[i - 1] == '9') --i;
        if (i > 0) {
            ++d.digits[i - 1];
        } else {
            ++d.scale;
            d.digits[0] = '1';
            i = 1;
        }
    } else {
        while (i > 0 && d.digits[i - 1] == '0') --i;
    }
    d.digits.resize(static_cast<size_t>(i));
    if (i == 0) {
        d.scale = 0;
        if (!d.floating) d.negative = false;
    }
}

void AppendExponent(std::string& out, const Culture& c, int exponent, char expChar, int minDigits, bool positiveSign) {
    out += expChar;
    if (exponent < 0) {
        out += c.NegativeSign();
        exponent = -exponent;
    } else if (positiveSign) {
        out += c.PositiveSign();
    }
    std::string digits = std::to_string(exponent);
    if (static_cast<int>(digits.size()) < minDigits) out.append(static_cast<size_t>(minDigits) - digits.size(), '0');
    out += digits;
}

void AppendGeneral(std::string& out, const Digits& d, int maxDigits, char expChar, const Culture& c) {
    int digPos = d.scale;
    bool scientific = false;
    if (digPos > maxDigits || digPos < -3) {
        digPos = 1;
        scientific = true;
    }
    size_t cur = 0;
    if (digPos > 0) {
        do {
            out += d.At(cur) ? d.digits[cur++] : '0';
        } while (--digPos > 0);
    } else {
        out += '0';
    }
    if (d.At(cur) || digPos < 0) {
        out += c.DecimalSeparator();
        for (; digPos < 0; ++digPos) out += '0';
        out.append(d.digits, cur);
    }
    if (scientific) AppendExponent(out, c, d.scale - 1, expChar, 2, true);
}

void AppendScientific(std::string& out, const Digits& d, int digits, char expChar, const Culture& c) {
    size_t cur = 0;
    out += d.At(cur) ? d.digits[cur++] : '0';
    if (digits != 1) out += c.DecimalSeparator();
    while (--digits > 0) out += d.At(cur) ? d.digits[cur++] : '0';
    AppendExponent(out, c, d.digits.empty() ? 0 : d.scale - 1, expChar, 3, true);
}

void AppendFixed(std::string& out, const Digits& d, int decimals, bool grouped, const Culture& c) {
    int digPos = d.scale;
    size_t cur = 0;
    if (digPos > 0) {
        std::string whole;
        for (; digPos > 0; --digPos) whole += d.At(cur) ? d.digits[cur++] : '0';
        if (grouped && !c.GroupSeparator().empty()) {
            for (size_t k = 0; k < whole.size(); ++k) {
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
            int zeros = std::min(-digPos, decimals);
            out.append(static_cast<size_t>(zeros), '0');
            decimals -= zeros;
        }
        for (; decimals > 0; --decimals) out += d.At(cur) ? d.digits[cur++] : '0';
    }
}

// E, F, N, P and G with a precision, on digits that are exact (integers, or a double's full
// expansion).
std::optional<std::string> StandardNumber(Digits d, char fmt, int precision, const Culture& c) {
    std::string out;
    switch (fmt) {
        case 'E':
        case 'e': {
            int digits = (precision < 0 ? DEFAULT_EXPONENT_DIGITS : precision) + 1;
            RoundDigits(d, digits);
            if (d.negative) out += c.NegativeSign();
            AppendScientific(out, d, digits, fmt, c);
            return out;
        }
        case 'F':
        case 'f':
        case 'N':
        case 'n': {
            int decimals = precision < 0 ? DEFAULT_DECIMALS : precision;
            RoundDigits(d, d.scale + decimals);
            if (d.negative) out += c.NegativeSign();
            AppendFixed(out, d, decimals, fmt == 'N' || fmt == 'n', c);
            return out;
        }
        case 'P':
        case 'p': {
            int decimals = precision < 0 ? DEFAULT_DECIMALS : precision;
            d.scale += 2;
            RoundDigits(d, d.scale + decimals);
            if (d.negative) out += c.NegativeSign();
            AppendFixed(out, d, decimals, true, c);
            out += " %";
            return out;
        }
        case 'G':
        case 'g': {
            RoundDigits(d, precision);
            if (d.negative) out += c.NegativeSign();
            AppendGeneral(out, d, precision, fmt == 'G' ? 'E' : 'e', c);
            return out;
        }
        default:
            return std::nullopt;
    }
}

bool IsPerMille(std::string_view f, size_t at) { return f.substr(at, PER_MILLE.size()) == PER_MILLE; }

size_t Utf8Length(std::string_view f, size_t at) {
    auto b = static_cast<unsigned char>(f[at]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    return std::min(n, f.size() - at);
}

// Where section 0 (positive), 1 (negative) or 2 (zero) of a custom pattern starts; 0 when the
// pattern has no such section or it is empty.
size_t FindSection(std::string_view f, int section) {
    if (section == 0) return 0;
    size_t src = 0;
    while (src < f.size()) {
        char ch = f[src++];
        if (ch == '\'' || ch == '"') {
            while (src < f.size() && f[src++] != ch) {
            }
        } else if (ch == '\\') {
            if (src < f.size()) ++src;
        } else if (ch == ';') {
            if (--section != 0) continue;
            return src < f.size() && f[src] != ';' ? src : 0;
        }
    }
    return 0;
}

// Custom patterns: 0 and # digit places, "." decimal point, "," grouping (or, right before the
// point, scaling by 1000), % and per mille, E0/E+0/E-0 exponents, quoted and escaped literals,
// and up to three ";" sections (positive, negative, zero).
std::string CustomNumber(Digits d, std::string_view f, const Culture& c) {
    int digitCount = 0, decimalPos = -1, firstDigit = INT_MAX, lastDigit = 0;
    int thousandPos = -1, thousandCount = 0, scaleAdjust = 0;
    bool scientific = false, thousandSeps = false;
    size_t section = FindSection(f, d.digits.empty() ? 2 : d.negative ? 1 : 0);
    while (true) {
        digitCount = 0;
        decimalPos = -1;
        firstDigit = INT_MAX;
        lastDigit = 0;
        scientific = false;
        thousandPos = -1;
        thousandSeps = false;
        scaleAdjust = 0;
        size_t src = section;
        while (src < f.size() && f[src] != ';') {
            char ch = f[src++];
            switch (ch) {
                case '#':
                    ++digitCount;
                    break;
                case '0':
                    if (firstDigit == INT_MAX) firstDigit = digitCount;
                    lastDigit = ++digitCount;
                    break;
                case '.':
                    if (decimalPos < 0) decimalPos = digitCount;
                    break;
                case ',':
                    if (digitCount > 0 && decimalPos < 0) {
                        if (thousandPos >= 0) {
                            if (thousandPos == digitCount) {
                                ++thousandCount;
                                break;
                            }
                            thousandSeps = true;
                        }
                        thousandPos = digitCount;
                        thousandCount = 1;
                    }
                    break;
                case '%':
                    scaleAdjust += 2;
                    break;
                case '\'':
                case '"':
                    while (src < f.size() && f[src++] != ch) {
                    }
                    break;
                case '\\':
                    if (src < f.size()) src += Utf8Length(f, src);
                    break;
                case 'E':
                case 'e':
                    if ((src < f.size() && f[src] == '0') ||
                        (src + 1 < f.size() && (f[src] == '+' || f[src] == '-') && f[src + 1] == '0')) {
                        while (++src < f.size() && f[src] == '0') {
                        }
                        scientific = true;
                    }
                    break;
                default:
                    if (IsPerMille(f, src - 1)) {
                        scaleAdjust += 3;
                        src += PER_MILLE.size() - 1;
                    }
                    break;
            }
        }
        if (decimalPos < 0) decimalPos = digitCount;
        if (thousandPos >= 0) {
            if (thousandPos == decimalPos) scaleAdjust -= thousandCount * 3;
            else thousandSeps = true;
        }
        if (!d.digits.empty()) {
            d.scale += scaleAdjust;
            RoundDigits(d, scientific ? digitCount : d.scale + digitCount - decimalPos);
            if (d.digits.empty()) {
                size_t zero = FindSection(f, 2);
                if (zero != section) {
                    section = zero;
                    continue;
                }
            }
        } else {
            if (!d.floating) d.negative = false;
            d.scale = 0;
        }
        break;
    }

    firstDigit = firstDigit < decimalPos ? decimalPos - firstDigit : 0;
    lastDigit = lastDigit > decimalPos ? decimalPos - lastDigit : 0;
    int digPos = scientific ? decimalPos : std::max(d.scale, decimalPos);
    int adjust = scientific ? 0 : d.scale - decimalPos;

    // Positions (counted from the decimal point leftwards) after which a group separator goes,
    // used from the highest down while the digits are written left to right.
    std::vector<int> separatorAt;
    if (thousandSeps && !c.GroupSeparator().empty()) {
        int numDigits = std::max(firstDigit, digPos + std::min(adjust, 0));
        for (int total = 3; numDigits > total; total += 3) separatorAt.push_back(total);
    }
    auto separate = [&](std::string& out) {
        if (!separatorAt.empty() && digPos > 1 && digPos == separatorAt.back() + 1) {
            out += c.GroupSeparator();
            separatorAt.pop_back();
        }
    };

    std::string out;
    if (d.negative && section == 0 && d.scale != 0) out += c.NegativeSign();
    bool decimalWritten = false;
    size_t cur = 0;
    size_t src = section;
    while (src < f.size() && f[src] != ';') {
        char ch = f[src++];
        if (adjust > 0 && (ch == '#' || ch == '0' || ch == '.')) {
            // Integer digits beyond the pattern's places all go before its first place.
            for (; adjust > 0; --adjust, --digPos) {
                out += d.At(cur) ? d.digits[cur++] : '0';
                separate(out);
            }
        }
        switch (ch) {
            case '#':
            case '0': {
                char digit;
                if (adjust < 0) {
                    ++adjust;
                    digit = digPos <= firstDigit ? '0' : '\0';
                } else {
                    digit = d.At(cur) ? d.digits[cur++] : digPos > lastDigit ? '0' : '\0';
                }
                if (digit) {
                    out += digit;
                    separate(out);
                }
                --digPos;
                break;
            }
            case '.':
                if (digPos != 0 || decimalWritten) break;
                if (lastDigit < 0 || (decimalPos < digitCount && d.At(cur))) {
                    out += c.DecimalSeparator();
                    decimalWritten = true;
                }
                break;
            case '%':
                out += '%';
                break;
            case ',':
                break;
            case '\'':
            case '"':
                while (src < f.size() && f[src] != ch) out += f[src++];
                if (src < f.size()) ++src;
                break;
            case '\\':
                if (src < f.size()) {
                    size_t n = Utf8Length(f, src);
                    out += f.substr(src, n);
                    src += n;
                }
                break;
            case 'E':
            case 'e': {
                if (!scientific) {
                    out += ch;
                    if (src < f.size() && (f[src] == '+' || f[src] == '-')) out += f[src++];
                    while (src < f.size() && f[src] == '0') out += f[src++];
                    break;
                }
                bool positiveSign = false;
                int minDigits = 0;
                if (src < f.size() && f[src] == '0') {
                    ++minDigits;
                } else if (src + 1 < f.size() && f[src] == '+' && f[src + 1] == '0') {
                    positiveSign = true;
                } else if (!(src + 1 < f.size() && f[src] == '-' && f[src + 1] == '0')) {
                    out += ch;
                    break;
                }
                while (++src < f.size() && f[src] == '0') ++minDigits;
                minDigits = std::min(minDigits, 10);
                AppendExponent(out, c, d.digits.empty() ? 0 : d.scale - decimalPos, ch, minDigits, positiveSign);
                scientific = false;
                break;
            }
            default:
                if (IsPerMille(f, src - 1)) {
                    out += PER_MILLE;
                    src += PER_MILLE.size() - 1;
                } else {
                    out += ch;
                }
                break;
        }
    }
    if (d.negative && section == 0 && d.scale == 0 && !out.empty()) out.insert(0, c.NegativeSign());
    return out;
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

std::optional<std::string> FormatInteger(uint64_t magnitude, bool negative, uint64_t bits, Specifier s,
                                         std::string_view f, const Culture& c) {
    switch (s.fmt) {
        case '\0':
            return CustomNumber(IntegerDigits(magnitude, negative), f, c);
        case 'G':
        case 'g':
            if (s.precision <= 0) return SignedDecimal(magnitude, negative, c);
            return StandardNumber(IntegerDigits(magnitude, negative), s.fmt, s.precision, c);
        case 'D':
        case 'd': {
            std::string digits = std::to_string(magnitude);
            if (static_cast<int>(digits.size()) < s.precision) digits.insert(0, static_cast<size_t>(s.precision) - digits.size(), '0');
            return (negative ? c.NegativeSign() : std::string()) + digits;
        }
        case 'X':
        case 'x': {
            const char* hex = s.fmt == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
            std::string digits;
            do {
                digits.insert(digits.begin(), hex[bits & 0xF]);
                bits >>= 4;
            } while (bits != 0);
            if (static_cast<int>(digits.size()) < s.precision) digits.insert(0, static_cast<size_t>(s.precision) - digits.size(), '0');
            return digits;
        }
        default:
            return StandardNumber(IntegerDigits(magnitude, negative), s.fmt, s.precision, c);
    }
}

template <class F>
std::optional<std::string> FormatFloating(F value, Specifier s, std::string_view f, const Culture& c) {
    constexpr bool single = std::is_same_v<F, float>;
    constexpr int shortestLimit = single ? SINGLE_PRECISION : DOUBLE_PRECISION;
    if (std::isnan(value)) return c.NaNSymbol();
    if (std::isinf(value)) return value < 0 ? c.NegativeInfinitySymbol() : c.PositiveInfinitySymbol();
    switch (s.fmt) {
        case '\0': {
            Digits d = ExactDigits(static_cast<double>(value));
            RoundDigits(d, shortestLimit);
            return CustomNumber(std::move(d), f, c);
        }
        case 'R':
        case 'r':
        case 'G':
        case 'g': {
            bool shortest = s.fmt == 'R' || s.fmt == 'r' || s.precision <= 0;
            if (!shortest) return StandardNumber(ExactDigits(static_cast<double>(value)), s.fmt, s.precision, c);
            Digits d = ShortestDigits(value);
            std::string out = d.negative ? c.NegativeSign() : std::string();
            int maxDigits = std::max(static_cast<int>(d.digits.size()), shortestLimit);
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
        case 'p':
            return StandardNumber(ExactDigits(static_cast<double>(value)), s.fmt, s.precision, c);
        default:
            return std::nullopt;
    }
}

uint64_t Magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

size_t CodePointCount(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char ch) {
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }));
}

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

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

FormatResult CompositeFormat(std::string_view format, std::span<const FormatArg> args, const Culture& culture) {
    auto fail = [&](std::string why) { return FormatResult{std::string(format), std::move(why)}; };
    try {
        std::string out;
        size_t pos = 0;
        const size_t n = format.size();
        while (pos < n) {
            char ch = format[pos];
            if (ch == '}') {
                if (pos + 1 < n && format[pos + 1] == '}') {
                    out += '}';
                    pos += 2;
                    continue;
                }
                return fail("'}' at position " + std::to_string(pos) + " closes no format item");
            }
            if (ch != '{') {
                out += ch;
                ++pos;
                continue;
            }
            if (pos + 1 < n && format[pos + 1] == '{') {
                out += '{';
                pos += 2;
                continue;
            }
            const size_t start = pos++;
            const std::string where = "format item at position " + std::to_string(start);
            auto skipSpaces = [&] {
                while (pos < n && format[pos] == ' ') ++pos;
            };

            // "{[0]}" names the same argument as "{0}".
            bool bracketed = pos < n && format[pos] == '[';
            if (bracketed) ++pos;
            if (pos >= n || !IsDigit(format[pos])) return fail(where + " has no argument index");
            size_t index = 0;
            while (pos < n && IsDigit(format[pos])) {
                index = index * 10 + static_cast<size_t>(format[pos++] - '0');
                if (index >= INDEX_LIMIT) return fail(where + " has an index that is too large");
            }
            if (bracketed) {
                if (pos >= n || format[pos] != ']') return fail(where + " has an unclosed '['");
                ++pos;
            }
            skipSpaces();

            int width = 0;
            bool leftAligned = false;
            if (pos < n && format[pos] == ',') {
                ++pos;
                skipSpaces();
                if (pos < n && format[pos] == '-') {
                    leftAligned = true;
                    ++pos;
                }
                if (pos >= n || !IsDigit(format[pos])) return fail(where + " has a bad alignment");
                while (pos < n && IsDigit(format[pos])) {
                    width = width * 10 + (format[pos++] - '0');
                    if (width >= WIDTH_LIMIT) return fail(where + " has an alignment that is too large");
                }
                skipSpaces();
            }

            std::string_view itemFormat;
            if (pos < n && format[pos] == ':') {
                size_t begin = ++pos;
                while (pos < n && format[pos] != '}') {
                    if (format[pos] == '{') return fail(where + " has a '{' in its format string");
                    ++pos;
                }
                itemFormat = format.substr(begin, pos - begin);
            }
            if (pos >= n) return fail(where + " is not closed");
            if (format[pos] != '}') return fail(where + " has unexpected text");
            ++pos;

            if (index >= args.size()) {
                return fail(where + " refers to argument " + std::to_string(index) + " but " + std::to_string(args.size()) +
                            (args.size() == 1 ? " argument was" : " arguments were") + " given");
            }
            auto text = FormatValue(args[index], itemFormat, culture);
            if (!text) return fail(where + ": format string \"" + std::string(itemFormat) + "\" does not apply to argument " + std::to_string(index));

            size_t length = CodePointCount(*text);
            size_t padding = static_cast<size_t>(width) > length ? static_cast<size_t>(width) - length : 0;
            if (!leftAligned) out.append(padding, ' ');
            out += *text;
            if (leftAligned) out.append(padding, ' ');
        }
        return {std::move(out), std::nullopt};
    } catch (const std::exception& e) {
        return fail(std::string("formatting failed: ") + e.what());
    }
}

}  // namespace framework
