#pragma once
// The engine with a manual clock, the real HTTP module and the scripted HTTPS server answering
// the parameter path, for the tests of the global configuration.

#include "GameScripts/GlobalConfig/GlobalConfig.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/Culture.h"
#include "platform/framework/LaunchSettings.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/net/HttpJsonClient.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/Poll.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestHttpsServer.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

class GlobalConfigFixture : public testing_support::EngineFixture {
protected:
    static constexpr const char* PATH = "/api/v1/auth/parameter";

    void SetUp() override {
        EngineFixture::SetUp();
        framework::Culture::SetCurrent(framework::Culture::Invariant());
        framework::LaunchSettings::Instance().CaFile = testing_support::TestCa::Shared().CaFile();
        _log = std::make_unique<framework::AppLogCapture>();
        server.Start();
    }
    void TearDown() override {
        // The HTTP module first: its kept-alive connection would hold the server's stop.
        framework::ModuleRegistry::Reset();
        server.Stop();
        _log.reset();
        framework::Culture::SetCurrent(framework::Culture::Invariant());
        EngineFixture::TearDown();
    }

    static GlobalConfig& Config() { return GlobalConfig::Instance(); }
    framework::AppLogCapture& Log() { return *_log; }

    // A login-server envelope around `data` (JSON text, or none for an envelope without data).
    static std::string Envelope(const std::string& data, int code = 200, const std::string& message = "\"ok\"") {
        std::string body = "{\"code\":" + std::to_string(code) + ",\"success\":" + (code == 200 ? "true" : "false") +
                           ",\"message\":" + message;
        if (!data.empty()) body += ",\"data\":" + data;
        return body + ",\"timestamp\":1700000000000}";
    }

    void Answer(int status, std::string body) { server.RouteJson(PATH, status, std::move(body)); }
    void Answer(testing_support::TestHttpsServer::Response response) {
        server.Route(PATH, [response](const testing_support::TestHttpsServer::Request&) { return response; });
    }

    // Requests from the test server and steps frames until the HTTP module has run the handler.
    ::testing::AssertionResult RequestAndWait(const std::string& baseUrl) {
        Config().RequestOnlineParam(baseUrl);
        if (!WaitForHttp()) return ::testing::AssertionFailure() << "the request to " << baseUrl << " did not end";
        return ::testing::AssertionSuccess();
    }

    // Steps frames until the HTTP module has no request left whose handler has not run. The
    // transfer runs on the network thread in real time, so this polls, bounded by a deadline.
    bool WaitForHttp(std::chrono::seconds limit = std::chrono::seconds(20)) {
        auto http = framework::ModuleRegistry::Get<net::HttpJsonClient>();
        testing_support::PollUntil([&] { return http->PendingCount() == 0; },
                                   std::chrono::duration<double>(limit).count(), [&] { RunFrame(); },
                                   testing_support::PollPause::Fixed(std::chrono::milliseconds(1)));
        RunFrame();
        return http->PendingCount() == 0;
    }
    ::testing::AssertionResult RequestAndWait() { return RequestAndWait(server.BaseUrl()); }

    // Makes the configuration hold this parameter object (JSON text) through a real answer.
    ::testing::AssertionResult LoadParameters(const std::string& parametersJson) {
        Answer(200, Envelope("{\"parameters\":" + parametersJson + "}"));
        auto result = RequestAndWait();
        if (!result) return result;
        if (!Log().ContainsPart(framework::LogLevel::Info, "RequestOnlineParam Success!"))
            return ::testing::AssertionFailure() << "the parameters were not taken: " << parametersJson;
        Log().Clear();
        return ::testing::AssertionSuccess();
    }

    testing_support::TestHttpsServer server;

private:
    std::unique_ptr<framework::AppLogCapture> _log;
};
