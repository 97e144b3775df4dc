/*
 * Checks that JSON objects are read into C++ records member by member, that a value of the wrong
 * kind refuses the whole record with a text naming the member, and that records are written in the
 * order they list their members. ReadSample carries the cases on plain records: it parses the text
 * and hands the value to RecordReader::ReadRecord, which relies on the record's ReadJson and its
 * chained Read calls to fill the fields. The envelope test reads one body through FromJson twice,
 * with untyped data and with a record type. The writing test goes the other way, from WriteJson to
 * text.
 */
#include "platform/net/ApiResponse.h"
#include "platform/net/RecordReader.h"
#include "platform/net/RecordWriter.h"

#include <gtest/gtest.h>

#include <string>

using net::JsonValue;
using net::RecordReader;
using net::RecordWriter;

namespace {

struct Inner {
    std::optional<std::string> url;
    void ReadJson(RecordReader& r) { r.Read("url", url); }
    void WriteJson(RecordWriter& w) const { w.Write("url", url); }
};

// The plain fields start out non-zero so that a test can tell a member read as empty from one left
// alone: for {} small must go from 7 to 0, and plain from "preset" to "".
struct Sample {
    std::optional<std::string> name;
    std::string plain = "preset";
    bool flag = true;
    int32_t small = 7;
    int64_t large = 7;
    double ratio = 7;
    std::optional<Inner> inner;
    std::vector<std::string> tags;
    std::optional<JsonValue> parameters;

    void ReadJson(RecordReader& r) {
        r.Read("name", name)
            .Read("plain", plain)
            .Read("flag", flag)
            .Read("small", small)
            .Read("large", large)
            .Read("ratio", ratio)
            .Read("inner", inner)
            .Read("tags", tags)
            .ReadObject("parameters", parameters);
    }
};

// Gives none both when the text is not JSON and when the record is refused, but fills error only
// for a refusal. The parse is checked with EXPECT because ASSERT needs a function that returns
// void.
std::optional<Sample> ReadSample(const std::string& text, std::string* error = nullptr) {
    auto value = JsonValue::Parse(text);
    EXPECT_TRUE(value.IsOk()) << text;
    if (!value.IsOk()) return std::nullopt;
    auto record = RecordReader::ReadRecord<Sample>(value.Value());
    if (!record.IsOk()) {
        if (error) *error = record.GetStatus().Text();
        return std::nullopt;
    }
    return std::move(record).Value();
}

TEST(RecordReaderTest, AbsentReadsEmptyAndNullReadsNone) {
    auto absent = ReadSample("{}");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->name);
    EXPECT_EQ(absent->plain, "");
    EXPECT_FALSE(absent->flag);
    EXPECT_EQ(absent->small, 0);
    EXPECT_EQ(absent->large, 0);
    EXPECT_EQ(absent->ratio, 0.0);
    EXPECT_FALSE(absent->inner);
    EXPECT_TRUE(absent->tags.empty());
    EXPECT_FALSE(absent->parameters);

    auto nulls = ReadSample(R"({"name":null,"plain":null,"flag":null,"small":null,"inner":null,"parameters":null})");
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->name);
    EXPECT_EQ(nulls->plain, "");
    EXPECT_FALSE(nulls->inner);
    EXPECT_FALSE(nulls->parameters);

    // The integers sit on the last values that fit, -2147483648 for 32 bits and
    // 9223372036854775807 for 64. The double is given the integer 2 and must take it, and unknown
    // members are passed over, at the top and inside inner.
    auto full =
        ReadSample(R"({"unknown":[1,{"x":2}],"name":"","small":-2147483648,"large":9223372036854775807,)"
                   R"("ratio":2,"inner":{"url":"https://a","more":1},"tags":["a","b"],"parameters":{"k":1.5}})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->name, "");  // an empty text is not none
    EXPECT_EQ(full->small, INT32_MIN);
    EXPECT_EQ(full->large, INT64_MAX);
    EXPECT_EQ(full->ratio, 2.0);
    ASSERT_TRUE(full->inner);
    EXPECT_EQ(full->inner->url, "https://a");
    EXPECT_EQ(full->tags, (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(full->parameters);
    EXPECT_EQ(full->parameters->Find("k")->GetFloat(), 1.5);
}

TEST(RecordReaderTest, WrongKindFailsTheRecord) {
    struct Case {
        const char* text;
        const char* errorPart;
    };
    // Both range rows are one past the largest value that fits. 1.0 is refused for an integer
    // although its value is whole, and a nested fault is named by its path, as in inner.url or
    // tags[1].
    const Case cases[] = {
        {R"({"name":5})", "member name: expected string, got integer"},
        {R"({"flag":"true"})", "member flag: expected bool, got string"},
        {R"({"small":1.0})", "member small: expected integer, got float"},
        {R"({"small":2147483648})", "member small: integer out of the 32-bit range"},
        {R"({"large":9223372036854775808})", "member large: integer out of the 64-bit range"},
        {R"({"ratio":"1"})", "member ratio: expected number, got string"},
        {R"({"inner":"x"})", "member inner: expected object, got string"},
        {R"({"inner":{"url":1}})", "member inner.url: expected string, got integer"},
        {R"({"tags":["a",2]})", "member tags[1]: expected string, got integer"},
        {R"({"parameters":[1]})", "member parameters: expected object or null, got array"},
        {R"([])", "record: expected object, got array"},
        {R"(null)", "record: expected object, got null"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ReadSample(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.text << " gave: " << error;
    }
}

TEST(RecordReaderTest, EnvelopeReadsAnyDataAndTypedData) {
    auto body = JsonValue::Parse(R"({"code":307,"success":true,"message":null,"data":[1],"timestamp":1700000000000})");
    ASSERT_TRUE(body.IsOk());
    auto any = net::ApiResponse::FromJson(body.Value());
    ASSERT_TRUE(any.IsOk());
    EXPECT_EQ(any->code, 307);
    EXPECT_TRUE(any->success);
    EXPECT_FALSE(any->message);
    ASSERT_TRUE(any->data);
    EXPECT_TRUE(any->data->IsArray());
    // A value in the 1.7 trillion range needs more than 32 bits, so this also shows that the
    // timestamp is not cut short.
    EXPECT_EQ(any->timestamp, 1700000000000);
    // Typed data: a `data` the record cannot read makes the body not the envelope.
    EXPECT_FALSE(net::ApiResponseOf<Inner>::FromJson(body.Value()).IsOk());
    EXPECT_FALSE(net::ApiResponse::FromJson(JsonValue::Parse(R"({"code":"200"})").Value()).IsOk());
    auto badTimestamp = net::ApiResponse::FromJson(JsonValue::Parse(R"({"timestamp":1.5})").Value());
    EXPECT_FALSE(badTimestamp.IsOk());
    EXPECT_NE(badTimestamp.GetStatus().Text().find("timestamp"), std::string::npos) << badTimestamp.GetStatus().Text();
    // The form kept for the HTTP client says the same.
    std::string error;
    EXPECT_FALSE(net::ApiResponse::FromJson(JsonValue::Parse(R"({"timestamp":1.5})").Value(), &error));
    EXPECT_EQ(error, badTimestamp.GetStatus().Text());
}

TEST(RecordWriterTest, WritesMembersInRecordOrder) {
    struct Device {
        std::string platform = "android";
        std::string appVersion = "1.2.3";
        std::optional<std::string> none;
        void WriteJson(RecordWriter& w) const {
            w.Write("platform", platform).Write("appVersion", appVersion).Write("none", none);
        }
    };
    struct Request {
        Device deviceInfo;
        std::vector<Inner> list{Inner{"u"}};
        void WriteJson(RecordWriter& w) const {
            // Member zeta comes first although it sorts last, so a writer that ordered members by
            // name would fail the comparison below.
            w.Write("zeta", 1).Write("deviceInfo", deviceInfo).Write("list", list);
        }
    };
    // The empty optional must appear as null instead of being left out, and the nested record and
    // the list go through their own WriteJson.
    EXPECT_EQ(
        RecordWriter::ToJson(Request{}).dump(),
        R"({"zeta":1,"deviceInfo":{"platform":"android","appVersion":"1.2.3","none":null},"list":[{"url":"u"}]})");
}

}  // namespace
