// The four typed getters over every kind of member, their text rules, and the culture's number
// format, read from parameters that a real answer delivered.

#include "GameScripts/GlobalConfig/ParamText.h"
#include "tests/globalconfig/GlobalConfigFixture.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr float FLOAT_DEFAULT = -99.5f;
constexpr int32_t INT_DEFAULT = -99;
const std::string STRING_DEFAULT = "<default>";

// What each getter answers; none = the caller's default.
struct Row {
    const char* key;
    std::optional<bool> b;
    std::optional<std::string> s;
    std::optional<int32_t> i;
    std::optional<float> f;
};

const char* PARAMETERS = R"({
    "t": true, "f": false,
    "i3": 3, "i0": 0, "ineg": -7,
    "imax": 2147483647, "imin": -2147483648, "above": 2147483648, "below": -2147483649,
    "i64max": 9223372036854775807, "i64min": -9223372036854775808,
    "big": 9223372036854775808, "bigneg": -9223372036854775809,
    "f3": 3.0, "f25": 2.50, "fneg": -0.5, "f01": 0.1, "fdot": 12345678.9,
    "fpi": 3.141592653589793, "f15digits": 123456789012345.0,
    "f1e15": 1e15, "fround": 999999999999999.9, "f1e16": 1E16,
    "f0001": 0.0001, "f00001": 0.00001, "ftiny": 1.5e-300,
    "fmax": 3.4028235e38, "fhuge": 1e300, "fneghuge": -1e300,
    "sTRUE": "TRUE", "sfalse": " \t\u0000fAlSe\u3000\u0000", "sTrueInner": "Tr ue",
    "s1": "1", "syes": "yes", "sempty": "",
    "s42ws": "  42\t", "s42dot0": "42.0", "splus": "+42", "sneg": "-42", "shex": "0x10",
    "sgroup": "1,000", "sexp": "1e3", "sover": "2147483648", "sunderflow": "-2147483649", "smin": "-2147483648", "sinner": "4 2",
    "sgroupdec": "1,234.5", "sleadgroup": ",5", "sdot": ".", "sdot5": ".5", "s5dot": "5.",
    "sexpsign": "2.5E-1", "sexpnodigits": "1e", "snan": "NaN", "sinf": " Infinity ", "sneginf": "-Infinity",
    "sinfcase": "infinity", "sfloatover": "3.5e38", "sfloatover2": "1e400", "sunder": "1e-400",
    "null": null, "obj": {"a": 1}, "arr": [1], "Flag": true
})";

const std::vector<Row> ROWS = {
    // key           bool          string                  int           float
    {"missing", {}, {}, {}, {}},
    {"t", true, "True", {}, {}},
    {"f", false, "False", {}, {}},
    {"i3", true, "3", 3, 3.0f},
    {"i0", false, "0", 0, 0.0f},
    {"ineg", true, "-7", -7, -7.0f},
    {"imax", true, "2147483647", 2147483647, 2147483648.0f},
    {"imin", true, "-2147483648", std::numeric_limits<int32_t>::min(), -2147483648.0f},
    {"above", {}, "2147483648", {}, 2147483648.0f},
    {"below", {}, "-2147483649", {}, -2147483648.0f},
    {"i64max", {}, "9223372036854775807", {}, 9223372036854775808.0f},
    {"i64min", {}, "-9223372036854775808", {}, -9223372036854775808.0f},
    {"big", {}, {}, {}, {}},
    {"bigneg", {}, {}, {}, {}},
    {"f3", {}, "3", {}, 3.0f},
    {"f25", {}, "2.5", {}, 2.5f},
    {"fneg", {}, "-0.5", {}, -0.5f},
    {"f01", {}, "0.1", {}, 0.1f},
    {"fdot", {}, "12345678.9", {}, 12345678.9f},
    {"fpi", {}, "3.14159265358979", {}, 3.14159265f},
    {"f15digits", {}, "123456789012345", {}, 123456789012345.0f},
    {"f1e15", {}, "1E+15", {}, 1e15f},
    {"fround", {}, "1E+15", {}, 1e15f},
    {"f1e16", {}, "1E+16", {}, 1e16f},
    {"f0001", {}, "0.0001", {}, 0.0001f},
    {"f00001", {}, "1E-05", {}, 0.00001f},
    {"ftiny", {}, "1.5E-300", {}, 0.0f},
    {"fmax", {}, "3.4028235E+38", {}, std::numeric_limits<float>::max()},
    {"fhuge", {}, "1E+300", {}, INF},
    {"fneghuge", {}, "-1E+300", {}, -INF},
    {"sTRUE", true, "TRUE", {}, {}},
    {"sfalse", false, std::string(" \t\0fAlSe\u3000\0", 12), {}, {}},
    {"sTrueInner", {}, "Tr ue", {}, {}},
    {"s1", {}, "1", 1, 1.0f},
    {"syes", {}, "yes", {}, {}},
    {"sempty", {}, "", {}, {}},
    {"s42ws", {}, "  42\t", 42, 42.0f},
    {"s42dot0", {}, "42.0", {}, 42.0f},
    {"splus", {}, "+42", 42, 42.0f},
    {"sneg", {}, "-42", -42, -42.0f},
    {"shex", {}, "0x10", {}, {}},
    {"sgroup", {}, "1,000", {}, 1000.0f},
    {"sexp", {}, "1e3", {}, 1000.0f},
    {"sover", {}, "2147483648", {}, 2147483648.0f},
    {"sunderflow", {}, "-2147483649", {}, -2147483648.0f},
    {"smin", {}, "-2147483648", std::numeric_limits<int32_t>::min(), -2147483648.0f},
    {"sinner", {}, "4 2", {}, {}},
    {"sgroupdec", {}, "1,234.5", {}, 1234.5f},
    {"sleadgroup", {}, ",5", {}, {}},
    {"sdot", {}, ".", {}, {}},
    {"sdot5", {}, ".5", {}, 0.5f},
    {"s5dot", {}, "5.", {}, 5.0f},
    {"sexpsign", {}, "2.5E-1", {}, 0.25f},
    {"sexpnodigits", {}, "1e", {}, {}},
    {"snan", {}, "NaN", {}, NAN_F},
    {"sinf", {}, " Infinity ", {}, INF},
    {"sneginf", {}, "-Infinity", {}, -INF},
    {"sinfcase", {}, "infinity", {}, {}},
    {"sfloatover", {}, "3.5e38", {}, {}},
    {"sfloatover2", {}, "1e400", {}, {}},
    {"sunder", {}, "1e-400", {}, 0.0f},
    {"null", {}, {}, {}, {}},
    {"obj", {}, {}, {}, {}},
    {"arr", {}, {}, {}, {}},
    {"Flag", true, "True", {}, {}},
    {"flag", {}, {}, {}, {}},
};

::testing::AssertionResult SameFloat(float expected, float actual) {
    if (std::isnan(expected) ? std::isnan(actual) : expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << expected << ", got " << actual;
}

}  // namespace

class ParamGetterTest : public GlobalConfigFixture {};

TEST_F(ParamGetterTest, EveryKindOfMemberThroughEveryGetter) {
    ASSERT_TRUE(LoadParameters(PARAMETERS));
    const GlobalConfig& config = Config();
    for (const Row& row : ROWS) {
        SCOPED_TRACE(std::string("key ") + row.key);
        // Both defaults, so that a default can never pass for a converted value.
        for (bool def : {false, true})
            EXPECT_EQ(config.GetBoolParam(row.key, def), row.b.value_or(def)) << "bool, default " << def;
        EXPECT_EQ(config.GetStringParam(row.key, STRING_DEFAULT), row.s.value_or(STRING_DEFAULT)) << "string";
        EXPECT_EQ(config.GetIntParam(row.key, INT_DEFAULT), row.i.value_or(INT_DEFAULT)) << "int";
        EXPECT_TRUE(SameFloat(row.f.value_or(FLOAT_DEFAULT), config.GetFloatParam(row.key, FLOAT_DEFAULT))) << "float";
    }
    // The defaults the callers get when they give none.
    EXPECT_FALSE(config.GetBoolParam("missing"));
    EXPECT_EQ(config.GetStringParam("missing"), "");
    EXPECT_EQ(config.GetIntParam("missing"), 0);
    EXPECT_EQ(config.GetFloatParam("missing"), 0.0f);
    EXPECT_TRUE(std::signbit(config.GetFloatParam("fneg")));
}

TEST_F(ParamGetterTest, NumberTextsFollowTheCurrentCulture) {
    ASSERT_TRUE(LoadParameters(R"({
        "s15": "1.5", "sComma": "1,5", "sGrouped": "1.234,5", "sIntGroup": "1.000", "sIntDot": "42",
        "f15": 1.5, "sInf": "\u221E", "sNegInf": "-\u221E", "sInvariantInf": "Infinity", "sMinus": "\u22125", "sHyphen": "-5",
        "sFrGroup": "1\u202F234,5", "sSpaceGroup": "1 234,5"
    })"));
    const GlobalConfig& config = Config();

    framework::Culture::SetCurrent(framework::Culture::FromLocale("de_DE"));
    ASSERT_EQ(framework::Culture::Current().DecimalSeparator(), ",");
    ASSERT_EQ(framework::Culture::Current().GroupSeparator(), ".");
    EXPECT_EQ(config.GetFloatParam("s15", FLOAT_DEFAULT), 15.0f) << "a point is the group separator here";
    EXPECT_EQ(config.GetFloatParam("f15", FLOAT_DEFAULT), 1.5f) << "a JSON float is no text";
    EXPECT_EQ(config.GetStringParam("f15"), "1.5") << "the text form is culture-independent";
    EXPECT_EQ(config.GetFloatParam("sComma", FLOAT_DEFAULT), 1.5f);
    EXPECT_EQ(config.GetFloatParam("sGrouped", FLOAT_DEFAULT), 1234.5f);
    EXPECT_EQ(config.GetIntParam("sIntGroup", INT_DEFAULT), INT_DEFAULT);
    EXPECT_EQ(config.GetIntParam("sIntDot", INT_DEFAULT), 42);
    EXPECT_EQ(config.GetFloatParam("sInvariantInf", FLOAT_DEFAULT), FLOAT_DEFAULT)
        << "only the culture's own symbols: " << framework::Culture::Current().PositiveInfinitySymbol();
    EXPECT_EQ(config.GetFloatParam("sInf", FLOAT_DEFAULT), INF);
    EXPECT_EQ(config.GetFloatParam("sNegInf", FLOAT_DEFAULT), -INF);

    // The culture's own minus (U+2212 here), and the hyphen-minus as well.
    framework::Culture::SetCurrent(framework::Culture::FromLocale("sv_SE"));
    ASSERT_EQ(framework::Culture::Current().NegativeSign(), "\u2212");
    EXPECT_EQ(config.GetIntParam("sMinus", INT_DEFAULT), -5);
    EXPECT_EQ(config.GetIntParam("sHyphen", INT_DEFAULT), -5);
    EXPECT_EQ(config.GetFloatParam("sMinus", FLOAT_DEFAULT), -5.0f);

    // A group separator of several bytes (U+202F); a plain space is not it.
    framework::Culture::SetCurrent(framework::Culture::FromLocale("fr_FR"));
    ASSERT_EQ(framework::Culture::Current().GroupSeparator(), "\u202F");
    EXPECT_EQ(config.GetFloatParam("sFrGroup", FLOAT_DEFAULT), 1234.5f);
    EXPECT_EQ(config.GetFloatParam("sSpaceGroup", FLOAT_DEFAULT), FLOAT_DEFAULT);
}

// A number text with a hyphen-minus is negative whatever minus sign the culture writes; the
// culture's own sign still counts, and neither makes any other sign acceptable.
TEST(ParamTextTest, TheHyphenMinusIsANegativeSignInEveryCulture) {
    struct Row {
        const char* culture;
        const char* ownMinus;
    };
    const Row rows[] = {
        {"sv_SE", "\u2212"},  {"nb_NO", "\u2212"}, {"fi_FI", "\u2212"}, {"fa_IR", "\u200E\u2212"},
        {"he_IL", "\u200E-"}, {"de_DE", "-"},      {"en_US", "-"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.culture);
        auto culture = framework::Culture::FromLocale(row.culture);
        ASSERT_TRUE(culture);
        ASSERT_EQ(culture->NegativeSign(), row.ownMinus);
        const std::string own = row.ownMinus;
        EXPECT_EQ(ParamText::ParseInt32("-5", *culture), -5);
        EXPECT_EQ(ParamText::ParseInt32(" -2147483648 ", *culture), std::numeric_limits<int32_t>::min());
        EXPECT_EQ(ParamText::ParseInt32(own + "5", *culture), -5);
        EXPECT_EQ(ParamText::ParseFloat("-5", *culture), -5.0f);
        EXPECT_EQ(ParamText::ParseFloat(own + "5", *culture), -5.0f);
        EXPECT_EQ(ParamText::ParseFloat("25e-1", *culture), 2.5f);
        EXPECT_EQ(ParamText::ParseFloat("25e" + own + "1", *culture), 2.5f);
        EXPECT_EQ(ParamText::ParseInt32("--5", *culture), std::nullopt);
        EXPECT_EQ(ParamText::ParseInt32("5-", *culture), std::nullopt);
        EXPECT_EQ(ParamText::ParseInt32("-", *culture), std::nullopt);
        if (own != "\u2212") {
            EXPECT_EQ(ParamText::ParseInt32("\u22125", *culture), std::nullopt);
        }
    }
}

TEST_F(ParamGetterTest, AnObjectHeldIsOnlyEverReplacedWhole) {
    ASSERT_TRUE(LoadParameters(R"({"a": 1, "b": "x"})"));
    EXPECT_EQ(Config().GetIntParam("a"), 1);
    ASSERT_TRUE(LoadParameters(R"({"b": "y"})"));
    EXPECT_EQ(Config().GetIntParam("a", INT_DEFAULT), INT_DEFAULT);
    EXPECT_EQ(Config().GetStringParam("b"), "y");
}
