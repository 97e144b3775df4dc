#pragma once
// The real launcher-devserver for end-to-end tests: a local CA made once per test process, the
// server started on an ephemeral port with a scenario (and optionally a resource root), stopped
// when the object goes.

#include "tests/support/EngineFixture.h"
#include "tests/support/Subprocess.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// The folder with ca.crt, server.crt, server.key (scripts/make-dev-ca), made on first use.
const std::filesystem::path& DevCaDir();

class DevServer {
public:
    // scenarioJson: the scenario's text; resourceRoot: served at <base>/res (may be empty).
    explicit DevServer(const std::string& scenarioJson, const std::filesystem::path& resourceRoot = {});
    ~DevServer();
    bool Ok() const { return _port > 0; }
    int Port() const { return _port; }
    std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(_port); }
    std::string CaFile() const { return (DevCaDir() / "ca.crt").string(); }
    // The requests the server saw, in order ({"method","path","status",...}).
    std::vector<nlohmann::ordered_json> Requests() const;
    std::string Log() const;

private:
    TempDir _dir;
    std::unique_ptr<BackgroundProcess> _process;
    int _port = 0;
};

// A scenario whose version check lets the start go on with this server as the resource
// server; `resourcesMember` is appended to its members (e.g. `, "resources": {...}`).
std::string ContinueScenario(const std::string& resourcesMember = "");

// The default language's (Japanese) text of a key, as the data files hold it.
std::string DefaultLanguageText(const std::string& key);

// Runs the launcher headless against a server: the transcript on stdout, the given extra
// arguments; returns the process result and the parsed transcript. With `stopAt`, the run is
// stopped (status 130) on the record the test waits for instead of waiting for --max-seconds.
struct LauncherRun {
    ProcessResult result;
    std::vector<nlohmann::ordered_json> records;
    std::string transcriptText;
};
LauncherRun RunLauncher(const std::vector<std::string>& args, const std::filesystem::path& persistentDir,
                        double timeoutSeconds = 60, const StopAt& stopAt = {});

}  // namespace testing_support
