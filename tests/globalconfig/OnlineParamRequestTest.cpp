// The online-parameter request against the real HTTPS test server: what goes on the wire, and
// what the success and failure handlers do to the parameters held and the log.

#include "platform/engine/AppEnvironment.h"
#include "tests/globalconfig/GlobalConfigFixture.h"

#include <string>
#include <vector>

using framework::LogLevel;
using testing_support::TestHttpsServer;

namespace {

const char* KEEP = R"({"keep":7})";

}  // namespace

class OnlineParamRequestTest : public GlobalConfigFixture {};

TEST_F(OnlineParamRequestTest, PostsDeviceInfoInKeyOrderWithoutAuthorisation) {
    engine::AppEnvironment::SetPlatformName("android");
    engine::AppEnvironment::SetApplicationVersion("1.2.3");
    Answer(200, Envelope(R"({"parameters":{}})"));

    ASSERT_TRUE(RequestAndWait());

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Path, "/api/v1/auth/parameter");
    EXPECT_EQ(requests[0].Body, R"({"deviceInfo":{"platform":"android","appVersion":"1.2.3"}})");
    EXPECT_FALSE(requests[0].Header("Authorization").has_value());
    EXPECT_NE(requests[0].Header("Content-Type").value_or("").find("application/json"), std::string::npos);

    auto http = RecordsOf("http");
    ASSERT_EQ(http.size(), 1u);
    EXPECT_EQ(http[0]["method"], "POST");
    EXPECT_EQ(http[0]["url"], server.BaseUrl() + "/api/v1/auth/parameter");
}

TEST_F(OnlineParamRequestTest, ReadsPlatformAndVersionAtEachCall) {
    Answer(200, Envelope(R"({"parameters":null})"));
    engine::AppEnvironment::SetPlatformName("ios");
    engine::AppEnvironment::SetApplicationVersion("2.0");
    ASSERT_TRUE(RequestAndWait());
    engine::AppEnvironment::SetApplicationVersion("2.1");
    ASSERT_TRUE(RequestAndWait());

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Body, R"({"deviceInfo":{"platform":"ios","appVersion":"2.0"}})");
    EXPECT_EQ(requests[1].Body, R"({"deviceInfo":{"platform":"ios","appVersion":"2.1"}})");
}

TEST_F(OnlineParamRequestTest, JoinsTheBaseUrlAndThePathByPlainConcatenation) {
    server.RouteJson("/prefix/api/v1/auth/parameter", 200, Envelope(R"({"parameters":{"a":1}})"));
    server.RouteJson("//api/v1/auth/parameter", 200, Envelope(R"({"parameters":{"a":2}})"));

    ASSERT_TRUE(RequestAndWait(server.BaseUrl() + "/prefix"));
    EXPECT_EQ(Config().GetIntParam("a"), 1);
    ASSERT_TRUE(RequestAndWait(server.BaseUrl() + "/"));
    EXPECT_EQ(Config().GetIntParam("a"), 2);

    auto http = RecordsOf("http");
    ASSERT_EQ(http.size(), 2u);
    EXPECT_EQ(http[1]["url"], server.BaseUrl() + "//api/v1/auth/parameter");
}

TEST_F(OnlineParamRequestTest, AnAbsentBaseUrlSendsThePathAloneAndOnlyLogsTheFailure) {
    Config().RequestOnlineParam(std::nullopt);
    ASSERT_TRUE(WaitForHttp());

    auto records = RecordsOf("http");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["url"], "/api/v1/auth/parameter");
    EXPECT_TRUE(Log().ContainsPart(LogLevel::Warning, "RequestOnlineParam Failed! errorCode=-1000, errorMsg="));
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(OnlineParamRequestTest, ASlowAnswerWithinTheTimeOutIsStillTaken) {
    // The request may wait for its answer far longer than a frame or a short default would allow.
    TestHttpsServer::Response slow;
    slow.Body = Envelope(R"({"parameters":{"late":1}})");
    slow.DelaySeconds = 1.5;
    Answer(slow);

    ASSERT_TRUE(RequestAndWait());
    EXPECT_EQ(Config().GetIntParam("late"), 1);
}

TEST_F(OnlineParamRequestTest, WithoutAnHttpModuleWarnsAndSendsNothing) {
    ASSERT_TRUE(LoadParameters(KEEP));
    framework::ModuleRegistry::Reset();
    framework::ModuleRegistry::SetFactory<net::HttpJsonClient>([] { return std::shared_ptr<net::HttpJsonClient>(); });
    const size_t before = server.RequestCount();

    Config().RequestOnlineParam(server.BaseUrl());

    EXPECT_TRUE(Log().ContainsPart(LogLevel::Warning, "HTTP module not found"));
    EXPECT_EQ(server.RequestCount(), before);
    EXPECT_EQ(RecordsOf("http").size(), 1u);  // the first load only
    EXPECT_EQ(Config().GetIntParam("keep"), 7);
}

TEST_F(OnlineParamRequestTest, SuccessReplacesTheParametersAndLogsThemIndented) {
    ASSERT_TRUE(LoadParameters(KEEP));
    Answer(200, Envelope(R"({"parameters":{"flag":true,"name":"x"}})"));

    ASSERT_TRUE(RequestAndWait());

    EXPECT_TRUE(Log().Contains(LogLevel::Info,
                               "RequestOnlineParam Success! param={\n    \"flag\": true,\n    \"name\": \"x\"\n}"))
        << (Log().Entries().empty() ? "" : Log().Entries().back().text);
    EXPECT_TRUE(Config().GetBoolParam("flag"));
    EXPECT_EQ(Config().GetStringParam("name"), "x");
    EXPECT_EQ(Config().GetIntParam("keep", -1), -1) << "the old object is replaced whole";
}

TEST_F(OnlineParamRequestTest, SuccessAnswersThatClearOrStillReplaceTheParameters) {
    struct Case {
        const char* name;
        std::string body;
        const char* heldKey;  // a member the new object holds, or none when it clears
    };
    const std::vector<Case> cases = {
        {"parameters null", Envelope(R"({"parameters":null})"), nullptr},
        {"no parameters member", Envelope(R"({"other":1})"), nullptr},
        {"envelope code not 200", Envelope(R"({"parameters":{"new":1}})", 500, "\"odd\""), "new"},
        {"success false", R"({"code":200,"success":false,"message":"","data":{"parameters":{"new":1}},"timestamp":0})",
         "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LoadParameters(KEEP));
        Answer(200, c.body);
        ASSERT_TRUE(RequestAndWait());
        EXPECT_EQ(Config().GetIntParam("keep", -1), -1);
        if (c.heldKey) {
            EXPECT_EQ(Config().GetIntParam(c.heldKey), 1);
        } else {
            EXPECT_TRUE(Log().Contains(LogLevel::Info, "RequestOnlineParam Success! param="));
            EXPECT_EQ(Config().GetStringParam("keep"), "");
        }
    }
}

TEST_F(OnlineParamRequestTest, FailuresOnlyWarnAndKeepTheParametersHeld) {
    struct Case {
        const char* name;
        TestHttpsServer::Response answer;
        std::string warning;  // exact text, or a prefix when `prefixOnly`
        bool prefixOnly;
    };
    auto answer = [](int status, std::string body) {
        TestHttpsServer::Response r;
        r.Status = status;
        r.Body = std::move(body);
        return r;
    };
    TestHttpsServer::Response huge;
    huge.HugeBodyBytes = 20u * 1024 * 1024;
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');

    const std::vector<Case> cases = {
        {"200 without data", answer(200, Envelope("", 401, "\"denied\"")),
         "RequestOnlineParam Failed! errorCode=401, errorMsg=denied", false},
        {"200 with data null", answer(200, Envelope("null", 200, "\"nothing\"")),
         "RequestOnlineParam Failed! errorCode=200, errorMsg=nothing", false},
        {"200 without data or message", answer(200, R"({"code":404,"success":false,"message":null,"timestamp":0})"),
         "RequestOnlineParam Failed! errorCode=404, errorMsg=", false},
        {"500 with an envelope", answer(500, Envelope("", 5001, "\"boom\"")),
         "RequestOnlineParam Failed! errorCode=5001, errorMsg=boom", false},
        {"503 without an envelope", answer(503, "oops"),
         "RequestOnlineParam Failed! errorCode=503, errorMsg=HTTP/1.1 503 Service Unavailable", false},
        {"20 MiB body", huge, "RequestOnlineParam Failed! errorCode=-1002, errorMsg=", true},
        {"deeply nested parameters", answer(200, Envelope("{\"parameters\":{\"a\":" + deep + "}}")),
         "RequestOnlineParam Failed! errorCode=-1002, errorMsg=", true},
        {"invalid UTF-8", answer(200, Envelope("{\"parameters\":{\"a\":\"\xff\xfe\"}}")),
         "RequestOnlineParam Failed! errorCode=-1002, errorMsg=", true},
        {"parameters a number", answer(200, Envelope(R"({"parameters":5})")),
         "RequestOnlineParam Failed! errorCode=-1002, errorMsg=", true},
        {"parameters a string", answer(200, Envelope(R"({"parameters":"x"})")),
         "RequestOnlineParam Failed! errorCode=-1002, errorMsg=", true},
        {"parameters an array", answer(200, Envelope(R"({"parameters":[1]})")),
         "RequestOnlineParam Failed! errorCode=-1002, errorMsg=", true},
        {"parameters a bool", answer(200, Envelope(R"({"parameters":true})")),
         "RequestOnlineParam Failed! errorCode=-1002, errorMsg=", true},
        {"not JSON", answer(200, "<html>"), "RequestOnlineParam Failed! errorCode=-1002, errorMsg=", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LoadParameters(KEEP));
        Answer(c.answer);
        ASSERT_TRUE(RequestAndWait());
        if (c.prefixOnly) {
            EXPECT_TRUE(Log().ContainsPart(LogLevel::Warning, c.warning));
        } else {
            EXPECT_TRUE(Log().Contains(LogLevel::Warning, c.warning));
        }
        EXPECT_FALSE(Log().ContainsPart(LogLevel::Info, "RequestOnlineParam Success!"));
        EXPECT_EQ(Config().GetIntParam("keep"), 7);
    }
}

TEST_F(OnlineParamRequestTest, AnUnreachableServerWarnsWithTheTransferError) {
    ASSERT_TRUE(LoadParameters(KEEP));
    TestHttpsServer gone;
    gone.Start();
    const std::string url = gone.BaseUrl();
    gone.Stop();

    ASSERT_TRUE(RequestAndWait(url));

    ASSERT_TRUE(Log().ContainsPart(LogLevel::Warning, "RequestOnlineParam Failed! errorCode=-1000, errorMsg="));
    EXPECT_FALSE(Log().Contains(LogLevel::Warning, "RequestOnlineParam Failed! errorCode=-1000, errorMsg="))
        << "the transfer's error text is passed on";
    EXPECT_EQ(Config().GetIntParam("keep"), 7);
}

TEST_F(OnlineParamRequestTest, AnAnswerForAReplacedInstanceIsIgnored) {
    Answer(200, Envelope(R"({"parameters":{"old":1}})"));
    Config().RequestOnlineParam(server.BaseUrl());
    GlobalConfig::ResetForTests();

    ASSERT_TRUE(WaitForHttp());
    EXPECT_EQ(Config().GetIntParam("old", -1), -1);
}

TEST_F(OnlineParamRequestTest, InstanceIsOneObjectUntilReset) {
    GlobalConfig* first = &GlobalConfig::Instance();
    EXPECT_EQ(first, &GlobalConfig::Instance());
    EXPECT_EQ(GlobalConfig::DEFAULT_LANGUAGE, framework::LanguageId::Japanese);
    EXPECT_FALSE(first->IsTestAd());
    EXPECT_EQ(first->Region(), "");
    EXPECT_EQ(first->ServerTag(), "");
    EXPECT_EQ(first->GetIntParam("any", 5), 5);
    EXPECT_EQ(first->GetStringParam("any"), "");
}
