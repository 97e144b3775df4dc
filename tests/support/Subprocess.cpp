/*
 * Starts other programs for the tests, collects their output and reads the launcher's transcript.
 * RunProcess blocks: it drains both output pipes until they close or the time is up, and can show
 * each finished line of stdout to a callback that ends the run early. BackgroundProcess leaves its
 * child running and stops it in the destructor. The remaining functions turn transcript text into
 * records and pick some out.
 */
#include "tests/support/Subprocess.h"

#include "tests/support/Poll.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace testing_support {
namespace {

// The pointers lead into `storage`, which must outlive the result and stay unchanged. They are
// taken only after the last string is in, because a growing vector moves its strings.
std::vector<char*> MakeArgv(const std::string& program, const std::vector<std::string>& args,
                            std::vector<std::string>& storage) {
    storage.clear();
    storage.push_back(program);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

std::vector<char*> MakeEnv(const std::map<std::string, std::string>& extra, std::vector<std::string>& storage) {
    storage.clear();
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        // An inherited variable that `extra` also sets is dropped, so the child sees one value:
        // LANG=de_DE gives way to LANG=C.UTF-8.
        if (eq != std::string::npos && extra.count(kv.substr(0, eq))) continue;
        storage.push_back(kv);
    }
    for (auto& [k, v] : extra) storage.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : storage) envp.push_back(s.data());
    envp.push_back(nullptr);
    return envp;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, double timeoutSeconds, const StopAt& stopAt) {
    ProcessResult result;
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the pipe ends themselves out of the child, which gets only the copies
    // made as descriptors 1 and 2.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> argStore, envStore;
    auto argv = MakeArgv(program, args, argStore);
    auto envp = MakeEnv(env, envStore);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends, or the reads below would not see the end of the
    // output after the child exits.
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        result.err = "spawn failed: " + std::string(std::strerror(rc));
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                           std::chrono::duration<double>(timeoutSeconds));
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buf[65536];
    size_t scanned = 0;  // stdout up to here was shown to `stopAt`, line by line
    // Takes only whole lines. With `{"a":1}` and a line feed followed by `{"b"`, the first line is
    // parsed, `scanned` becomes 8, and the rest waits for the next read. After a stop no more
    // lines are shown, but output is still collected.
    auto watch = [&] {
        for (auto end = result.out.find('\n', scanned); !result.stopped && end != std::string::npos;
             end = result.out.find('\n', scanned)) {
            auto record =
                nlohmann::ordered_json::parse(result.out.begin() + static_cast<std::ptrdiff_t>(scanned),
                                              result.out.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
            scanned = end + 1;
            if (record.is_object() && stopAt(record)) {
                result.stopped = true;
                kill(pid, SIGTERM);
                // The launcher ends within a frame or two of the signal; past this it is hung.
                deadline = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(20));
            }
        }
    };
    // Ends when both pipes are closed, not when the child exits, so a grandchild that inherited
    // stdout keeps it going until the deadline.
    while (open > 0) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            result.timedOut = true;
            // What is still in the pipes is not read after this, so the last line of the output
            // may be cut.
            kill(pid, SIGKILL);
            break;
        }
        // Waits a second at most, then works out the remaining time again.
        if (poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000))) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up has to be read too: the read that returns 0 is what closes the entry. poll
            // skips entries whose descriptor is -1.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
                if (i == 0 && stopAt) watch();
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1, as after the kill at the
    // time-out.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                                     const std::filesystem::path& logFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in order, so stderr joins the log only after stdout was opened on it.
    // Sharing one open file, the two also share a write position and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> argStore, envStore;
    auto argv = MakeArgv(program, args, argStore);
    auto envp = MakeEnv({}, envStore);
    // The value -1 marks a process that did not start; Running() and the destructor check for it.
    if (posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) _pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

bool BackgroundProcess::Running() const {
    if (_pid <= 0) return false;
    // Zero means the child still runs. The call that finds it ended also reaps it, and later calls
    // return -1, which counts as not running too.
    return waitpid(_pid, nullptr, WNOHANG) == 0;
}

BackgroundProcess::~BackgroundProcess() {
    if (_pid <= 0) return;
    kill(_pid, SIGTERM);
    // Any result but 0 ends the wait, so a child already reaped by Running() costs no delay. One
    // that ignores SIGTERM for 5 s is killed and then reaped with a blocking wait.
    if (PollUntil([&] { return waitpid(_pid, nullptr, WNOHANG) != 0; }, 5)) return;
    kill(_pid, SIGKILL);
    waitpid(_pid, nullptr, 0);
}

StopAt StopAtRoadEnd() {
    // The two flags live in the returned function and carry over from record to record, so take a
    // new one for each run.
    return [startGame = false, mainLogic = false](const nlohmann::ordered_json& record) mutable {
        const std::string event = record.value("event", "");
        // Follows the latest procedure: entering another one clears it again.
        if (event == "procedure") startGame = record.value("name", "") == "ProcedureStartGame";
        // Entered, the launcher ends itself once its windows are gone.
        mainLogic = mainLogic || event == "main_logic";
        // True for ProcedureStartGame followed by a destroyed window; a main_logic record anywhere
        // before that keeps it false for the rest of the run.
        return startGame && !mainLogic && event == "window" && record.value("action", "") == "destroyed";
    };
}

std::vector<nlohmann::ordered_json> ParseTranscript(const std::string& text, TranscriptEnd end) {
    std::vector<nlohmann::ordered_json> out;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // A writer killed mid-record leaves a last line without its line feed.
        if (end == TranscriptEnd::MayBeCut && in.eof() && !text.ends_with('\n')) break;
        auto j = nlohmann::ordered_json::parse(line, nullptr, false);
        // A bad line, even a blank one, fails the test but does not end the parsing, so the good
        // records after it are still returned.
        if (!j.is_object() || !j.contains("frame") || !j["frame"].is_number_integer() || !j.contains("event") ||
            !j["event"].is_string()) {
            ADD_FAILURE() << "transcript line " << number
                          << " is not a record {\"frame\": integer, \"event\": text}: " << line;
            continue;
        }
        out.push_back(std::move(j));
    }
    return out;
}

std::vector<nlohmann::ordered_json> EventsOf(const std::vector<nlohmann::ordered_json>& records,
                                             const std::string& event) {
    std::vector<nlohmann::ordered_json> out;
    for (auto& r : records)
        if (r.value("event", "") == event) out.push_back(r);
    return out;
}

// Keeps the order of entry, and a procedure entered twice is listed twice.
std::vector<std::string> ProceduresEntered(const std::vector<nlohmann::ordered_json>& records) {
    std::vector<std::string> out;
    for (auto& r : EventsOf(records, "procedure")) out.push_back(r.value("name", ""));
    return out;
}

std::string LauncherBinary() { return std::string(LAUNCHER_BINARY_DIR) + "/launcher"; }
std::string DevServerBinary() {
    return std::string(LAUNCHER_BINARY_DIR) + "/tools/launcher-devserver/launcher-devserver";
}
std::string PackBinary() { return std::string(LAUNCHER_BINARY_DIR) + "/tools/launcher-pack/launcher-pack"; }

}  // namespace testing_support
