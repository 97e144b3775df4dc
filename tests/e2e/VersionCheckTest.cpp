// The version check of the real executable against the development login server.

#include "tests/e2e/CacheOnDisk.h"
#include "tests/support/DevServer.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testing_support;
using e2e_test::HasLog;

namespace {

// Looks for an exact name anywhere in the run, so a true result says the procedure was reached at
// some point, not when or how often. The names are held in a local so that both iterators come
// from the same container.
bool Entered(const LauncherRun& run, const std::string& procedure) {
    auto p = ProceduresEntered(run.records);
    return std::find(p.begin(), p.end(), procedure) != p.end();
}

// Keeps the order of the transcript, which lets the tests check a route by index or by comparing
// whole lists. These are requests as the launcher recorded them; what reached the server is read
// through server.Requests() instead.
std::vector<std::string> HttpUrls(const LauncherRun& run) {
    std::vector<std::string> urls;
    for (auto& r : EventsOf(run.records, "http")) urls.push_back(r["url"]);
    return urls;
}

// Later records overwrite earlier ones, so the result is the last text the field was given. A
// field that was never set yields an empty string.
std::string LabelText(const LauncherRun& run, const std::string& field) {
    std::string text;
    for (auto& r : EventsOf(run.records, "label"))
        if (r["field"] == field) text = r["text"];
    return text;
}

// Each test gets a fresh fixture and with it its own temporary folder, so nothing a launcher run
// stores carries over to another test. Runs within one test share that folder.
class VersionCheckTest : public ::testing::Test {
protected:
    // Starts the launcher against the given server and returns its transcript and exit status. The
    // answers are joined with commas in the order the boxes will use them: {"ok", "cancel"}
    // becomes "ok,cancel". With no answers the option is left out altogether, since an option
    // without a value would be a different command line.
    LauncherRun Run(DevServer& server, std::vector<std::string> answers, double maxSeconds = 4) {
        std::string list;
        for (auto& a : answers) list += (list.empty() ? "" : ",") + a;
        std::vector<std::string> args = {"--ca-file",     server.CaFile(),
                                         "--setting",     "ServerUrl=" + server.BaseUrl(),
                                         "--max-seconds", std::to_string(maxSeconds)};
        if (!list.empty()) args.insert(args.end(), {"--answers", list});
        return RunLauncher(args, _dir / "persistent");
    }
    TempDir _dir;
};

// The plain successful answer. The ${BASE} placeholder is replaced by the running server's own
// address, which is why the test can expect "hotfixUrl=" followed by BaseUrl() and "/res".
const char* kContinue = R"({"login": {"primary": {"version-check": [{"envelope": {"code": 200,
  "data": {"versionInfo": {"hotfixUrl": "${BASE}/res"}, "testAd": false, "region": "JP", "serverTag": "dev-tag"}}}]}},
  "parameters": {"greeting": "hello"}})";

}  // namespace

TEST_F(VersionCheckTest, ContinueCompletesTheCheckAndMovesOn) {
    DevServer server(kContinue);
    ASSERT_TRUE(server.Ok()) << server.Log();
    auto run = Run(server, {});
    EXPECT_TRUE(Entered(run, "ProcedureInitPackage")) << run.transcriptText;
    EXPECT_EQ(LabelText(run, "_labelSeverTag"), "dev-tag");
    EXPECT_TRUE(HasLog(run.records, "debug", "hotfixUrl=" + server.BaseUrl() + "/res"));
    EXPECT_TRUE(
        HasLog(run.records, "info", "Re-checked default language: kept Japanese (default) based on region 'jp'"));
    auto urls = HttpUrls(run);
    // A lower bound, because the launcher may send more requests after these two. It has to be an
    // ASSERT: the indexing below would run past the end of a shorter list.
    ASSERT_GE(urls.size(), 2u);
    EXPECT_EQ(urls[0], server.BaseUrl() + "/api/v1/auth/version-check");
    EXPECT_EQ(urls[1], server.BaseUrl() + "/api/v1/auth/parameter");
    // Only POST requests are held to the 30 second limit; requests with other methods are passed
    // over.
    for (auto& r : EventsOf(run.records, "http")) {
        if (r["method"] == "POST") {
            EXPECT_EQ(r["timeout_seconds"], 30) << r.dump();
        }
    }
    // The request body as the server saw it: deviceInfo with its four members in order.
    auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    // The recorded body is itself JSON text, so it is parsed a second time. If the record has no
    // body, "{}" stands in, and the key comparison below fails instead of the parser throwing.
    auto body = nlohmann::ordered_json::parse(requests[0].value("body", "{}"));
    std::vector<std::string> keys;
    // The order can be checked only because ordered_json keeps members as they were sent. The
    // default nlohmann::json sorts its keys and would put appVersion first.
    for (auto& [k, v] : body["deviceInfo"].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"platform", "appVersion", "hotfixVersion", "deviceId"}));
    EXPECT_EQ(body["deviceInfo"]["hotfixVersion"], "2088-08-08-8888");
    EXPECT_EQ(body["deviceInfo"]["platform"], "android");
}

// The route is primary (307), alt (closed connection), the box's OK, alt again (200), then the
// parameters from alt. It shows that a redirect replaces the server for everything that follows,
// including the retry.
TEST_F(VersionCheckTest, RedirectChainThenRetryResendsToTheNewServer) {
    DevServer server(R"({"login": {
      "primary": {"version-check": [{"envelope": {"code": 307, "data": {"loginServerUrl": "${ALT}"}}}]},
      "alt": {"version-check": [{"close": true}, {"close": true},
                                {"envelope": {"code": 200, "data": {"versionInfo": {"hotfixUrl": "${BASE}/res"}, "serverTag": "alt"}}}]}},
      "parameters": {}})");
    ASSERT_TRUE(server.Ok()) << server.Log();
    auto run = Run(server, {"ok"});
    // (Two closes: libcurl itself resends once on a reused connection that the server closed.)
    auto urls = HttpUrls(run);
    std::string alt = server.BaseUrl() + "/alt";
    // Exactly two version checks at alt must appear before the parameter request, so a resend
    // inside libcurl must not show up as an http record of its own.
    ASSERT_GE(urls.size(), 4u) << run.transcriptText;
    EXPECT_EQ(urls[0], server.BaseUrl() + "/api/v1/auth/version-check");
    EXPECT_EQ(urls[1], alt + "/api/v1/auth/version-check");
    EXPECT_EQ(urls[2], alt + "/api/v1/auth/version-check");  // the retry box's OK
    EXPECT_EQ(urls[3], alt + "/api/v1/auth/parameter");      // parameters from the server in force
    auto boxes = EventsOf(run.records, "box");
    ASSERT_EQ(boxes.size(), 1u);
    // The box has to name the server that was redirected to, not the one the launcher was started
    // with.
    EXPECT_NE(boxes[0]["text"].get<std::string>().find(alt), std::string::npos);
    EXPECT_EQ(boxes[0]["buttons"], nlohmann::ordered_json::array({"OK"}));
    EXPECT_TRUE(Entered(run, "ProcedureInitPackage"));
}

// Primary and alt point at each other. Each has a single scripted answer and is asked several
// times, so the test relies on the last answer of a list being repeated.
TEST_F(VersionCheckTest, RedirectLoopEndsInTheRefusalBox) {
    DevServer server(R"({"login": {
      "primary": {"version-check": [{"envelope": {"code": 307, "data": {"loginServerUrl": "${ALT}"}}}]},
      "alt": {"version-check": [{"envelope": {"code": 307, "data": {"loginServerUrl": "${BASE}"}}}]}}})");
    ASSERT_TRUE(server.Ok());
    auto run = Run(server, {"ok"});
    EXPECT_EQ(run.result.exitStatus, 3) << run.transcriptText;
    auto boxes = EventsOf(run.records, "box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0]["text"].get<std::string>().find("307"), std::string::npos);
    // The first request and the 10 redirects it follows; the 11th redirect is refused.
    EXPECT_EQ(HttpUrls(run).size(), 11u);
    // The server's count must match the transcript's: 6 requests to primary and 5 to alt, with
    // none sent unrecorded.
    EXPECT_EQ(server.Requests().size(), 11u);
}

TEST_F(VersionCheckTest, AFailureInsideARedirectChainEndsTheRowOfRedirects) {
    // Ten redirects, a failure with a retry, then two more redirects: the bound counts redirects
    // in a row, so the check still completes. The failure is the connection-failure code in an
    // envelope: the same road as a failed transfer, without depending on whether libcurl resends
    // on a connection the server closed (it does only on a reused one).
    DevServer server(R"({"login": {
      "primary": {"version-check": [
        {"envelope": {"code": 307, "data": {"loginServerUrl": "${ALT}"}}},
        {"envelope": {"code": 307, "data": {"loginServerUrl": "${ALT}"}}},
        {"envelope": {"code": 307, "data": {"loginServerUrl": "${ALT}"}}},
        {"envelope": {"code": 307, "data": {"loginServerUrl": "${ALT}"}}},
        {"envelope": {"code": 307, "data": {"loginServerUrl": "${ALT}"}}},
        {"status": 500, "envelope": {"code": -1000, "message": "connection failed"}},
        {"envelope": {"code": 307, "data": {"loginServerUrl": "${ALT}"}}},
        {"envelope": {"code": 200, "data": {"versionInfo": {"hotfixUrl": "${BASE}/res"}}}}]},
      "alt": {"version-check": [{"envelope": {"code": 307, "data": {"loginServerUrl": "${BASE}"}}}]}},
      "parameters": {}})");
    ASSERT_TRUE(server.Ok()) << server.Log();
    auto run = Run(server, {"ok"});
    const std::string primary = server.BaseUrl() + "/api/v1/auth/version-check";
    const std::string alt = server.BaseUrl() + "/alt/api/v1/auth/version-check";
    std::vector<std::string> expected;
    // Five rounds of primary and alt are the ten redirects in a row, the most that are followed.
    for (int i = 0; i < 5; ++i) expected.insert(expected.end(), {primary, alt});
    // Primary's sixth answer is the failure. After OK it is asked again and redirects to alt, alt
    // redirects back, and primary's eighth answer is the 200. That makes 12 redirects in total, so
    // a count that was not reset by the failure would refuse the run before it got here.
    expected.insert(expected.end(), {primary, primary, alt, primary, server.BaseUrl() + "/api/v1/auth/parameter"});
    EXPECT_EQ(HttpUrls(run), expected) << run.transcriptText;
    auto boxes = EventsOf(run.records, "box");
    ASSERT_EQ(boxes.size(), 1u) << run.transcriptText;
    // The connection box, naming the server that failed.
    std::string failed = DefaultLanguageText("base_toast_7");
    // The 3 is the length of the placeholder. If the text had no such placeholder, find would
    // return npos and replace would throw, failing the test.
    failed.replace(failed.find("{0}"), 3, "connection failed");
    failed.replace(failed.find("{1}"), 3, server.BaseUrl());
    EXPECT_EQ(boxes[0]["text"], failed);
    EXPECT_TRUE(Entered(run, "ProcedureInitPackage")) << run.transcriptText;
}

TEST_F(VersionCheckTest, ATimeOutAfterARedirectIsRetriedAtTheServerThatTimedOut) {
    // An answer that carries the time-out code takes the time-out road of the check without a
    // 30 s wait; that the client reports a real time-out with this code is its own test.
    DevServer server(R"({"login": {
      "primary": {"version-check": [{"envelope": {"code": 307, "data": {"loginServerUrl": "${ALT}"}}}]},
      "alt": {"version-check": [{"status": 500, "envelope": {"code": -1001, "message": "timed out"}},
                                {"envelope": {"code": 200, "data": {"versionInfo": {"hotfixUrl": "${BASE}/res"}}}}]}},
      "parameters": {}})");
    ASSERT_TRUE(server.Ok()) << server.Log();
    auto run = Run(server, {"ok"});
    const std::string alt = server.BaseUrl() + "/alt";
    // Compares the whole list, so an extra request or a return to primary after the time-out fails
    // the test. The parameters must come from alt too.
    EXPECT_EQ(HttpUrls(run),
              (std::vector<std::string>{server.BaseUrl() + "/api/v1/auth/version-check",
                                        alt + "/api/v1/auth/version-check", alt + "/api/v1/auth/version-check",
                                        alt + "/api/v1/auth/parameter"}))
        << run.transcriptText;
    auto boxes = EventsOf(run.records, "box");
    ASSERT_EQ(boxes.size(), 1u) << run.transcriptText;
    std::string timedOut = DefaultLanguageText("base_toast_6");
    timedOut.replace(timedOut.find("{0}"), 3, alt);
    // An exact comparison with the default language's text, so showing the connection-failure box
    // here would not pass.
    EXPECT_EQ(boxes[0]["text"], timedOut);
    EXPECT_TRUE(Entered(run, "ProcedureInitPackage")) << run.transcriptText;
}

TEST_F(VersionCheckTest, RedirectWithoutTargetIsRefusedWithTheWarning) {
    DevServer server(
        R"({"login": {"primary": {"version-check": [{"envelope": {"code": 307, "data": {"loginServerUrl": ""}}}]}}})");
    ASSERT_TRUE(server.Ok());
    auto run = Run(server, {"ok"});
    EXPECT_TRUE(HasLog(run.records, "warning", "SetLoginServerUrl Error! url is null or empty."));
    EXPECT_EQ(run.result.exitStatus, 3);
    // The one request is the version check itself: an empty target must not lead to a second
    // request to the same server.
    EXPECT_EQ(HttpUrls(run).size(), 1u);
}

TEST_F(VersionCheckTest, StoreUpdateOpensTheStoreUrlWhenPresentAndQuits) {
    struct Case {
        const char* scenario;
        bool opens;
    };
    const Case cases[] = {
        {R"({"login": {"primary": {"version-check": [{"status": 426, "envelope": {"code": 426,
            "data": {"versionInfo": {"storeUrl": "https://store.example/app"}}}}]}}})",
         true},
        {R"({"login": {"primary": {"version-check": [{"status": 426, "envelope": {"code": 426}}]}}})", false},
    };
    // Both cases run in the same persistent folder, so the second starts with whatever the first
    // left there.
    for (auto& c : cases) {
        DevServer server(c.scenario);
        ASSERT_TRUE(server.Ok());
        auto run = Run(server, {"ok"});
        EXPECT_EQ(run.result.exitStatus, 3) << run.transcriptText;
        auto opened = EventsOf(run.records, "open_url");
        // Without a store URL nothing may be opened, yet the run must still quit with the same
        // status. The ASSERT also guards opened[0] below.
        ASSERT_EQ(opened.size(), c.opens ? 1u : 0u) << run.transcriptText;
        if (c.opens) {
            EXPECT_EQ(opened[0]["url"], "https://store.example/app");
        }
        EXPECT_EQ(EventsOf(run.records, "quit").size(), 1u);
    }
}

TEST_F(VersionCheckTest, Status427WithAnswerThatIsNotTheEnvelopeCompletesTheCheck) {
    DevServer server(
        R"({"login": {"primary": {"version-check": [{"status": 427, "body": "upgrade soon", "contentType": "text/plain"}]}}})");
    ASSERT_TRUE(server.Ok());
    auto run = Run(server, {});
    EXPECT_TRUE(HasLog(run.records, "warning", "errCode=427"));
    EXPECT_TRUE(HasLog(run.records, "warning", "HotfixUrl Not Found!"));
    EXPECT_TRUE(Entered(run, "ProcedureInitPackage")) << run.transcriptText;
    // No answers were passed to this run, and none may be needed: the check logs its warnings and
    // goes on without asking the player.
    EXPECT_TRUE(EventsOf(run.records, "box").empty());
}

// One close is enough here, unlike in the redirect test: this is the launcher's first request, so
// there is no reused connection on which libcurl would resend by itself.
TEST_F(VersionCheckTest, RefusedConnectionOffersARetry) {
    DevServer server(R"({"login": {"primary": {"version-check": [{"close": true},
        {"envelope": {"code": 200, "data": {"serverTag": "back"}}}]}}})");
    ASSERT_TRUE(server.Ok());
    auto run = Run(server, {"ok"});
    EXPECT_TRUE(HasLog(run.records, "warning", "errCode=-1000"));
    auto boxes = EventsOf(run.records, "box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0]["text"].get<std::string>().find(server.BaseUrl()), std::string::npos);
    // Exactly one press shows that a single OK led to the successful second request.
    EXPECT_EQ(EventsOf(run.records, "press").size(), 1u);
    EXPECT_TRUE(Entered(run, "ProcedureInitPackage")) << run.transcriptText;
}

TEST_F(VersionCheckTest, BadAnswerShowsTheRefusalBoxWhoseOkQuits) {
    DevServer server(
        R"({"login": {"primary": {"version-check": [{"body": "<html>oops</html>", "contentType": "text/html"}]}}})");
    ASSERT_TRUE(server.Ok());
    auto run = Run(server, {"ok"});
    EXPECT_EQ(run.result.exitStatus, 3);
    auto boxes = EventsOf(run.records, "box");
    ASSERT_EQ(boxes.size(), 1u);
    auto text = boxes[0]["text"].get<std::string>();
    // An answer that cannot be read as the envelope gets its own code, -1002, distinct from -1000
    // for a failed connection. Here OK ends the run instead of sending the request again.
    EXPECT_NE(text.find("-1002"), std::string::npos) << text;
    EXPECT_NE(text.find("1.0.0"), std::string::npos) << text;
    EXPECT_FALSE(Entered(run, "ProcedureInitPackage"));
}
