/*
 * Writes a number under a custom pattern by reading the chosen section twice. Format picks the
 * section, Parse measures its places, scaling, grouping and exponent, the digits are scaled and
 * rounded to fit, and Write walks the same text again to place digits and literals. Measuring
 * comes first because padding, surplus integer digits and separators must be known before the
 * first digit goes out. FindSection, Parse and Write have to skip quotes and escapes alike, or
 * they would disagree on where a section ends.
 */
#include "platform/framework/CustomNumberPattern.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace framework {
namespace {

constexpr std::string_view PER_MILLE = "\xE2\x80\xB0";
// Caps the zero padding of an exponent; "E" followed by twenty zeros pads to ten digits.
constexpr int MAX_EXPONENT_DIGITS = 10;

bool IsPerMille(std::string_view f, size_t at) { return f.substr(at, PER_MILLE.size()) == PER_MILLE; }

// Reads the length from the lead byte; a stray continuation byte counts as 1. The result is
// clipped to the bytes left, so a sequence cut off at the end is not read past. `at` must be
// inside the text.
size_t Utf8Length(std::string_view f, size_t at) {
    auto b = static_cast<unsigned char>(f[at]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    return std::min(n, f.size() - at);
}

}  // namespace

// Counts the ';' outside quotes and escapes. In "0;(0);zero" section 1 starts at 2 and section 2
// at 6; in "0;;zero" section 1 is empty, so negatives use the first section.
size_t CustomNumberPattern::FindSection(std::string_view f, int section) {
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

CustomNumberPattern CustomNumberPattern::Parse(std::string_view f, size_t begin) {
    CustomNumberPattern p;
    p.First = begin == 0;
    // firstZero is the number of places before the first '0', lastZero the number up to and
    // including the last one. "#,##0.00" gives 3 and 6 with the point after 4 places, hence 1 zero
    // integer place and 2 zero decimal places.
    int decimalPos = -1, firstZero = INT_MAX, lastZero = 0;
    // The places of the last grouping comma before the point, and how many commas stand there.
    int thousandPos = -1, thousandCount = 0;
    size_t src = begin;
    while (src < f.size() && f[src] != ';') {
        char ch = f[src++];
        switch (ch) {
            case '#': ++p.DigitCount; break;
            case '0':
                if (firstZero == INT_MAX) firstZero = p.DigitCount;
                lastZero = ++p.DigitCount;
                break;
            case '.':
                if (decimalPos < 0) decimalPos = p.DigitCount;
                break;
            case ',':
                // A comma before any digit place or after the point has no effect. When a later
                // comma stands at a new place, the earlier one was between digits and so means
                // grouping.
                if (p.DigitCount > 0 && decimalPos < 0) {
                    if (thousandPos >= 0) {
                        if (thousandPos == p.DigitCount) {
                            ++thousandCount;
                            break;
                        }
                        p.Grouped = true;
                    }
                    thousandPos = p.DigitCount;
                    thousandCount = 1;
                }
                break;
            case '%': p.ScaleAdjust += 2; break;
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
                // The exponent's zeros are consumed here so that they are not counted as digit
                // places. An 'E' without a zero behind it stays literal text.
                if ((src < f.size() && f[src] == '0') ||
                    (src + 1 < f.size() && (f[src] == '+' || f[src] == '-') && f[src + 1] == '0')) {
                    while (++src < f.size() && f[src] == '0') {
                    }
                    p.Scientific = true;
                }
                break;
            default:
                if (IsPerMille(f, src - 1)) {
                    p.ScaleAdjust += 3;
                    src += PER_MILLE.size() - 1;
                }
                break;
        }
    }
    p.Text = f.substr(begin, src - begin);
    p.DecimalPos = decimalPos < 0 ? p.DigitCount : decimalPos;
    if (thousandPos >= 0) {
        // Commas right before the point divide: "0,," has two, so ScaleAdjust drops by 6 and
        // 12000000 becomes "12". "#,##0," both groups and divides by 1000.
        if (thousandPos == p.DecimalPos) p.ScaleAdjust -= thousandCount * 3;
        else p.Grouped = true;
    }
    p.ZeroIntegerPlaces = firstZero < p.DecimalPos ? p.DecimalPos - firstZero : 0;
    p.ZeroDecimalPlaces = lastZero > p.DecimalPos ? lastZero - p.DecimalPos : 0;
    return p;
}

std::string CustomNumberPattern::Format(DecimalDigits d, std::string_view f, const Culture& c) {
    // No digits means zero, which is tested before the sign so that a negative zero also takes the
    // zero section.
    size_t section = FindSection(f, d.Digits.empty() ? 2 : d.Negative ? 1 : 0);
    CustomNumberPattern p = Parse(f, section);
    if (!d.Digits.empty()) {
        d.Scale += p.ScaleAdjust;
        // An exponent pattern keeps as many significant digits as it has places. Otherwise the
        // count is integer digits plus decimal places: 1234.567 has Scale 4, so "0.00" keeps 4 + 3
        // - 1 = 6 digits, 1234.57.
        d.Round(p.Scientific ? p.DigitCount : d.Scale + p.DigitCount - p.DecimalPos);
        // -0.004 under "0.00;(0.00);zero" starts in the negative section, loses its digits and
        // ends as "zero". Without a third section it goes back to the first.
        if (d.Digits.empty()) {
            size_t zero = FindSection(f, 2);
            if (zero != section) p = Parse(f, zero);
        }
    }
    return p.Write(std::move(d), c);
}

std::string CustomNumberPattern::Write(DecimalDigits d, const Culture& c) const {
    const std::string_view f = Text;
    // Places are counted from the decimal point leftwards: 1 is the last integer place, 0 the
    // point, -1 the first decimal place.
    const int firstZero = ZeroIntegerPlaces;
    const int lastZero = -ZeroDecimalPlaces;
    bool scientific = Scientific;
    // digPos is the place about to be written. A positive adjust counts integer digits the pattern
    // has no place for, a negative one the places ahead of the number's first digit: 1234 under
    // "0" gives 3, 5 under "000" gives -2.
    int digPos = scientific ? DecimalPos : std::max(d.Scale, DecimalPos);
    int adjust = scientific ? 0 : d.Scale - DecimalPos;

    // Positions after which a group separator goes, used from the highest down while the digits
    // are written left to right.
    std::vector<int> separatorAt;
    if (Grouped && !c.GroupSeparator().empty()) {
        // Counts the integer digits that will really be written, leaving out empty '#' places.
        // 1234567 under "#,##0" has 7 and gets separators at 3 and 6; 123 gets none.
        int numDigits = std::max(firstZero, digPos + std::min(adjust, 0));
        for (int total = 3; numDigits > total; total += 3) separatorAt.push_back(total);
    }
    auto separate = [&](std::string& out) {
        // Runs after a digit is written and before digPos drops, so the digit at place 7 is
        // followed by the separator for 6.
        if (!separatorAt.empty() && digPos > 1 && digPos == separatorAt.back() + 1) {
            out += c.GroupSeparator();
            separatorAt.pop_back();
        }
    };

    std::string out;
    // With Scale 0 the sign waits until the end, since the pattern may produce no text: -0.2 under
    // "#" gives "", not "-".
    if (d.Negative && First && d.Scale != 0) out += c.NegativeSign();
    bool decimalWritten = false;
    size_t cur = 0;
    size_t src = 0;
    while (src < f.size() && f[src] != ';') {
        char ch = f[src++];
        if (adjust > 0 && (ch == '#' || ch == '0' || ch == '.')) {
            // Integer digits beyond the pattern's places all go before its first place.
            for (; adjust > 0; --adjust, --digPos) {
                // Trailing zeros are not stored, so they are supplied here: 1200 is "12" with
                // Scale 4.
                out += d.At(cur) ? d.Digits[cur++] : '0';
                separate(out);
            }
        }
        switch (ch) {
            case '#':
            case '0': {
                char digit;
                if (adjust < 0) {
                    ++adjust;
                    // Nothing is written until the first '0' place; from there on, and right after
                    // the point, the gap is filled. 0.05 under "#.##" becomes ".05".
                    digit = digPos <= firstZero ? '0' : '\0';
                } else {
                    // Once the digits run out, zeros continue through the last '0' place and then
                    // stop: 1.5 under "0.00#" gives "1.50".
                    digit = d.At(cur) ? d.Digits[cur++] : digPos > lastZero ? '0' : '\0';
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
                // The separator needs a '0' decimal place or a digit still to come, so 3 under
                // "0.##" is "3", without a dangling point.
                if (lastZero < 0 || (DecimalPos < DigitCount && d.At(cur))) {
                    out += c.DecimalSeparator();
                    decimalWritten = true;
                }
                break;
            case '%': out += '%'; break;
            case ',': break;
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
                // Only the first exponent is one; any later "E0" is text.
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
                minDigits = std::min(minDigits, MAX_EXPONENT_DIGITS);
                // The exponent makes up for the places before the point: 1234.5 under "0.00E+00"
                // has Scale 4 and one such place, giving 3 and "1.23E+03". Zero needs its own
                // case, as its Scale of 0 would give -1.
                AppendExponent(out, c, d.Digits.empty() ? 0 : d.Scale - DecimalPos, ch, minDigits, positiveSign);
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
    if (d.Negative && First && d.Scale == 0 && !out.empty()) out.insert(0, c.NegativeSign());
    return out;
}

}  // namespace framework
