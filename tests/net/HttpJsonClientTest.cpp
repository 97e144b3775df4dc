#include "platform/engine/Transcript.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/LaunchSettings.h"
#include "platform/net/HttpJsonClient.h"
#include "tests/support/Poll.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestHttpsServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using net::ApiResponse;
using net::HttpJsonClient;
using testing_support::PollPause;
using testing_support::PollUntil;
using testing_support::TestCa;
using testing_support::TestHttpsServer;

namespace {

const char* ENVELOPE = R"({"code":200,"success":true,"message":"ok","data":{"x":1},"timestamp":1700000000000})";

// A loopback port with nobody listening on it.
int UnusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

TestHttpsServer::Response Answer(int status, std::string body) {
    TestHttpsServer::Response r;
    r.Status = status;
    r.Body = std::move(body);
    return r;
}

template <class TData>
struct Outcome {
    int calls = 0;
    bool succeeded = false;
    int64_t code = 0;
    std::optional<std::string> message;
    std::optional<net::ApiResponseOf<TData>> response;
};

class HttpJsonClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        framework::LaunchSettings::ResetForTests();
        engine::Transcript::ResetForTests();
        client.SetCaFile(TestCa::Shared().CaFile());
        server.Start();
    }
    void TearDown() override { engine::Transcript::ResetForTests(); }

    std::string Url(const std::string& path) const { return server.BaseUrl() + path; }

    // Posts and keeps updating until a handler ran (bounded), then a few frames more to show that
    // no second handler follows.
    template <class TData = net::JsonValue>
    Outcome<TData> Post(HttpJsonClient& c, const std::string& url, const std::string& token = "",
                        int timeoutSeconds = 30, nlohmann::ordered_json body = {{"a", 1}}) {
        auto out = std::make_shared<Outcome<TData>>();
        c.PostJson<TData>(
            url, token, body,
            [out](const net::ApiResponseOf<TData>& r) {
                ++out->calls;
                out->succeeded = true;
                out->response = r;
            },
            [out](int64_t code, const std::optional<std::string>& message,
                  const std::optional<net::ApiResponseOf<TData>>& r) {
                ++out->calls;
                out->code = code;
                out->message = message;
                out->response = r;
            },
            timeoutSeconds);
        EXPECT_EQ(out->calls, 0) << "a handler ran inside PostJson";
        WaitFor(c, [&] { return out->calls > 0; });
        for (int i = 0; i < 5; ++i) c.Update(0, 0);
        EXPECT_EQ(out->calls, 1) << url;
        return *out;
    }
    template <class TData = net::JsonValue>
    Outcome<TData> Post(const std::string& path, const std::string& token = "", int timeoutSeconds = 30) {
        return Post<TData>(client, Url(path), token, timeoutSeconds);
    }

    template <class Pred>
    static void WaitFor(HttpJsonClient& c, Pred done, double seconds = 20) {
        ASSERT_TRUE(PollUntil(
            done, seconds, [&] { c.Update(0, 0); }, PollPause::Fixed(std::chrono::milliseconds(1))))
            << "timed out waiting";
    }

    // Declared before the client: the client goes first and closes its connections.
    TestHttpsServer server;
    HttpJsonClient client;
};

TEST_F(HttpJsonClientTest, SendsTheRecordAsAJsonPost) {
    server.RouteJson("/api/v1/auth/version-check", 200, ENVELOPE);
    std::vector<nlohmann::ordered_json> transcript;
    auto listener = engine::Transcript::AddListener([&](const nlohmann::ordered_json& r) { transcript.push_back(r); });

    nlohmann::ordered_json body = {{"deviceInfo", {{"platform", "android"}, {"appVersion", "1.0"}, {"deviceId", "é"}}},
                                   {"a", 1}};
    auto out = Post(client, Url("/api/v1/auth/version-check"), "", 30, body);
    EXPECT_TRUE(out.succeeded);

    ASSERT_EQ(server.RequestCount(), 1u);
    auto request = server.Requests()[0];
    EXPECT_EQ(request.Method, "POST");
    EXPECT_EQ(request.Path, "/api/v1/auth/version-check");
    EXPECT_EQ(request.Body,
              "{\"deviceInfo\":{\"platform\":\"android\",\"appVersion\":\"1.0\",\"deviceId\":\"\xC3\xA9\"},\"a\":1}");
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
    EXPECT_FALSE(request.Header("Authorization")) << "no token, no authorisation header";

    ASSERT_FALSE(transcript.empty());
    EXPECT_EQ(transcript[0].dump(), nlohmann::ordered_json({{"frame", 0},
                                                            {"event", "http"},
                                                            {"method", "POST"},
                                                            {"url", Url("/api/v1/auth/version-check")},
                                                            {"timeout_seconds", 30}})
                                        .dump());
}

TEST_F(HttpJsonClientTest, BearerTokenIsSentButNeverLoggedOrRecorded) {
    server.RouteJson("/secure", 500, "no");
    framework::AppLogCapture log;
    std::vector<std::string> transcript;
    auto listener =
        engine::Transcript::AddListener([&](const nlohmann::ordered_json& r) { transcript.push_back(r.dump()); });

    auto out = Post("/secure", "s3cret-token");
    EXPECT_EQ(out.code, 500);
    EXPECT_EQ(server.Requests().at(0).Header("authorization"), "Bearer s3cret-token");
    EXPECT_FALSE(log.Entries().empty()) << "failures are logged at debug level";
    for (const auto& e : log.Entries()) EXPECT_EQ(e.text.find("s3cret"), std::string::npos) << e.text;
    for (const auto& t : transcript) EXPECT_EQ(t.find("s3cret"), std::string::npos) << t;
}

TEST_F(HttpJsonClientTest, MapsCompletedAnswers) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool succeeded;
        int64_t code;
        const char* messagePart;  // nullptr: message not checked
        bool envelope;
    };
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::vector<Case> cases = {
        {"200 envelope", 200, ENVELOPE, true, 0, nullptr, true},
        {"200 empty object is an envelope", 200, "{}", true, 0, nullptr, true},
        {"200 not JSON", 200, "<html>", false, -1002, "not the envelope", false},
        {"200 empty body", 200, "", false, -1002, "empty", false},
        {"200 array", 200, "[1]", false, -1002, "expected object", false},
        {"200 wrong member kind", 200, R"({"code":"200","data":{}})", false, -1002, "member code", false},
        {"200 deeply nested", 200, deep, false, -1002, "deeper than", false},
        {"200 invalid UTF-8", 200, "{\"message\":\"\xC3\x28\"}", false, -1002, "UTF-8", false},
        {"500 envelope", 500, R"({"code":5001,"message":"boom","success":false})", false, 5001, "boom", true},
        {"427 envelope", 427, R"({"code":427,"message":"m","data":{"serverTag":"t"}})", false, 427, "m", true},
        {"500 no envelope", 500, "oops", false, 500, "HTTP/1.1 500", false},
        {"427 no envelope", 427, R"({"code":1.5})", false, 427, "HTTP/1.1 427", false},
        {"404 empty", 404, "", false, 404, "HTTP/1.1 404", false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        std::string path = "/case" + std::to_string(i);
        server.RouteJson(path, c.status, c.body);
        auto out = Post(path);
        EXPECT_EQ(out.succeeded, c.succeeded) << c.name;
        if (!c.succeeded) {
            EXPECT_EQ(out.code, c.code) << c.name;
        }
        if (c.messagePart) {
            ASSERT_TRUE(out.message) << c.name;
            EXPECT_NE(out.message->find(c.messagePart), std::string::npos) << c.name << ": " << *out.message;
        }
        EXPECT_EQ(out.response.has_value(), c.envelope) << c.name;
    }
    // The envelope's members reach the handler as read.
    server.RouteJson("/ok", 200, ENVELOPE);
    auto ok = Post("/ok");
    ASSERT_TRUE(ok.response && ok.response->data);
    EXPECT_EQ(ok.response->code, 200);
    EXPECT_EQ(ok.response->message, "ok");
    EXPECT_EQ(ok.response->timestamp, 1700000000000);
    const net::JsonValue* x = ok.response->data->Find("x");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->GetInteger(), 1);
    auto withData = Post("/case9");
    ASSERT_TRUE(withData.response && withData.response->data);
    const net::JsonValue* tag = withData.response->data->Find("serverTag");
    ASSERT_TRUE(tag && tag->GetString());
    EXPECT_EQ(*tag->GetString(), "t");
}

TEST_F(HttpJsonClientTest, NeverFollowsAnHttpRedirect) {
    // Redirect targets reach the client only inside the envelope, where the caller checks them.
    server.RouteJson("/target", 200, ENVELOPE);
    for (int status : {301, 302, 303, 307, 308}) {
        const std::string path = "/moved" + std::to_string(status);
        server.Route(path, [this, status](const TestHttpsServer::Request&) {
            auto r = Answer(status, "");
            r.Headers.emplace("Location", Url("/target"));
            return r;
        });
        auto out = Post(path);
        EXPECT_FALSE(out.succeeded) << status;
        EXPECT_EQ(out.code, status);
        EXPECT_NE(out.message.value_or("").find("HTTP/1.1 " + std::to_string(status)), std::string::npos)
            << status << ": " << out.message.value_or("");
    }
    for (const auto& r : server.Requests()) EXPECT_NE(r.Path, "/target");
}

TEST_F(HttpJsonClientTest, MapsTransferFailures) {
    // Refused connection.
    auto refused = Post(client, "https://127.0.0.1:" + std::to_string(UnusedPort()) + "/x");
    EXPECT_EQ(refused.code, HttpJsonClient::HTTP_ERR_CONNECT);
    ASSERT_TRUE(refused.message);
    EXPECT_FALSE(refused.message->empty());
    EXPECT_FALSE(refused.response);

    // Slow server with a short time-out.
    server.Route("/slow", [](const TestHttpsServer::Request&) {
        auto r = Answer(200, ENVELOPE);
        r.DelaySeconds = 4;
        return r;
    });
    auto slow = Post("/slow", "", 1);
    EXPECT_EQ(slow.code, HttpJsonClient::HTTP_ERR_TIMEOUT);
    EXPECT_NE(slow.message.value_or("").find("imed out"), std::string::npos) << slow.message.value_or("");

    // Connection closed in the middle of the answer.
    server.Route("/close", [](const TestHttpsServer::Request&) {
        auto r = Answer(200, ENVELOPE);
        r.CloseMidAnswer = true;
        return r;
    });
    EXPECT_EQ(Post("/close").code, HttpJsonClient::HTTP_ERR_CONNECT);

    // Plain HTTP is refused before anything is sent.
    auto plain = Post(client, "http://127.0.0.1:" + std::to_string(server.Port()) + "/x");
    EXPECT_EQ(plain.code, HttpJsonClient::HTTP_ERR_CONNECT);
    EXPECT_NE(plain.message.value_or("").find("http"), std::string::npos) << plain.message.value_or("");

    // A token that would inject header lines.
    auto injected = Post("/x", "abc\r\nX-Evil: 1");
    EXPECT_EQ(injected.code, HttpJsonClient::HTTP_ERR_CONNECT);
    for (const auto& r : server.Requests()) EXPECT_NE(r.Path, "/x");
}

TEST_F(HttpJsonClientTest, AnAnswerTrickledBelowTheLowSpeedLimitTimesOutLongBeforeItsTimeOut) {
    // A few bytes a second would keep the request open for most of its 30 s time-out; the
    // low-speed limit (set to a 1 s window here, half a minute in the app) ends it.
    server.Route("/trickle", [](const TestHttpsServer::Request&) {
        auto r = Answer(200, ENVELOPE);
        r.TrickleBytesPerSecond = 3;
        return r;
    });
    client.SetLowSpeedLimit({1024, 1});
    auto start = std::chrono::steady_clock::now();
    auto out = Post("/trickle", "", 30);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(out.code, HttpJsonClient::HTTP_ERR_TIMEOUT);
    EXPECT_NE(out.message.value_or("").find("too slow"), std::string::npos) << out.message.value_or("");
}

TEST_F(HttpJsonClientTest, VerifiesCertificatesAndHostNames) {
    TestHttpsServer wrongHost(TestCa::Shared().WrongHost());
    wrongHost.RouteJson("/x", 200, ENVELOPE);
    wrongHost.Start();
    auto mismatch = Post(client, wrongHost.BaseUrl() + "/x");
    EXPECT_EQ(mismatch.code, HttpJsonClient::HTTP_ERR_CONNECT);
    EXPECT_EQ(wrongHost.RequestCount(), 0u);

    // Without our CA the system's bundle does not trust the test server.
    server.RouteJson("/x", 200, ENVELOPE);
    HttpJsonClient untrusting;
    EXPECT_EQ(Post(untrusting, Url("/x")).code, HttpJsonClient::HTTP_ERR_CONNECT);

    // The LaunchSettings' CA file is used when the client has none of its own.
    framework::LaunchSettings::Instance().CaFile = TestCa::Shared().CaFile();
    HttpJsonClient fromSettings;
    EXPECT_TRUE(Post(fromSettings, Url("/x")).succeeded);
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(HttpJsonClientTest, RefusesHugeAnswers) {
    for (bool announced : {false, true}) {
        std::string path = announced ? "/huge-announced" : "/huge-chunked";
        server.Route(path, [announced](const TestHttpsServer::Request&) {
            TestHttpsServer::Response r;
            r.HugeBodyBytes = 20 * 1024 * 1024;
            r.AnnounceLength = announced;
            return r;
        });
        auto out = Post(path);
        EXPECT_EQ(out.code, HttpJsonClient::HTTP_ERR_BAD_ANSWER) << path;
        // Refused while arriving, not after the whole body was held in memory.
        EXPECT_NE(out.message.value_or("").find("larger than 8388608 bytes"), std::string::npos)
            << path << ": " << out.message.value_or("");
        EXPECT_FALSE(out.response) << path;
    }
    // Just under the cap is read.
    std::string big = R"({"code":200,"message":")" + std::string(HttpJsonClient::MAX_ANSWER_BYTES - 100, 'm') + "\"}";
    server.RouteJson("/big", 200, big);
    EXPECT_TRUE(Post("/big").succeeded);
}

TEST_F(HttpJsonClientTest, TypedDataThatDoesNotReadIsNotTheEnvelope) {
    struct Data {
        std::optional<std::string> name;
        int32_t count = 0;
        void ReadJson(net::RecordReader& r) { r.Read("name", name).Read("count", count); }
    };
    server.RouteJson("/good", 200, R"({"code":200,"data":{"name":"n","count":3}})");
    server.RouteJson("/bad", 200, R"({"code":200,"data":{"count":"3"}})");
    server.RouteJson("/bad500", 500, R"({"code":9,"data":[]})");
    server.RouteJson("/null", 200, R"({"code":200,"data":null})");

    auto good = Post<Data>("/good");
    ASSERT_TRUE(good.succeeded && good.response->data);
    EXPECT_EQ(good.response->data->name, "n");
    EXPECT_EQ(good.response->data->count, 3);
    EXPECT_EQ(Post<Data>("/bad").code, HttpJsonClient::HTTP_ERR_BAD_ANSWER);
    auto bad500 = Post<Data>("/bad500");
    EXPECT_EQ(bad500.code, 500);
    EXPECT_FALSE(bad500.response);
    auto null = Post<Data>("/null");
    EXPECT_TRUE(null.succeeded);
    EXPECT_FALSE(null.response->data);
}

TEST_F(HttpJsonClientTest, HandlersRunOnlyInUpdateInCompletionOrder) {
    server.Route("/late", [](const TestHttpsServer::Request&) {
        auto r = Answer(200, ENVELOPE);
        r.DelaySeconds = 0.5;
        return r;
    });
    server.RouteJson("/soon", 200, ENVELOPE);
    std::vector<std::string> order;
    auto post = [&](const std::string& path) {
        client.PostJson(
            Url(path), "", {{"p", path}}, [&order, path](const ApiResponse&) { order.push_back(path); },
            [&order, path](int64_t, const std::optional<std::string>&, const std::optional<ApiResponse>&) {
                order.push_back(path + " failed");
            });
    };
    post("/late");
    post("/soon");
    EXPECT_EQ(client.PendingCount(), 2u);
    // Both requests reach the server, and both answers may be in, without a handler running.
    PollUntil([&] { return server.RequestCount() >= 2; }, 20);
    EXPECT_TRUE(order.empty());
    WaitFor(client, [&] { return order.size() == 2; });
    EXPECT_EQ(order, (std::vector<std::string>{"/soon", "/late"}));
    EXPECT_EQ(client.PendingCount(), 0u);

    // A handler may post the next request from inside Update.
    bool second = false;
    client.PostJson(
        Url("/soon"), "", {},
        [&](const ApiResponse&) {
            client.PostJson(
                Url("/soon"), "", {}, [&](const ApiResponse&) { second = true; },
                [](int64_t, const std::optional<std::string>&, const std::optional<ApiResponse>&) {});
        },
        [](int64_t, const std::optional<std::string>&, const std::optional<ApiResponse>&) {});
    WaitFor(client, [&] { return second; });
}

TEST_F(HttpJsonClientTest, ReusesTheConnection) {
    server.RouteJson("/a", 200, ENVELOPE);
    Post("/a");
    Post("/a");
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].RemotePort, requests[1].RemotePort) << "a second connection was opened";
}

TEST_F(HttpJsonClientTest, ShutdownDropsPendingHandlers) {
    server.Route("/slow", [](const TestHttpsServer::Request&) {
        auto r = Answer(200, ENVELOPE);
        r.DelaySeconds = 10;
        return r;
    });
    int calls = 0;
    auto onSuccess = [&](const ApiResponse&) { ++calls; };
    auto onFailure = [&](int64_t, const std::optional<std::string>&, const std::optional<ApiResponse>&) { ++calls; };
    client.PostJson(Url("/slow"), "", {}, onSuccess, onFailure);
    PollUntil([&] { return server.RequestCount() >= 1; }, 20);

    client.Shutdown();
    EXPECT_EQ(client.PendingCount(), 0u);
    client.PostJson(Url("/slow"), "", {}, onSuccess, onFailure);
    for (int i = 0; i < 10; ++i) client.Update(0, 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(server.RequestCount(), 1u);
}

}  // namespace
