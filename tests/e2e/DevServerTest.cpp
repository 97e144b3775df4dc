// End-to-end tests of launcher-devserver: the real binary on an ephemeral loopback port,
// driven with libcurl.

#include "tests/support/Poll.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Requests are written with designated initialisers; the members left out keep their defaults
// on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing_support::PollUntil;

const fs::path DEVSERVER = fs::path(LAUNCHER_BINARY_DIR) / "tools/launcher-devserver/launcher-devserver";
const fs::path SCENARIOS = fs::path(LAUNCHER_SOURCE_DIR) / "tools/launcher-devserver/scenarios";
const fs::path MAKE_DEV_CA = fs::path(LAUNCHER_SOURCE_DIR) / "scripts/make-dev-ca";

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "devserver-test.XXXXXX").string();
        _path = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(_path); }
    const fs::path& Path() const { return _path; }

private:
    fs::path _path;
};

// Runs a program to its end; its stdout and stderr go to `output`.
int RunProgram(const std::vector<std::string>& args, const fs::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The server process: started with the given options plus an ephemeral port and a port file.
class DevServerProcess {
public:
    DevServerProcess(const fs::path& dir, std::vector<std::string> args, bool plainHttp = true)
        : _portFile(dir / "port"), _logFile(dir / "devserver.log"), _plainHttp(plainHttp) {
        std::vector<std::string> all = {DEVSERVER.string(), "--port", "0", "--port-file", _portFile.string()};
        all.insert(all.end(), args.begin(), args.end());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, _logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv;
        for (auto& arg : all) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            _pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }

    ~DevServerProcess() {
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
    }

    // Waits (bounded) for the port file; false when the server ended or never wrote it.
    bool WaitUntilListening() {
        PollUntil(
            [&] {
                std::string text = ReadFile(_portFile);
                if (!text.empty() && text.back() == '\n') {
                    _port = std::stoi(text);
                } else if (_pid > 0 && waitpid(_pid, &_status, WNOHANG) == _pid) {
                    _pid = -1;
                }
                return _port > 0 || _pid <= 0;
            },
            10);
        return _port > 0;
    }

    // Sends the signal and waits (bounded) for the exit; the exit status, or -1 when the
    // process did not end within 10 seconds.
    int Stop(int signal = SIGTERM) {
        if (_pid <= 0) {
            return WIFEXITED(_status) ? WEXITSTATUS(_status) : -1;
        }
        kill(_pid, signal);
        if (!PollUntil([&] { return waitpid(_pid, &_status, WNOHANG) == _pid; }, 10)) {
            return -1;
        }
        _pid = -1;
        return WIFEXITED(_status) ? WEXITSTATUS(_status) : 128 + WTERMSIG(_status);
    }

    std::string Base() const {
        return std::string(_plainHttp ? "http" : "https") + "://127.0.0.1:" + std::to_string(_port);
    }
    int Port() const { return _port; }
    std::string Log() const { return ReadFile(_logFile); }
    // The server logs some answers only after sending them: waits (bounded) for a line.
    bool WaitForLog(const std::string& text) const {
        return PollUntil([&] { return Log().find(text) != std::string::npos; }, 5);
    }
    const fs::path& PortFile() const { return _portFile; }

private:
    fs::path _portFile;
    fs::path _logFile;
    bool _plainHttp;
    pid_t _pid = -1;
    int _status = 0;
    int _port = 0;
};

struct HttpResult {
    CURLcode Code = CURLE_OK;
    long Status = 0;
    std::string Body;
    std::map<std::string, std::string> Headers;  // names in lower case

    Json JsonBody() const { return Json::parse(Body, nullptr, false); }
};

struct HttpRequest {
    std::string Method = "GET";
    std::string Url;
    std::optional<std::string> Body;
    std::vector<std::string> Headers;
    std::string Range;
    std::string CaFile;
    long TimeoutMs = 10000;
    bool PathAsIs = false;
};

HttpResult Send(const HttpRequest& request) {
    HttpResult result;
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const auto& header : request.Headers) {
        headers = curl_slist_append(headers, header.c_str());
    }
    auto onBody = +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    };
    auto onHeader = +[](char* data, size_t size, size_t count, void* out) {
        std::string line(data, size * count);
        if (auto colon = line.find(':'); colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            value.erase(value.find_last_not_of("\r\n") + 1);
            (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
        }
        return size * count;
    };
    curl_easy_setopt(curl, CURLOPT_URL, request.Url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.TimeoutMs);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.Body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.Headers);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (request.Body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.Body->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.Body->size()));
    }
    if (!request.Range.empty()) {
        curl_easy_setopt(curl, CURLOPT_RANGE, request.Range.c_str());
    }
    if (!request.CaFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, request.CaFile.c_str());
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    if (request.PathAsIs) {
        curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    }
    result.Code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.Status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

HttpResult Post(const std::string& url, const std::string& body = R"({"deviceInfo":{"platform":"android"}})") {
    return Send({.Method = "POST", .Url = url, .Body = body, .Headers = {"Content-Type: application/json"}});
}

HttpResult Get(const std::string& url, const std::string& range = "") { return Send({.Url = url, .Range = range}); }

class DevServerTest : public ::testing::Test {
protected:
    // Starts the server over plain HTTP with the scenario text (none: no --scenario) and the
    // resource root of this test.
    void Start(const std::optional<std::string>& scenario, std::vector<std::string> extra = {}) {
        fs::create_directories(Root());
        std::vector<std::string> args = {"--plain-http", "--root", Root().string()};
        if (scenario) {
            WriteFile(_dir.Path() / "scenario.json", *scenario);
            args.insert(args.end(), {"--scenario", (_dir.Path() / "scenario.json").string()});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        StartWith(args);
    }

    void StartWith(const std::vector<std::string>& args, bool plainHttp = true) {
        _server.emplace(_dir.Path(), args, plainHttp);
        ASSERT_TRUE(_server->WaitUntilListening()) << _server->Log();
    }

    void TearDown() override {
        if (_server) {
            EXPECT_EQ(_server->Stop(), 0) << _server->Log();
            EXPECT_FALSE(fs::exists(_server->PortFile())) << "the port file outlives the server";
        }
    }

    fs::path Root() const { return _dir.Path() / "root"; }
    std::string Base() const { return _server->Base(); }
    Json Requests() const { return Get(Base() + "/_devserver/requests").JsonBody(); }

    TempDir _dir;
    std::optional<DevServerProcess> _server;
};

TEST_F(DevServerTest, LoginAnswersComeInOrderPerBaseAndTheLastRepeats) {
    Start(R"({
      "login": {
        "primary": {"version-check": [
          {"envelope": {"code": 307, "data": {"loginServerUrl": "${ALT}", "versionInfo": {"hotfixUrl": "${BASE}/res"}}}},
          {"status": 202, "envelope": {"code": 202, "message": "later", "success": false, "timestamp": 7}},
          {"status": 427, "contentType": "text/plain", "body": "not an envelope ${PORT}"}
        ]},
        "alt": {"version-check": [{"envelope": {"message": "from alt", "extra": 1}}],
                "parameter": [{"close": true}]}
      },
      "parameters": {"flag": true, "count": 3}
    })");
    const std::string check = "/api/v1/auth/version-check";

    HttpResult first = Post(Base() + check);
    ASSERT_EQ(first.Code, CURLE_OK);
    EXPECT_EQ(first.Status, 200);
    Json envelope = first.JsonBody();
    // Members in wire order, the ones the scenario leaves out filled in.
    std::vector<std::string> keys;
    for (const auto& [key, value] : envelope.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"code", "success", "message", "data", "timestamp"}));
    EXPECT_EQ(envelope["code"], 307);
    EXPECT_EQ(envelope["success"], true);
    EXPECT_EQ(envelope["message"], "");
    EXPECT_TRUE(envelope["timestamp"].is_number_integer());
    EXPECT_EQ(envelope["data"]["loginServerUrl"], Base() + "/alt");
    EXPECT_EQ(envelope["data"]["versionInfo"]["hotfixUrl"], Base() + "/res");

    // The alt base keeps its own count: its first answer, not the primary's second.
    HttpResult alt = Post(Base() + "/alt" + check);
    EXPECT_EQ(alt.Status, 200);
    EXPECT_EQ(alt.JsonBody(), Json::parse(R"({"code":200,"success":true,"message":"from alt","timestamp":)" +
                                          alt.JsonBody()["timestamp"].dump() + R"(,"extra":1})"));

    HttpResult second = Post(Base() + check);
    EXPECT_EQ(second.Status, 202);
    EXPECT_EQ(second.Body, R"({"code":202,"success":false,"message":"later","timestamp":7})");

    for (int i = 0; i < 2; ++i) {
        HttpResult last = Post(Base() + check);
        EXPECT_EQ(last.Status, 427) << "answer " << 3 + i;
        EXPECT_EQ(last.Body, "not an envelope " + std::to_string(_server->Port()));
        EXPECT_EQ(last.Headers["content-type"], "text/plain");
    }

    // The primary base has no parameter answers of its own: the scenario's parameters.
    HttpResult parameters = Post(Base() + "/api/v1/auth/parameter");
    EXPECT_EQ(parameters.Status, 200);
    EXPECT_EQ(parameters.JsonBody()["data"], Json::parse(R"({"parameters":{"flag":true,"count":3}})"));

    HttpResult closed = Post(Base() + "/alt/api/v1/auth/parameter");
    EXPECT_EQ(closed.Code, CURLE_GOT_NOTHING);

    Json requests = Requests();
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[0]["path"], check);
    EXPECT_EQ(requests[0]["body"], R"({"deviceInfo":{"platform":"android"}})");
    EXPECT_EQ(requests[1]["path"], "/alt" + check);
    EXPECT_EQ(requests[6]["fault"], "close");
    EXPECT_EQ(requests[6]["status"], 0);
}

TEST_F(DevServerTest, EndpointWithoutAnswersAndUnknownPathsAnswerNotFound) {
    Start(R"({"login": {"primary": {"parameter": [{"status": 500}]}}})");
    EXPECT_EQ(Post(Base() + "/api/v1/auth/version-check").Status, 404);
    EXPECT_EQ(Post(Base() + "/alt/api/v1/auth/parameter").Status, 404);
    EXPECT_EQ(Post(Base() + "/api/v1/auth/other").Status, 404);
    EXPECT_EQ(Get(Base() + "/api/v1/auth/parameter").Status, 404);
    HttpResult refused = Post(Base() + "/api/v1/auth/parameter");
    EXPECT_EQ(refused.Status, 500);
    EXPECT_EQ(refused.JsonBody()["code"], 500);
    EXPECT_EQ(refused.JsonBody()["success"], false);
}

TEST_F(DevServerTest, WithoutScenarioTheStartGoesOnWithResourcesFromThisServer) {
    Start(std::nullopt);
    Json envelope = Post(Base() + "/api/v1/auth/version-check").JsonBody();
    EXPECT_EQ(envelope["code"], 200);
    EXPECT_EQ(envelope["data"]["versionInfo"]["hotfixUrl"], Base() + "/res");
    EXPECT_EQ(Post(Base() + "/api/v1/auth/parameter").JsonBody()["data"]["parameters"], Json::object());
}

// Each shipped scenario's first version-check answer means what the scenario's name says.
TEST_F(DevServerTest, ShippedScenariosAnswerAsNamed) {
    struct Row {
        const char* File;
        long Status;
        std::function<void(const std::string& base, const HttpResult& answer)> Check;
    };
    auto isEnvelope = [](const HttpResult& answer) {
        Json body = answer.JsonBody();
        return body.is_object() && body.contains("code") && body.contains("timestamp");
    };
    const Row rows[] = {
        {"continue.json", 200,
         [](const std::string& base, const HttpResult& answer) {
             Json data = answer.JsonBody()["data"];
             EXPECT_EQ(answer.JsonBody()["code"], 200);
             EXPECT_EQ(data["versionInfo"]["hotfixUrl"], base + "/res");
             EXPECT_EQ(data["testAd"], false);
             EXPECT_FALSE(data["serverTag"].get<std::string>().empty());
             EXPECT_FALSE(data["region"].get<std::string>().empty());
             EXPECT_TRUE(Post(base + "/api/v1/auth/parameter").JsonBody()["data"]["parameters"].is_object());
         }},
        {"redirect.json", 200,
         [](const std::string& base, const HttpResult& answer) {
             EXPECT_EQ(answer.JsonBody()["code"], 307);
             EXPECT_EQ(answer.JsonBody()["data"]["loginServerUrl"], base + "/alt");
             Json next = Post(base + "/alt/api/v1/auth/version-check").JsonBody();
             EXPECT_EQ(next["code"], 200);
             EXPECT_EQ(next["data"]["versionInfo"]["hotfixUrl"], base + "/res");
             EXPECT_EQ(Post(base + "/alt/api/v1/auth/parameter").JsonBody()["data"]["parameters"]["servedBy"], "alt");
         }},
        {"store.json", 426,
         [](const std::string& base, const HttpResult& answer) {
             EXPECT_EQ(answer.JsonBody()["code"], 426);
             EXPECT_EQ(answer.JsonBody()["data"]["versionInfo"]["storeUrl"], base + "/store/app");
         }},
        {"store-no-url.json", 426,
         [](const std::string&, const HttpResult& answer) {
             EXPECT_EQ(answer.JsonBody()["code"], 426);
             EXPECT_FALSE(answer.JsonBody().contains("data"));
         }},
        {"status427.json", 427,
         [&](const std::string&, const HttpResult& answer) { EXPECT_FALSE(isEnvelope(answer)); }},
        {"refuse.json", 403,
         [](const std::string&, const HttpResult& answer) { EXPECT_EQ(answer.JsonBody()["code"], 403); }},
        {"bad-answer.json", 200,
         [&](const std::string&, const HttpResult& answer) { EXPECT_FALSE(isEnvelope(answer)); }},
        {"unreachable-then-continue.json", 0,
         [](const std::string& base, const HttpResult& answer) {
             EXPECT_EQ(answer.Code, CURLE_GOT_NOTHING);
             EXPECT_EQ(Post(base + "/api/v1/auth/version-check").JsonBody()["code"], 200);
         }},
        {"resource-down.json", 200,
         [](const std::string& base, const HttpResult&) { EXPECT_EQ(Get(base + "/res/any").Status, 503); }},
        {"resource-faults.json", 200, [](const std::string&, const HttpResult&) {}},
    };
    size_t checked = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.File);
        DevServerProcess server(_dir.Path(), {"--plain-http", "--scenario", (SCENARIOS / row.File).string()});
        ASSERT_TRUE(server.WaitUntilListening()) << server.Log();
        HttpResult answer = Post(server.Base() + "/api/v1/auth/version-check");
        EXPECT_EQ(answer.Status, row.Status);
        row.Check(server.Base(), answer);
        EXPECT_EQ(server.Stop(), 0);
        ++checked;
    }
    // Every shipped scenario is in the table.
    size_t shipped = 0;
    for (const auto& entry : fs::directory_iterator(SCENARIOS)) {
        shipped += entry.path().extension() == ".json";
    }
    EXPECT_EQ(checked, shipped);
}

TEST_F(DevServerTest, ResourceFilesAnswerByteRanges) {
    WriteFile(Root() / "pkg/data.bin", "0123456789");
    WriteFile(Root() / "pkg/empty.bin", "");
    Start(std::nullopt);
    struct Row {
        const char* Range;
        long Status;
        const char* Body;
        const char* ContentRange;  // nullptr: no such header
    };
    const Row rows[] = {
        {"", 200, "0123456789", nullptr},           {"2-4", 206, "234", "bytes 2-4/10"},
        {"7-", 206, "789", "bytes 7-9/10"},         {"-3", 206, "789", "bytes 7-9/10"},
        {"-30", 206, "0123456789", "bytes 0-9/10"}, {"5-100", 206, "56789", "bytes 5-9/10"},
        {"9-9", 206, "9", "bytes 9-9/10"},          {"10-", 416, "", "bytes */10"},
        {"20-30", 416, "", "bytes */10"},           {"0-1,4-5", 200, "0123456789", nullptr},
    };
    for (const Row& row : rows) {
        HttpResult result = Get(Base() + "/res/pkg/data.bin", row.Range);
        EXPECT_EQ(result.Status, row.Status) << "Range " << row.Range;
        EXPECT_EQ(result.Body, row.Body) << "Range " << row.Range;
        if (row.ContentRange) {
            EXPECT_EQ(result.Headers["content-range"], row.ContentRange) << "Range " << row.Range;
        } else {
            EXPECT_EQ(result.Headers.count("content-range"), 0u) << "Range " << row.Range;
        }
    }
    EXPECT_EQ(Get(Base() + "/res/pkg/data.bin").Headers["accept-ranges"], "bytes");
    HttpResult empty = Get(Base() + "/res/pkg/empty.bin");
    EXPECT_EQ(empty.Status, 200);
    EXPECT_EQ(empty.Body, "");
    EXPECT_EQ(Get(Base() + "/res/pkg/empty.bin", "0-").Status, 416);
    // Answers other than the file itself are never sliced by a range.
    HttpResult missing = Get(Base() + "/res/pkg/missing.bin", "2-4");
    EXPECT_EQ(missing.Status, 404);
    EXPECT_EQ(missing.Body, "not found\n");
    EXPECT_EQ(missing.Headers.count("content-range"), 0u);
}

TEST_F(DevServerTest, NoRequestReachesAFileOutsideTheRoot) {
    WriteFile(_dir.Path() / "secret.txt", "secret");
    WriteFile(Root() / "pkg/ok.txt", "ok");
    fs::create_directory_symlink(_dir.Path(), Root() / "pkg/escape");
    Start(std::nullopt);
    const char* paths[] = {"/res/../secret.txt",
                           "/res/pkg/../../secret.txt",
                           "/res/%2e%2e/secret.txt",
                           "/res/pkg/%2E%2E/%2E%2E/secret.txt",
                           "/res/pkg/escape/secret.txt",
                           "/res//etc/passwd",
                           "/res/pkg",
                           "/res/pkg/missing.txt"};
    for (const char* path : paths) {
        HttpResult result = Send({.Url = Base() + path, .PathAsIs = true});
        EXPECT_EQ(result.Status, 404) << path;
        EXPECT_EQ(result.Body.find("secret"), std::string::npos) << path;
    }
    EXPECT_EQ(Get(Base() + "/res/pkg/ok.txt").Body, "ok");
}

TEST_F(DevServerTest, FaultsHitTheirAttemptsInOrderThenTheFileIsServed) {
    const std::string bytes = "abcdefghijklmnopqrstuvwxyz";
    WriteFile(Root() / "pkg/a.bundle", bytes);
    WriteFile(Root() / "other/a.bundle", bytes);
    WriteFile(Root() / "pkg/b.bundle", bytes);
    Start(R"({"resources": {"faults": [
      {"file": "pkg/a.bundle", "fault": "status", "status": 404, "attempts": 2},
      {"file": "pkg/a.bundle", "fault": "cut"},
      {"file": "pkg/a.bundle", "fault": "corrupt"},
      {"file": "pkg/a.bundle", "fault": "close"},
      {"file": "b.bundle", "fault": "cut", "attempts": 1}
    ]}})");
    const std::string url = Base() + "/res/pkg/a.bundle";

    // Another file of the same name is not the file a path names.
    EXPECT_EQ(Get(Base() + "/res/other/a.bundle").Body, bytes);

    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Get(url).Status, 404) << "attempt " << i + 1;
    }
    HttpResult cut = Get(url);
    EXPECT_EQ(cut.Code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(cut.Body, bytes.substr(0, bytes.size() / 2));

    HttpResult corrupt = Get(url);
    EXPECT_EQ(corrupt.Status, 200);
    ASSERT_EQ(corrupt.Body.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        EXPECT_NE(corrupt.Body[i], bytes[i]) << "byte " << i;
    }
    EXPECT_EQ(Get(url).Code, CURLE_GOT_NOTHING);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Get(url).Body, bytes) << "after the faults";
    }

    // A bare file name matches in any folder; a cut range sends half of the range.
    HttpResult cutRange = Get(Base() + "/res/pkg/b.bundle", "10-19");
    EXPECT_EQ(cutRange.Code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(cutRange.Body, "klmno");
    EXPECT_EQ(Get(Base() + "/res/pkg/b.bundle", "10-19").Body, "klmnopqrst");

    std::vector<std::string> faults;
    for (const auto& request : Requests()) {
        faults.push_back(request.value("fault", "-"));
    }
    EXPECT_EQ(faults,
              (std::vector<std::string>{"-", "status", "status", "cut", "corrupt", "close", "-", "-", "cut", "-"}));
}

TEST_F(DevServerTest, StalledFileTimesTheClientOutAndDoesNotHoldUpTheStop) {
    WriteFile(Root() / "slow.bundle", "slow bytes");
    Start(R"({"resources": {"faults": [{"file": "slow.bundle", "fault": "stall", "seconds": 600}]}})");
    HttpResult stalled = Send({.Url = Base() + "/res/slow.bundle", .TimeoutMs = 300});
    EXPECT_EQ(stalled.Code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_TRUE(stalled.Body.empty());
    EXPECT_EQ(Get(Base() + "/res/slow.bundle").Body, "slow bytes");
    // TearDown: the stop must come back (bounded) with status 0 while the first request
    // still stalls on the server.
}

TEST_F(DevServerTest, ResourceServerDownForSomeAttemptsWhileTheLoginServerAnswers) {
    WriteFile(Root() / "f.txt", "file");
    Start(R"({"login": {"primary": {"version-check": [{"status": 200}]}},
              "resources": {"down": {"status": 503, "attempts": 2}}})");
    EXPECT_EQ(Get(Base() + "/res/f.txt").Status, 503);
    EXPECT_EQ(Post(Base() + "/api/v1/auth/version-check").Status, 200);
    EXPECT_EQ(Get(Base() + "/res/missing.txt").Status, 503);
    EXPECT_EQ(Get(Base() + "/res/f.txt").Body, "file");
}

TEST_F(DevServerTest, ResourceServerThatClosesEveryConnection) {
    WriteFile(Root() / "f.txt", "file");
    Start(R"({"resources": {"down": {"close": true}, "delayMs": 1}})");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Get(Base() + "/res/f.txt").Code, CURLE_GOT_NOTHING) << "request " << i + 1;
    }
}

TEST_F(DevServerTest, LogHasOneLinePerRequestAndNoAuthorizationValue) {
    WriteFile(Root() / "f.txt", "file");
    Start(R"({"login": {"primary": {"version-check": [{"status": 200}]}}})");
    Send({.Method = "POST",
          .Url = Base() + "/api/v1/auth/version-check?token=QUERYSECRET",
          .Body = "{}",
          .Headers = {"Authorization: Bearer HEADERSECRET"}});
    Send({.Url = Base() + "/res/f.txt", .Headers = {"Authorization: Basic HEADERSECRET"}});
    Get(Base() + "/nowhere");
    for (const char* line : {"POST /api/v1/auth/version-check 200\n", "GET /res/f.txt 200\n", "GET /nowhere 404\n"}) {
        EXPECT_TRUE(_server->WaitForLog(line)) << line << "\n" << _server->Log();
    }
    const std::string log = _server->Log();
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
    EXPECT_EQ(Requests().dump().find("SECRET"), std::string::npos);
}

TEST_F(DevServerTest, StopsCleanlyOnSigintWithAnOpenConnection) {
    WriteFile(Root() / "f.txt", "file");
    Start(std::nullopt);
    // One handle keeps its connection alive after the answer.
    CURL* curl = curl_easy_init();
    std::string url = Base() + "/res/f.txt";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    const auto stopStart = std::chrono::steady_clock::now();
    EXPECT_EQ(_server->Stop(SIGINT), 0) << _server->Log();
    // An idle kept-alive connection is ended at the stop, not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, std::chrono::seconds(3));
    EXPECT_NE(_server->Log().find("stopped"), std::string::npos);
    curl_easy_cleanup(curl);
    _server.reset();
}

TEST(DevServerHttps, DevCaCertificateServesLoopbackNamesAndIsKeptOnRerun) {
    TempDir dir;
    const fs::path ca = dir.Path() / "ca";
    ASSERT_EQ(RunProgram({MAKE_DEV_CA.string(), ca.string()}, dir.Path() / "ca1.log"), 0)
        << ReadFile(dir.Path() / "ca1.log");
    const std::string caCert = ReadFile(ca / "ca.crt");
    const std::string serverCert = ReadFile(ca / "server.crt");
    ASSERT_EQ(RunProgram({MAKE_DEV_CA.string(), ca.string()}, dir.Path() / "ca2.log"), 0);
    EXPECT_EQ(ReadFile(ca / "ca.crt"), caCert) << "a second run replaced the CA";
    EXPECT_EQ(ReadFile(ca / "server.crt"), serverCert) << "a second run replaced the server certificate";
    EXPECT_EQ(fs::status(ca / "server.key").permissions() & fs::perms::others_read, fs::perms::none);
    // A server certificate that is lost is made again under the same CA.
    fs::remove(ca / "server.crt");
    ASSERT_EQ(RunProgram({MAKE_DEV_CA.string(), ca.string()}, dir.Path() / "ca3.log"), 0);
    EXPECT_EQ(ReadFile(ca / "ca.crt"), caCert);

    WriteFile(dir.Path() / "scenario.json",
              R"({"login": {"primary": {"version-check": [{"close": true}, {"status": 200}]}}})");
    DevServerProcess server(dir.Path(),
                            {"--cert", (ca / "server.crt").string(), "--key", (ca / "server.key").string(),
                             "--scenario", (dir.Path() / "scenario.json").string()},
                            false);
    ASSERT_TRUE(server.WaitUntilListening()) << server.Log();
    const std::string path = "/api/v1/auth/version-check";
    const std::string caFile = (ca / "ca.crt").string();

    HttpResult closed = Send({.Method = "POST", .Url = server.Base() + path, .Body = "{}", .CaFile = caFile});
    EXPECT_NE(closed.Code, CURLE_OK);
    EXPECT_EQ(closed.Status, 0);
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        HttpResult answer = Send({.Method = "POST",
                                  .Url = "https://" + host + ":" + std::to_string(server.Port()) + path,
                                  .Body = "{}",
                                  .CaFile = caFile});
        EXPECT_EQ(answer.Code, CURLE_OK) << host;
        EXPECT_EQ(answer.Status, 200) << host;
    }
    // Without the local CA the certificate is not trusted.
    HttpResult untrusted = Send(
        {.Method = "POST", .Url = server.Base() + path, .Body = "{}", .CaFile = (dir.Path() / "ca1.log").string()});
    EXPECT_NE(untrusted.Code, CURLE_OK);
    EXPECT_EQ(server.Stop(), 0) << server.Log();
}

TEST(DevServerCommandLine, BadOptionsAndScenariosAreRefusedWithAClearText) {
    TempDir dir;
    WriteFile(dir.Path() / "typo.json", R"({"login": {"primary": {"version-check": [{"stauts": 200}]}}})");
    WriteFile(dir.Path() / "kind.json", R"({"resources": {"faults": [{"file": "a", "fault": "explode"}]}})");
    WriteFile(dir.Path() / "both.json", R"({"login": {"alt": {"parameter": [{"body": "x", "envelope": {}}]}}})");
    WriteFile(dir.Path() / "broken.json", R"({"login": )");
    WriteFile(dir.Path() / "empty-list.json", R"({"login": {"primary": {"version-check": []}}})");
    const std::string scenario = "--scenario";
    struct Row {
        std::vector<std::string> Args;
        int Exit;
        const char* Text;
    };
    const Row rows[] = {
        {{}, 2, "HTTPS needs --cert FILE and --key FILE"},
        {{"--cert", "c.pem"}, 2, "HTTPS needs --cert FILE and --key FILE"},
        {{"--plain-http", "--cert", "c.pem"}, 2, "cannot be combined"},
        {{"--plain-http", "--port", "70000"}, 2, "--port: \"70000\" is not a port number"},
        {{"--plain-http", "--port"}, 2, "--port needs a value"},
        {{"--plain-http", "--verbose"}, 2, "unknown option \"--verbose\""},
        {{"--plain-http", "--root", (dir.Path() / "none").string()}, 2, "is not a folder"},
        {{"--plain-http", scenario, (dir.Path() / "missing.json").string()}, 2, "cannot be read"},
        {{"--plain-http", scenario, (dir.Path() / "typo.json").string()},
         2,
         "login.primary.version-check[0]: unknown member \"stauts\""},
        {{"--plain-http", scenario, (dir.Path() / "kind.json").string()}, 2, "unknown fault \"explode\""},
        {{"--plain-http", scenario, (dir.Path() / "both.json").string()}, 2, "not both"},
        {{"--plain-http", scenario, (dir.Path() / "broken.json").string()}, 2, "not valid JSON"},
        {{"--plain-http", scenario, (dir.Path() / "empty-list.json").string()}, 2, "must be a non-empty array"},
        {{"--cert", (dir.Path() / "no.crt").string(), "--key", (dir.Path() / "no.key").string()},
         1,
         "cannot load the certificate"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {DEVSERVER.string(), "--port", "0"};
        args.insert(args.end(), row.Args.begin(), row.Args.end());
        const fs::path output = dir.Path() / "output.txt";
        EXPECT_EQ(RunProgram(args, output), row.Exit) << row.Text;
        EXPECT_NE(ReadFile(output).find(row.Text), std::string::npos) << ReadFile(output);
    }
}

}  // namespace
