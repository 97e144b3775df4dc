#pragma once
// The development server: one HTTP(S) server on 127.0.0.1 that plays two login-server base
// URLs (<base> and <base>/alt, so a redirect can name a second login server) and the resource
// server (<base>/res, static files of the resource root with byte ranges). Every answer comes
// from the scenario. Handlers run on the HTTP library's worker threads; the scenario's
// counters and the request list are shared between them under one mutex.

#include "tools/launcher-devserver/DevServerOptions.h"
#include "tools/launcher-devserver/Scenario.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

class DevServer {
public:
    DevServer(DevServerOptions options, Scenario scenario);
    ~DevServer();

    // Loads the certificate, binds 127.0.0.1 and starts listening; returns the port. Throws
    // std::runtime_error with a text for the user.
    int Bind();
    // "https://127.0.0.1:<port>" (or "http://" with --plain-http), known after Bind.
    const std::string& BaseUrl() const { return _baseUrl; }
    // Serves until Stop. Blocks the calling thread.
    bool Run();
    // From any thread: wakes every delayed or stalled answer and makes Run return.
    void Stop();

private:
    void HandleLogin(const httplib::Request& req, httplib::Response& res);
    void HandleResource(const httplib::Request& req, httplib::Response& res);
    void HandleRequestList(const httplib::Request& req, httplib::Response& res);

    std::optional<LoginAnswer> NextAnswer(const std::string& base, const std::string& endpoint);
    std::optional<ResourceFault> NextFault(const std::string& relativePath);
    bool NextOutage(ResourceOutage& outage);
    std::optional<std::filesystem::path> ResolveResource(const std::string& relativePath) const;
    void ServeFile(const httplib::Request& req, httplib::Response& res, const httplib::Ranges& ranges,
                   const std::filesystem::path& file, std::optional<ResourceFault::Kind> fault);

    // Waits the given time unless the server stops first; false when it stopped.
    bool Wait(double seconds);
    std::string Expand(const std::string& text) const;
    nlohmann::ordered_json Expand(const nlohmann::ordered_json& value) const;
    void Record(const httplib::Request& req, int status, const char* fault);

    DevServerOptions _options;
    Scenario _scenario;
    std::unique_ptr<httplib::Server> _server;
    std::filesystem::path _root;  // canonical, empty when no --root was given
    std::string _baseUrl;
    int _port = 0;

    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    std::map<std::string, size_t> _answersUsed;
    std::vector<int> _faultsUsed;
    int _outageUsed = 0;
    nlohmann::ordered_json _requests = nlohmann::ordered_json::array();
};

}  // namespace devserver
