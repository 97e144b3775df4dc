// Composite formatting: items, escapes, alignment, and what a broken format gives back.
#include "platform/framework/CompositeFormat.h"
#include "platform/framework/Culture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using framework::CompositeFormat;
using framework::Culture;
using framework::FormatArg;

// Runs format strings through CompositeFormat and checks both parts of its result, the text and an
// optional error. Well-formed formats must give the expected text and no error, while broken ones
// must give back the raw format with a non-empty error. Both tables use this struct, but the
// malformed one leaves the expected text empty and never reads it, because there the format itself
// is what must come back. Each call is handed its culture explicitly instead of relying on the
// current one.
struct Case {
    std::string format;
    std::vector<FormatArg> args;
    std::string expected;
};

TEST(CompositeFormat, ItemsEscapesAndAlignment) {
    // In "{{{0}}}" the first two braces give a literal {, {0} is the item and the last two give },
    // so 1 becomes {1}. A positive width pads on the left and a negative one on the right, and
    // neither cuts: "abcd" in width 2 stays whole. The number format runs before the padding, so
    // 2.25 with F1 first becomes 2.3 and then gets three spaces to fill width 6.
    const std::vector<Case> cases = {
        {"no items", {}, "no items"},
        {"", {}, ""},
        {"{0}", {int32_t{7}}, "7"},
        {"{[0]}", {std::string("abc")}, "abc"},
        {"{1} of {0}", {int32_t{3}, int32_t{1}}, "1 of 3"},
        {"{[1]:F2} and {[0]}", {std::string("x"), 2.0}, "2.00 and x"},
        {"{0}{0}", {std::string("ab")}, "abab"},
        {"{{0}}", {int32_t{1}}, "{0}"},
        {"{{{0}}}", {int32_t{1}}, "{1}"},
        {"a}}b{{c", {}, "a}b{c"},
        {"[{0,5}]", {std::string("ab")}, "[   ab]"},
        {"[{0,-5}]", {std::string("ab")}, "[ab   ]"},
        {"[{0,2}]", {std::string("abcd")}, "[abcd]"},
        {"[{0,6:F1}]", {2.25}, "[   2.3]"},
        {"[{0,-6:F1}]", {-2.25}, "[-2.3  ]"},
        {"[{[0],4}]", {int32_t{5}}, "[   5]"},
        {"[{0 , -4 :D2}]", {int32_t{5}}, "[05  ]"},
        {"[{0,3}]", {std::string("\xC3\xA9")}, "[  \xC3\xA9]"},  // width counts characters, not bytes
        {"{0} {1} {2}", {std::monostate{}, true, std::string("")}, " True "},
        {"{0:}", {int32_t{12}}, "12"},
        {"{0:0.0%}", {0.125}, "12.5%"},
        {"\xE6\x97\xA5{0}\xE6\x9C\xAC",
         {int32_t{1}},
         "\xE6\x97\xA5"
         "1\xE6\x9C\xAC"},
    };
    for (const auto& c : cases) {
        auto result = CompositeFormat(c.format, c.args, *Culture::Invariant());
        EXPECT_FALSE(result.error.has_value()) << c.format << ": " << result.error.value_or("");
        EXPECT_EQ(result.text, c.expected) << c.format;
    }
}

TEST(CompositeFormat, NumbersUseTheGivenCulture) {
    std::vector<FormatArg> args = {3.14159, 1234567.891};
    auto de = CompositeFormat("{0:F2} / {1:N2}", args, *Culture::FromLocale("de_DE"));
    EXPECT_EQ(de.text, "3,14 / 1.234.567,89");
    // Argument 0 is not mentioned by this format, and an unused argument is no error.
    auto fr = CompositeFormat("{1:N2}", args, *Culture::FromLocale("fr_FR"));
    // The group separator is U+202F, the narrow no-break space; an ordinary space would not
    // compare equal.
    EXPECT_EQ(fr.text, "1\u202F234\u202F567,89");
}

// A broken format or a missing argument gives the raw format back with a reason, never a throw.
TEST(CompositeFormat, MalformedFormatsGiveTheRawTextAndAnError) {
    const std::vector<Case> cases = {
        {"open {0", {int32_t{1}}, ""},
        {"open {", {}, ""},
        {"lone } brace", {}, ""},
        {"}", {}, ""},
        {"{x}", {int32_t{1}}, ""},
        {"{}", {int32_t{1}}, ""},
        {"{-1}", {int32_t{1}}, ""},
        {"{ 0}", {int32_t{1}}, ""},
        {"{[0}", {int32_t{1}}, ""},
        {"{[0]", {int32_t{1}}, ""},
        {"{[]}", {int32_t{1}}, ""},
        {"{0,}", {int32_t{1}}, ""},
        {"{0,-}", {int32_t{1}}, ""},
        {"{0,x}", {int32_t{1}}, ""},
        {"{0x}", {int32_t{1}}, ""},
        {"{0x{{", {int32_t{1}}, ""},
        {"{0:F{1}}", {int32_t{1}, int32_t{2}}, ""},
        {"{0:#{}", {int32_t{1}}, ""},
        {"{0,1000000}", {int32_t{1}}, ""},
        {"{1000000}", {int32_t{1}}, ""},
        {"{0:D2}", {1.5}, ""},
        {"{0:F99999}", {1.5}, ""},
        // Missing arguments.
        {"{0}", {}, ""},
        {"{1}", {int32_t{1}}, ""},
        {"{[2]}", {int32_t{1}, int32_t{2}}, ""},
        {"ok {0} then {3}", {int32_t{1}}, ""},
    };
    for (const auto& c : cases) {
        auto result = CompositeFormat(c.format, c.args, *Culture::Invariant());
        EXPECT_TRUE(result.error.has_value()) << c.format << " gave " << result.text;
        EXPECT_FALSE(result.error.value_or("").empty()) << c.format;
        // The result is all or nothing: in "ok {0} then {3}" the first item could be filled, yet
        // the text must be the untouched format and not "ok 1 then ".
        EXPECT_EQ(result.text, c.format);
    }
}

TEST(CompositeFormat, ErrorTextsNameTheFault) {
    auto missing = CompositeFormat("{0} {2}", std::vector<FormatArg>{int32_t{1}}, *Culture::Invariant());
    EXPECT_NE(missing.error.value_or("").find("argument 2"), std::string::npos) << missing.error.value_or("");
    // Positions count from zero and point at the brace in question: the open one in "abc {0" is at
    // 4 and the lone one in "ab}" below is at 2.
    auto open = CompositeFormat("abc {0", std::vector<FormatArg>{int32_t{1}}, *Culture::Invariant());
    EXPECT_NE(open.error.value_or("").find("position 4"), std::string::npos) << open.error.value_or("");
    auto lone = CompositeFormat("ab}", std::vector<FormatArg>{}, *Culture::Invariant());
    EXPECT_NE(lone.error.value_or("").find("position 2"), std::string::npos) << lone.error.value_or("");
    // This index does not fit a signed 64-bit integer, so it must be reported while it is parsed
    // and not wrap round to some smaller index.
    auto huge = CompositeFormat("{99999999999999999999}", std::vector<FormatArg>{int32_t{1}}, *Culture::Invariant());
    EXPECT_NE(huge.error.value_or("").find("too large"), std::string::npos) << huge.error.value_or("");
    auto bad = CompositeFormat("{0:Z9}", std::vector<FormatArg>{int32_t{1}}, *Culture::Invariant());
    EXPECT_NE(bad.error.value_or("").find("\"Z9\""), std::string::npos) << bad.error.value_or("");
}

}  // namespace
