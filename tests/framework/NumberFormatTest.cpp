// Texts of single values under standard and custom numeric format strings.
#include "platform/framework/Culture.h"
#include "platform/framework/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using framework::Culture;
using framework::FormatArg;
using framework::FormatValue;

// Runs FormatValue over tables of value, format string and culture and compares the exact text.
// Most tests pass a table to ExpectTexts, which looks up the culture by locale name, formats the
// value and uses Describe to name a failing row. The last test covers the other outcome, where the
// format string does not suit the value and no text comes back. The C++ type of each literal
// matters: a float and a double, or an int32 and an int64, can give different texts under the same
// format.
struct Case {
    FormatArg value;
    std::string format;
    std::string culture;  // locale name, "" = invariant
    std::string expected;
};

// Names a row in failure messages only. std::to_string prints six decimals, so 1.5e-300 shows as
// 0.000000 here; the format and culture that follow help to find the row.
std::string Describe(const Case& c) {
    std::string kind = std::visit(
        [](auto&& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            // These have to be if constexpr: with a plain if, each branch would be compiled for
            // each kind, and the truth-value branch does not compile for a text. The final else
            // takes the integer kinds, so a new kind that std::to_string cannot take needs a
            // branch of its own.
            if constexpr (std::is_same_v<T, std::monostate>) return "none";
            else if constexpr (std::is_same_v<T, bool>) return x ? "bool true" : "bool false";
            else if constexpr (std::is_same_v<T, std::string>) return "text " + x;
            else if constexpr (std::is_same_v<T, float>) return "float " + std::to_string(x);
            else if constexpr (std::is_same_v<T, double>) return "double " + std::to_string(x);
            else return "integer " + std::to_string(x);
        },
        c.value);
    return kind + " with \"" + c.format + "\" in culture \"" + c.culture + "\"";
}

void ExpectTexts(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto text = FormatValue(c.value, c.format, *Culture::FromLocale(c.culture));
        // An assertion and not an expectation, because the next line dereferences the result. It
        // returns from ExpectTexts only: the remaining rows of this table are skipped, but the
        // calling test goes on.
        ASSERT_TRUE(text.has_value()) << Describe(c);
        EXPECT_EQ(*text, c.expected) << Describe(c);
    }
}

// The two limits catch shortcuts through another type: the int64 minimum has no positive
// counterpart in int64, and the uint64 maximum does not fit a signed 64-bit integer.
TEST(FormatValue, DefaultTextOfEachKind) {
    ExpectTexts({
        {std::monostate{}, "", "", ""},
        {true, "", "", "True"},
        {false, "", "", "False"},
        {std::string("as is"), "", "", "as is"},
        {int32_t{-42}, "", "", "-42"},
        {std::numeric_limits<int64_t>::min(), "", "", "-9223372036854775808"},
        {std::numeric_limits<uint64_t>::max(), "", "", "18446744073709551615"},
        {int32_t{-42}, "", "de_DE", "-42"},
    });
}

// Doubles read back exactly from their default text, in exponent notation from 1E+15 and below 1E-04.
TEST(FormatValue, DefaultTextOfFloatingPointIsShortestRoundTrip) {
    // Both the size and the number of digits decide the notation. 1e15 has one significant digit
    // and becomes 1E+15, while 1234567890123456.0 is larger but needs 16 digits and stays fixed.
    // Floats do the same around 7 digits: 1e7f gives 1E+07, 16777216.0f stays fixed. Negative zero
    // keeps its sign, and a lower-case format letter gives a lower-case exponent letter.
    ExpectTexts({
        {0.1, "", "", "0.1"},
        {1.0 / 3.0, "", "", "0.3333333333333333"},
        {1e16, "", "", "1E+16"},
        {1e15, "", "", "1E+15"},
        {123456789012345.0, "", "", "123456789012345"},
        {1.2345678901234568e17, "", "", "1.2345678901234568E+17"},
        {0.0001, "", "", "0.0001"},
        {0.00001, "", "", "1E-05"},
        {1.5e-300, "", "", "1.5E-300"},
        {2.0, "", "", "2"},
        {-60.0, "", "", "-60"},
        {0.0, "", "", "0"},
        {-0.0, "", "", "-0"},
        {2.5, "", "de_DE", "2,5"},
        {1e16, "R", "", "1E+16"},
        {0.1, "r", "", "0.1"},
        {100.0f / 3.0f, "", "", "33.333332"},
        {0.1f, "", "", "0.1"},
        {1e7f, "", "", "1E+07"},
        {1234567.0f, "", "", "1234567"},
        {100.0f / 3.0f, "R", "de_DE", "33,333332"},
        // A shortest text longer than 15 (7) digits stays in fixed notation up to its own length.
        {1234567890123456.0, "", "", "1234567890123456"},
        {16777216.0f, "", "", "16777216"},
        {1e16, "r", "", "1e+16"},
        {1e16, "g", "", "1e+16"},
    });
}

// The precision has no effect on these values: F2 on negative infinity gives just the sign and the
// symbol, with no decimals added.
TEST(FormatValue, NotANumberAndInfinitiesUseTheCultureSymbols) {
    const double inf = std::numeric_limits<double>::infinity();
    ExpectTexts({
        {std::nan(""), "", "", "NaN"},
        {inf, "", "", "Infinity"},
        {-inf, "F2", "", "-Infinity"},
        {std::numeric_limits<float>::infinity(), "", "", "Infinity"},
        {std::nan(""), "F1", "de_DE", "NaN"},
        {inf, "", "de_DE", "\u221E"},
        {-inf, "N2", "de_DE", "-\u221E"},
    });
}

// Without a precision F gives two decimals here, and it does not group digits even in en_US. A
// negative double that rounds to zero keeps its sign, as -0.004 does. F20 on 0.1 prints digits of
// the stored binary value, not zeros after the shortest text.
TEST(FormatValue, FixedPoint) {
    ExpectTexts({
        {3.14159, "F2", "de_DE", "3,14"},
        {3.14159, "F2", "", "3.14"},
        {0.0, "f1", "", "0.0"},
        {int32_t{0}, "F1", "", "0.0"},
        {100.0f / 3.0f, "F1", "", "33.3"},
        {100.0f / 3.0f, "F2", "de_DE", "33,33"},
        {1.5f, "F", "", "1.50"},
        {int64_t{-7}, "F3", "", "-7.000"},
        {1234567.891, "F2", "en_US", "1234567.89"},
        {0.004, "F2", "", "0.00"},
        {-0.004, "F2", "", "-0.00"},
        {1e21, "F0", "", "1000000000000000000000"},
        {0.1, "F20", "", "0.10000000000000000555"},
    });
}

// Rounding works on the exact value of the binary number; an exact midpoint goes away from zero.
TEST(FormatValue, RoundingUsesTheExactValueAndMidpointsGoAwayFromZero) {
    // 0.125 is exact in binary, so F2 meets a true midpoint and gives 0.13, whereas 2.675 is
    // stored slightly low and gives 2.67. Rounding can also carry into a new digit: 999.5f with F0
    // becomes 1000.
    ExpectTexts({
        {0.125, "F2", "", "0.13"},
        {-0.125, "F2", "", "-0.13"},
        {2.5, "F0", "", "3"},
        {0.5, "F0", "", "1"},
        {1.005, "F2", "", "1.00"},  // 1.00499999999999989...
        {2.675, "F2", "", "2.67"},  // 2.67499999999999982...
        {1.015625, "F5", "", "1.01563"},
        {9.995, "F2", "", "9.99"},  // 9.99499999999999957...
        {9.9999, "F2", "", "10.00"},
        {0.125, "E1", "", "1.3E-001"},
        {int32_t{125}, "E1", "", "1.3E+002"},
        {0.000123, "E2", "sv_SE",
         "1,23E\u2212"
         "004"},  // the exponent's sign is the culture's
        {999.5f, "F0", "", "1000"},
    });
}

// Grouping has to follow rounding: 999.999 first becomes 1000.00 and only then gets its separator,
// giving 1,000.00. The French separator is the narrow no-break space U+202F, which looks like a
// plain space in a failure message.
TEST(FormatValue, Number) {
    ExpectTexts({
        {1234567.891, "N2", "en_US", "1,234,567.89"},
        {1234567.891, "N2", "de_DE", "1.234.567,89"},
        {1234567.891, "N2", "fr_FR", "1\u202F234\u202F567,89"},
        {1234567.891, "N", "", "1,234,567.89"},
        {-1234.5, "n1", "", "-1,234.5"},
        {int32_t{-1234567}, "N0", "", "-1,234,567"},
        {999.999, "N2", "", "1,000.00"},
        {0.5, "N0", "", "1"},
        {123.0, "N2", "", "123.00"},
    });
}

// Six decimals are used when no precision is given, and the exponent has a sign and at least three
// digits. 12345.6789 is 1.23456789 times ten to the 4th, which rounds to 1.234568E+004.
TEST(FormatValue, Exponential) {
    ExpectTexts({
        {12345.6789, "E", "", "1.234568E+004"},
        {12345.6789, "e2", "", "1.23e+004"},
        {12345.6789, "E2", "de_DE", "1,23E+004"},
        {-0.000123, "E3", "", "-1.230E-004"},
        {0.0, "E2", "", "0.00E+000"},
        {1e300, "E0", "", "1E+300"},
        {int32_t{12345}, "E", "", "1.234500E+004"},
        {100.0f / 3.0f, "E3", "", "3.333E+001"},
    });
}

// The precision counts significant digits, and exponent notation starts once the decimal exponent
// reaches it or falls below -4. 12345 has exponent 4, so G5 keeps it fixed and G3 gives 1.23E+04;
// 0.00012345 has exponent -4 and stays fixed. G0 acts as if no precision were given. The exponent
// has at least two digits here, against three under E.
TEST(FormatValue, General) {
    ExpectTexts({
        {12345.6789, "G4", "", "1.235E+04"},
        {1234.5, "g3", "", "1.23e+03"},
        {123.456, "G", "", "123.456"},
        {0.000012345, "G3", "", "1.23E-05"},
        {0.00012345, "G3", "", "0.000123"},
        {123.456, "G15", "de_DE", "123,456"},
        {0.1, "G17", "", "0.10000000000000001"},
        {1e15, "G15", "", "1E+15"},
        {2.5, "G0", "", "2.5"},
        {int32_t{12345}, "G3", "", "1.23E+04"},
        {int32_t{12345}, "G", "", "12345"},
        {int32_t{12345}, "G5", "", "12345"},
        {int64_t{-12}, "G0", "", "-12"},
    });
}

// P multiplies by 100 before it rounds and groups, so the integer 12 shows as 1,200 %. The
// precision of D is a minimum number of digits that leaves out the sign: -42 with D5 gives -00042.
// X shows a negative number in two's complement at the width of its type, so -1 has 8 digits as
// int32 and 16 as int64.
TEST(FormatValue, PercentDecimalAndHex) {
    ExpectTexts({
        {0.1234, "P", "", "12.34 %"},
        {0.5, "P0", "", "50 %"},
        {-0.12345, "p1", "de_DE", "-12,3 %"},
        {int32_t{12}, "P0", "", "1,200 %"},
        {int32_t{42}, "D5", "", "00042"},
        {int32_t{-42}, "D5", "", "-00042"},
        {int32_t{42}, "d", "", "42"},
        {std::numeric_limits<int64_t>::min(), "D", "", "-9223372036854775808"},
        {uint64_t{7}, "D3", "", "007"},
        {int32_t{255}, "X", "", "FF"},
        {int32_t{255}, "x4", "", "00ff"},
        {int32_t{-1}, "X", "", "FFFFFFFF"},
        {int64_t{-1}, "x", "", "ffffffffffffffff"},
        {uint64_t{0}, "X2", "", "00"},
    });
}

TEST(FormatValue, CustomPatterns) {
    ExpectTexts({
        {1234.5, "#,##0.00", "", "1,234.50"},
        {1234.5, "#,##0.00", "de_DE", "1.234,50"},
        {1234567.0, "#,#", "fr_FR", "1\u202F234\u202F567"},
        {3.14159, "0.00", "", "3.14"},
        {100.0f / 3.0f, "0.00", "de_DE", "33,33"},
        {2.0, "0.#", "", "2"},
        {2.25, "0.#", "", "2.3"},
        {0.5, "#", "", "1"},
        {0.25, "#.##", "", ".25"},
        {12.0, "000", "", "012"},
        {int32_t{1234567}, "0,,", "", "1"},
        {int32_t{1234567}, "0,,.0", "", "1.2"},
        {int32_t{1234567}, "0.0,,", "", "1234567.0"},  // commas after the point do not scale
        {0.256, "0%", "", "26%"},
        {0.0256, "0.0\xE2\x80\xB0", "", "25.6\xE2\x80\xB0"},
        {int32_t{12345}, "0.00E+00", "", "1.23E+04"},
        {0.00012345, "0.0e0", "", "1.2e-4"},
        {int32_t{-5}, "0;(0)", "", "(5)"},
        {int32_t{0}, "0;(0);zero", "", "zero"},
        {int32_t{5}, "0;(0);zero", "", "5"},
        {int32_t{-5}, "0", "", "-5"},
        {int32_t{5}, "'#'0 \"units\"", "", "#5 units"},
        {int32_t{5}, "\\#0", "", "#5"},
        {int32_t{5}, "[0]", "", "[5]"},
        {int64_t{123456789012}, "#,##0", "", "123,456,789,012"},
    });
}

// Custom patterns see 15 (float: 7) significant digits, and a value that rounds to zero keeps the
// sign only when it is floating point.
TEST(FormatValue, CustomPatternDigitsAndSigns) {
    // 0.1 + 0.2 is stored as about 0.30000000000000004, which 15 digits reduce to 0.3. The integer
    // -5 scaled by a million rounds to zero and loses its sign. -0.4 under a lone # leaves no
    // digit to show, and then no sign either.
    ExpectTexts({
        {0.1 + 0.2, "0.####################", "", "0.3"},
        {100.0f / 3.0f, "0.##########", "", "33.33333"},
        {int32_t{-5}, "0,,", "", "0"},
        {-0.004, "0.00", "", "-0.00"},
        {-0.5, "0.0", "", "-0.5"},
        {-0.4, "#", "", ""},
        {-0.000123, "0.0E+00", "sv_SE",
         "\u2212"
         "1,2E\u2212"
         "04"},
    });
}

// Points, commas and exponents in unusual places, quoted and escaped section separators.
TEST(FormatValue, CustomPatternEdges) {
    // Placeholders after a second point still count as decimals, so 1.25 keeps both of its digits
    // under 0.0.0. The zero section is chosen after rounding: 0.001 becomes 0.0 under the first
    // section and so shows zero. Literals with a \x escape are split before a following digit,
    // because the escape would otherwise take that digit as part of its own number.
    ExpectTexts({
        {1.25, "0.0.0", "", "1.25"},  // only the first point is the decimal point
        {1.5, "0..0", "", "1.5"},
        {12.345, ".00", "", "12.35"},               // integer digits go before the point all the same
        {int32_t{1234567}, "#,##0,", "", "1,235"},  // groups and scales by 1000
        {int32_t{5},
         "\\\xE2\x80\xB0"
         "0",
         "",
         "\xE2\x80\xB0"
         "5"},                                                 // an escaped per mille does not scale
        {int32_t{12}, "0E0E0", "", "1E1E0"},                   // one exponent; the next is text
        {int32_t{5}, "0E+000000000000", "", "5E+0000000000"},  // at most 10 exponent digits
        {0.0, "0.0E+00", "", "0.0E+00"},
        {int32_t{-5}, "0;", "", "-5"},  // an empty section falls back to the first
        {int32_t{-5}, "0;;zero", "", "-5"},
        {int32_t{0}, "0;;zero", "", "zero"},
        {int32_t{-5}, "'a;b'0;(0)", "", "(5)"},
        {int32_t{5}, "'a;b'0;(0)", "", "a;b5"},
        {int32_t{-5}, "\\;0;(0)", "", "(5)"},
        {0.001, "0.0;(0.0);zero", "", "zero"},  // rounded to zero: the zero section
        {-0.001, "0.0;(0.0);zero", "", "zero"},
    });
}

// A format string leaves texts, truth values and "none" as they are.
TEST(FormatValue, FormatStringsDoNotChangeNonNumbers) {
    // A text that looks like a number is not parsed, so "12.5" under F2 does not become 12.50. A
    // caller can therefore pass an already formatted number to an item that carries a numeric
    // format.
    ExpectTexts({
        {std::string("12.5"), "F2", "", "12.5"},
        {std::string("x"), "#,##0", "", "x"},
        {true, "F2", "", "True"},
        {std::monostate{}, "D3", "", ""},
    });
}

TEST(FormatValue, FormatStringsAValueDoesNotTakeGiveNoText) {
    const auto& c = *Culture::Invariant();
    struct Bad {
        FormatArg value;
        std::string format;
    };
    // D and X refuse a floating-point value and R refuses an integer, while Z, Q and K are refused
    // as format letters. The long F precisions are refused although F suits both values; the last
    // has eleven digits and would not fit a 32-bit integer.
    const std::vector<Bad> cases = {
        {1.5, "D2"}, {1.5, "X"},      {int32_t{3}, "R"},        {int32_t{3}, "Z"},     {int32_t{3}, "Q1"},
        {2.0, "K"},  {1.5, "F99999"}, {int32_t{3}, "F1234567"}, {1.5, "F99999999999"},
    };
    for (const auto& b : cases) {
        EXPECT_FALSE(FormatValue(b.value, b.format, c).has_value()) << b.format;
    }
}

}  // namespace
