#include "platform/net/JsonValue.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using net::JsonKind;
using net::JsonValue;

namespace {

JsonValue MustParse(std::string_view text) {
    auto value = JsonValue::Parse(text);
    EXPECT_TRUE(value.IsOk()) << text << ": " << value.GetStatus().Text();
    if (!value.IsOk()) return JsonValue();
    return value.Value();
}

TEST(JsonValueTest, NumbersKeepTheirKind) {
    struct Case {
        const char* text;
        JsonKind kind;
    };
    const Case cases[] = {
        {"0", JsonKind::Integer},
        {"-0", JsonKind::Integer},
        {"9223372036854775807", JsonKind::Integer},
        {"-9223372036854775808", JsonKind::Integer},
        {"9223372036854775808", JsonKind::BigInteger},   // fits 64 unsigned bits only
        {"18446744073709551616", JsonKind::BigInteger},  // beyond 64 bits
        {"-9223372036854775809", JsonKind::BigInteger},
        {"3.0", JsonKind::Float},
        {"1e2", JsonKind::Float},
        {"1E2", JsonKind::Float},
        {"-2.5e-3", JsonKind::Float},
        {"100000000000000000000.0", JsonKind::Float},
    };
    for (const auto& c : cases) {
        JsonValue v = MustParse(c.text);
        EXPECT_EQ(v.Kind(), c.kind) << c.text << " read as " << net::JsonKindName(v.Kind());
    }
    EXPECT_EQ(MustParse("9223372036854775807").GetInteger(), INT64_MAX);
    EXPECT_EQ(MustParse("-9223372036854775808").GetInteger(), INT64_MIN);
    EXPECT_EQ(*MustParse("18446744073709551616").GetBigIntegerText(), "18446744073709551616");
    EXPECT_EQ(*MustParse("-9223372036854775809").GetBigIntegerText(), "-9223372036854775809");
    EXPECT_EQ(MustParse("3.0").GetFloat(), 3.0);
    // A kind's reader answers nothing for another kind.
    EXPECT_FALSE(MustParse("3.0").GetInteger());
    EXPECT_FALSE(MustParse("3").GetFloat());
    EXPECT_FALSE(MustParse("18446744073709551616").GetFloat());
}

TEST(JsonValueTest, ObjectsKeepOrderAndExactNames) {
    JsonValue v = MustParse(R"({"zeta":1,"Flag":true,"alpha":"a","flag":false,"zeta":2})");
    ASSERT_TRUE(v.IsObject());
    const auto& members = *v.GetObject();
    ASSERT_EQ(members.size(), 4u);
    // A repeated name keeps its first place and takes the last value.
    EXPECT_EQ(members[0].first, "zeta");
    EXPECT_EQ(members[0].second.GetInteger(), 2);
    EXPECT_EQ(members[1].first, "Flag");
    EXPECT_EQ(members[2].first, "alpha");
    EXPECT_EQ(members[3].first, "flag");
    EXPECT_EQ(v.Find("Flag")->GetBool(), true);
    EXPECT_EQ(v.Find("flag")->GetBool(), false);
    EXPECT_EQ(v.Find("FLAG"), nullptr);
    EXPECT_EQ(v.Find("alph"), nullptr);
    EXPECT_EQ(MustParse("[1]").Find("zeta"), nullptr);

    // Large objects are looked up through an index; the same rules hold.
    std::string text = "{";
    for (int i = 0; i < 20; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"K1\":100,\"k3\":300}";
    JsonValue large = MustParse(text);
    EXPECT_EQ(large.Size(), 21u);
    EXPECT_EQ(large.Find("k1")->GetInteger(), 1);
    EXPECT_EQ(large.Find("K1")->GetInteger(), 100);
    EXPECT_EQ(large.Find("k3")->GetInteger(), 300);
    EXPECT_EQ(large.GetObject()->at(3).first, "k3");
    EXPECT_EQ(large.Find("k20"), nullptr);
    JsonValue copy = large;  // copies share the tree and its index
    EXPECT_EQ(copy.Find("k19")->GetInteger(), 19);
}

TEST(JsonValueTest, RefusesBadText) {
    struct Case {
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"", "empty"},
        {"{\"a\":1", "unterminated"},
        {"[1] x", "trailing text"},
        {"\"\xC3\x28\"", "invalid UTF-8 in a string"},
        {"\"\xC0\xAF\"", "overlong UTF-8"},
        {"\"\xED\xA0\x80\"", "UTF-8-encoded surrogate"},
        {"\"\\ud800\"", "lone surrogate escape"},
        {"{\"\xFF\":1}", "invalid UTF-8 in a name"},
        {"1e400", "float beyond double"},
        {"[01]", "leading zero"},
        {"NaN", "not JSON"},
    };
    for (const auto& c : cases) {
        auto parsed = JsonValue::Parse(c.text);
        EXPECT_FALSE(parsed.IsOk()) << c.why;
        EXPECT_EQ(parsed.GetStatus().Code(), base::StatusCode::InvalidArgument) << c.why;
        EXPECT_FALSE(parsed.GetStatus().Text().empty()) << c.why;
        // The form that writes the reason gives the same reason.
        std::string error;
        EXPECT_FALSE(JsonValue::Parse(c.text, &error)) << c.why;
        EXPECT_EQ(error, parsed.GetStatus().Text()) << c.why;
    }
}

TEST(JsonValueTest, CapsDepthAndSize) {
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(JsonValue::Parse(nested(64)).IsOk());
    auto tooDeep = JsonValue::Parse(nested(65));
    EXPECT_FALSE(tooDeep.IsOk());
    EXPECT_NE(tooDeep.GetStatus().Text().find("deeper than 64"), std::string::npos) << tooDeep.GetStatus().Text();
    // Deep enough to overflow the stack if anything recursed per level.
    EXPECT_FALSE(JsonValue::Parse(nested(200000)).IsOk());
    std::string deepObjects;
    for (int i = 0; i < 100000; ++i) deepObjects += "{\"a\":";
    EXPECT_FALSE(JsonValue::Parse(deepObjects + "1" + std::string(100000, '}')).IsOk());

    JsonValue::ParseLimits limits;
    limits.MaxBytes = 10;
    EXPECT_TRUE(JsonValue::Parse("[1,2,3,44]", limits).IsOk());
    auto tooLong = JsonValue::Parse("[1,2,3,444]", limits);
    EXPECT_EQ(tooLong.GetStatus().Code(), base::StatusCode::TooLarge);
    EXPECT_NE(tooLong.GetStatus().Text().find("exceeds"), std::string::npos) << tooLong.GetStatus().Text();
}

TEST(JsonValueTest, IndentedOutput) {
    JsonValue v = MustParse(
        R"({"b":1,"a":[true,null,1.5,"x\n\"y\""],"big":123456789012345678901234567890,"f":3.0,"e":{},"ea":[],)"
        R"("u":"\u00e9\u4e2d"})");
    const std::string expected =
        "{\n"
        "    \"b\": 1,\n"
        "    \"a\": [\n"
        "        true,\n"
        "        null,\n"
        "        1.5,\n"
        "        \"x\\n\\\"y\\\"\"\n"
        "    ],\n"
        "    \"big\": 123456789012345678901234567890,\n"
        "    \"f\": 3.0,\n"
        "    \"e\": {},\n"
        "    \"ea\": [],\n"
        "    \"u\": \"\xC3\xA9\xE4\xB8\xAD\"\n"
        "}";
    EXPECT_EQ(v.ToIndentedString(), expected);
    EXPECT_EQ(v.ToCompactString(),
              "{\"b\":1,\"a\":[true,null,1.5,\"x\\n\\\"y\\\"\"],\"big\":123456789012345678901234567890,\"f\":3.0,"
              "\"e\":{},\"ea\":[],\"u\":\"\xC3\xA9\xE4\xB8\xAD\"}");
    // What is written reads back as the same tree, kinds included.
    EXPECT_EQ(MustParse(v.ToIndentedString()), v);
    EXPECT_EQ(MustParse("0.1").ToCompactString(), "0.1");
    EXPECT_EQ(MustParse("1e300").ToCompactString(), "1e+300");
}

TEST(JsonValueTest, OutputNeverThrows) {
    JsonValue v = JsonValue::FromObject({{"bad\xFF", JsonValue::FromString("a\xC3")},
                                         {"nan", JsonValue::FromFloat(std::numeric_limits<double>::quiet_NaN())},
                                         {"ctl", JsonValue::FromString(std::string("\x01\x00", 2))}});
    std::string text;
    EXPECT_NO_THROW(text = v.ToCompactString());
    EXPECT_EQ(text, "{\"bad\xEF\xBF\xBD\":\"a\xEF\xBF\xBD\",\"nan\":null,\"ctl\":\"\\u0001\\u0000\"}");
    EXPECT_TRUE(JsonValue::Parse(text).IsOk());
}

TEST(JsonValueTest, ConvertsToAndFromNlohmann) {
    nlohmann::ordered_json j = {{"z", 1}, {"a", {1.5, "x", nullptr}}, {"u", 18446744073709551615ull}};
    JsonValue v = JsonValue::FromNlohmann(j);
    EXPECT_EQ(v.GetObject()->at(0).first, "z");
    EXPECT_EQ(v.Find("a")->GetArray()->at(0).Kind(), JsonKind::Float);
    EXPECT_EQ(v.Find("u")->Kind(), JsonKind::BigInteger);
    EXPECT_EQ(v.ToNlohmann().dump(), R"({"z":1,"a":[1.5,"x",null],"u":1.8446744073709552e+19})");
}

}  // namespace
