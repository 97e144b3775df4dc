#pragma once
// Runs the real executables of the build for end-to-end tests: a process with arguments and
// extra environment, its exit status, stdout and stderr; and a background process (a server)
// that is stopped when the object goes.

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace testing_support {

struct ProcessResult {
    int exitStatus = -1;  // -1 when killed by a signal or the time limit
    bool timedOut = false;
    std::string out, err;
};

// Runs the program to its end (killed after `timeoutSeconds`).
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {}, double timeoutSeconds = 60);

class BackgroundProcess {
public:
    BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& logFile);
    ~BackgroundProcess();  // SIGTERM, then SIGKILL after a grace period
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    bool Running() const;
    pid_t Pid() const { return _pid; }

private:
    pid_t _pid = -1;
};

// Parses a JSON-lines transcript.
std::vector<nlohmann::ordered_json> ParseTranscript(const std::string& text);
// Records of one event kind, in order.
std::vector<nlohmann::ordered_json> EventsOf(const std::vector<nlohmann::ordered_json>& records, const std::string& event);
// Names of the procedures entered, in order.
std::vector<std::string> ProceduresEntered(const std::vector<nlohmann::ordered_json>& records);

// Paths of the built executables.
std::string LauncherBinary();
std::string DevServerBinary();
std::string PackBinary();

}  // namespace testing_support
