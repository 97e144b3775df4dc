// The real executable with the terminal frontend inside a tmux pane: what it draws, a button
// pressed with a key, and the terminal given back after Ctrl-C; and a server message full of
// terminal controls that reaches the person's terminal, through the log, only as visible text.

#include "tests/support/DevServer.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/Poll.h"
#include "tests/support/Subprocess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

using namespace testing_support;

namespace {

// Each look at the pane or at a file the pane's shell writes starts a process or reads a file:
// a longer pause than the default between looks.
constexpr PollPause PANE_PAUSE{std::chrono::milliseconds(10), std::chrono::milliseconds(100)};

class Tmux {
public:
    Tmux() : _socket("launcher-test-" + std::to_string(getpid())) {}
    ~Tmux() { Run({"kill-server"}); }
    ProcessResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"-L", _socket, "-f", "/dev/null"});
        return RunProcess("/usr/bin/tmux", args, {}, 20);
    }
    std::string Capture() { return Run({"capture-pane", "-p", "-t", "t"}).out; }
    // Polls the pane (bounded) until `done` holds for its text.
    template <class F>
    bool WaitFor(F done, double seconds, std::string& screen) {
        return PollUntil([&] { return done(screen = Capture()); }, seconds, PANE_PAUSE);
    }

private:
    std::string _socket;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The build's dependencies (scripts/install-deps) include tmux, so a missing one is a broken
// set-up, not a reason to skip.
::testing::AssertionResult TmuxInstalled() {
    if (access("/usr/bin/tmux", X_OK) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "/usr/bin/tmux is missing: scripts/install-deps installs it";
}

// A refusal whose message sets the window title, switches to the alternate screen, clears it,
// draws a fake shell prompt, writes the clipboard and opens a C1 control sequence. The refusal
// logs the message.
const char* HOSTILE_SCENARIO = R"({"login": {"primary": {"version-check": [{"status": 403, "envelope": {"code": 403,
  "message": "\u001b]2;owned\u0007\u001b[?1049h\u001b[2J\r\nuser@host:~$ \u001b]52;c;ZXZpbA==\u0007\u009b31m"}}]}}})";
// The same message as the log shows it.
const char* HOSTILE_SHOWN =
    "errMsg=\\x1b]2;owned\\x07\\x1b[?1049h\\x1b[2J\\x0d\nuser@host:~$ \\x1b]52;c;ZXZpbA==\\x07\\u009b31m";

// What reached the terminal holds no control character but line feeds, and shows the message.
void ExpectOnlyVisibleText(const std::string& bytes) {
    for (unsigned char c : bytes)
        EXPECT_FALSE((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) << int(c) << "\n" << bytes;
    EXPECT_FALSE(Has(bytes, "\xC2\x9B")) << bytes;
    EXPECT_TRUE(Has(bytes, HOSTILE_SHOWN)) << bytes;
}

}  // namespace

TEST(TerminalTmuxTest, DrawsTheWindowsPressesWithKeysAndRestoresTheTerminal) {
    ASSERT_TRUE(TmuxInstalled());
    TempDir dir;
    auto transcript = (dir / "transcript.jsonl").string();
    auto status = (dir / "status.txt").string();
    // The shell in the pane records the exit status and the terminal modes after the launcher ends.
    std::string command = "env LANG=C.UTF-8 LC_ALL=C.UTF-8 " + LauncherBinary() + " --frontend terminal --data " +
                          LAUNCHER_DATA_DIR + " --persistent " + (dir / "p").string() +
                          " --setting ServerUrl=https://127.0.0.1:1 --max-seconds 60 --transcript " + transcript +
                          "; echo EXIT=$? > " + status + "; stty -a >> " + status + "; sleep 60";
    Tmux tmux;
    auto started = tmux.Run({"new-session", "-d", "-s", "t", "-x", "100", "-y", "30", command});
    ASSERT_EQ(started.exitStatus, 0) << started.err;

    std::string screen;
    // The progress window: the app version label and the key help line.
    ASSERT_TRUE(
        tmux.WaitFor([](const std::string& s) { return Has(s, "1.0.0") && Has(s, "Ctrl-C: quit"); }, 20, screen))
        << screen;

    // The version check's retry box (a refused port), pressed with Enter.
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return Has(s, "┌") && Has(s, "[ OK ]"); }, 20, screen))
        << "the retry box was not drawn\n"
        << screen;
    EXPECT_TRUE(Has(screen, "127.0.0.1:1")) << screen;
    EXPECT_TRUE(Has(screen, "Enter/Space: press")) << screen;
    tmux.Run({"send-keys", "-t", "t", "Enter"});
    EXPECT_TRUE(
        PollUntil([&] { return Has(ReadFile(transcript), R"("event":"press","button":"OK")"); }, 10, PANE_PAUSE))
        << ReadFile(transcript);

    tmux.Run({"send-keys", "-t", "t", "C-c"});
    std::string result;
    PollUntil(
        [&] {
            result = ReadFile(status);
            return Has(result, "EXIT=") && Has(result, "speed");
        },
        10, PANE_PAUSE);
    EXPECT_TRUE(Has(result, "EXIT=130")) << result;
    // Cooked mode with echo again.
    EXPECT_TRUE(Has(result, " icanon") && Has(result, " echo ")) << result;
    EXPECT_FALSE(Has(result, "-icanon")) << result;
    // Back on the normal screen, the run's log is shown.
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return Has(s, "[info]"); }, 5, screen)) << screen;
    EXPECT_FALSE(Has(screen, "Ctrl-C: quit")) << screen;
}

TEST(TerminalTmuxTest, RefusedWithoutATerminal) {
    TempDir dir;
    auto r = RunProcess(LauncherBinary(), {"--frontend", "terminal", "--persistent", (dir / "p").string()});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(Has(r.err, "must be a terminal")) << r.err;
}

TEST(TerminalTmuxTest, ServerTextInTheLogCannotDriveTheTerminal) {
    DevServer server(HOSTILE_SCENARIO);
    ASSERT_TRUE(server.Ok()) << server.Log();

    // Headless: the log goes straight to stderr. The transcript keeps the text as it came.
    {
        TempDir dir;
        auto run = RunLauncher({"--ca-file", server.CaFile(), "--setting", "ServerUrl=" + server.BaseUrl(), "--answers",
                                "ok", "--max-seconds", "30"},
                               dir / "p");
        EXPECT_EQ(run.result.exitStatus, 3) << run.result.err;
        ExpectOnlyVisibleText(run.result.err);
        EXPECT_TRUE(Has(run.transcriptText, R"(\u001b]2;owned\u0007)")) << run.transcriptText;
    }

    // Terminal: the log is kept in a file while the screen is drawn and copied out at the end.
    ASSERT_TRUE(TmuxInstalled());
    TempDir dir;
    auto err = (dir / "stderr.txt").string();
    auto status = (dir / "status.txt").string();
    std::string command = "env LANG=C.UTF-8 LC_ALL=C.UTF-8 " + LauncherBinary() + " --frontend terminal --data " +
                          LAUNCHER_DATA_DIR + " --persistent " + (dir / "p").string() + " --ca-file " +
                          server.CaFile() + " --setting ServerUrl=" + server.BaseUrl() + " --max-seconds 60 2> " + err +
                          "; echo EXIT=$? > " + status + "; sleep 60";
    Tmux tmux;
    auto started = tmux.Run({"new-session", "-d", "-s", "t", "-x", "100", "-y", "30", command});
    ASSERT_EQ(started.exitStatus, 0) << started.err;
    std::string screen;
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return Has(s, "┌") && Has(s, "[ OK ]"); }, 20, screen))
        << screen;
    tmux.Run({"send-keys", "-t", "t", "Enter"});  // OK on the refusal quits
    std::string result;
    PollUntil([&] { return Has(result = ReadFile(status), "EXIT="); }, 10, PANE_PAUSE);
    EXPECT_TRUE(Has(result, "EXIT=3")) << result;
    ExpectOnlyVisibleText(ReadFile(err));
}
