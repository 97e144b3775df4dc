#pragma once
// Runs the real executables of the build for end-to-end tests: a process with arguments and
// extra environment, its exit status, stdout and stderr, optionally stopped on the transcript
// record the test waits for; and a background process (a server) that is stopped when the
// object goes.

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
    int exitStatus = -1;  // -1 when killed by a signal or the time limit
    bool timedOut = false;
    bool stopped = false;  // `stopAt` held for a record and the process was sent SIGTERM
    std::string out, err;
};

// Sees each transcript record on the process's stdout (`--transcript -`) as it is written, in
// order; returning true stops the process with SIGTERM (the launcher then ends with status 130
// and writes its exit record). A line that does not parse is not shown to it; ParseTranscript
// reports it.
using StopAt = std::function<bool(const nlohmann::ordered_json& record)>;

// Runs the program to its end (killed after `timeoutSeconds`), or until `stopAt` holds.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {}, double timeoutSeconds = 60,
                         const StopAt& stopAt = {});

// Stops at the end of a road that hands over to no main logic (none could be loaded): the
// launcher windows destroyed after ProcedureStartGame, from where the launcher would wait for
// --max-seconds. A road that enters the main logic ends by itself and is not stopped; one whose
// entry raises ends by itself too, so do not use this there.
StopAt StopAtRoadEnd();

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

// Whether the last line of a transcript may be cut: only where the test killed the writer.
enum class TranscriptEnd { Whole, MayBeCut };
// Parses a JSON-lines transcript. Every line must be a JSON object with an integer "frame" and a
// string "event"; any other line fails the test (ADD_FAILURE naming it) and is left out.
std::vector<nlohmann::ordered_json> ParseTranscript(const std::string& text, TranscriptEnd end = TranscriptEnd::Whole);
// Records of one event kind, in order.
std::vector<nlohmann::ordered_json> EventsOf(const std::vector<nlohmann::ordered_json>& records,
                                             const std::string& event);
// Names of the procedures entered, in order.
std::vector<std::string> ProceduresEntered(const std::vector<nlohmann::ordered_json>& records);

// Paths of the built executables.
std::string LauncherBinary();
std::string DevServerBinary();
std::string PackBinary();

}  // namespace testing_support
