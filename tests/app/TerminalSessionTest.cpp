// The terminal frontend on a real pseudo-terminal: the modes it sets and gives back on every way
// out (close, exit, fatal signals, stop and continue), the rows it writes, the log tail it shows
// and the desktop opener it starts.

#include "app/ScreenComposer.h"
#include "app/TerminalFrontend.h"
#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/Poll.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using app::TerminalFrontend;

namespace {

constexpr char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[2J";
constexpr char LEAVE_SCREEN[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A pseudo-terminal pair; the frontend gets the slave side, the test reads what it wrote on the
// master side.
class Pty {
public:
    Pty(int width = 80, int height = 24) {
        struct winsize ws {};
        ws.ws_col = static_cast<unsigned short>(width);
        ws.ws_row = static_cast<unsigned short>(height);
        if (openpty(&_master, &_slave, nullptr, nullptr, &ws) != 0) _master = _slave = -1;
        if (_slave >= 0) tcgetattr(_slave, &_cooked);
    }
    ~Pty() {
        if (_slave >= 0) close(_slave);
        if (_master >= 0) close(_master);
    }
    bool Ok() const { return _master >= 0; }
    int Slave() const { return _slave; }
    const termios& Cooked() const { return _cooked; }
    termios Modes() const {
        termios t{};
        tcgetattr(_slave, &t);
        return t;
    }
    void Resize(int width, int height) {
        struct winsize ws {};
        ws.ws_col = static_cast<unsigned short>(width);
        ws.ws_row = static_cast<unsigned short>(height);
        ioctl(_master, TIOCSWINSZ, &ws);
    }
    // Everything written so far: a marker is written behind it and read back, so no wait is a guess.
    std::string Drain() {
        static constexpr char MARK[] = "<<drained>>";
        ssize_t ignored = write(_slave, MARK, sizeof MARK - 1);
        (void)ignored;
        std::string all;
        while (!Has(all, MARK)) {
            pollfd p{_master, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;  // a bound, not a pace: the marker is already there
            char buffer[4096];
            ssize_t n = read(_master, buffer, sizeof buffer);
            if (n <= 0) break;
            all.append(buffer, static_cast<size_t>(n));
        }
        auto at = all.find(MARK);
        return at == std::string::npos ? all : all.substr(0, at);
    }
    // What a process that has ended wrote (no marker: the writer is gone).
    std::string ReadAvailable() {
        std::string all;
        for (;;) {
            pollfd p{_master, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) break;
            char buffer[4096];
            ssize_t n = read(_master, buffer, sizeof buffer);
            if (n <= 0) break;
            all.append(buffer, static_cast<size_t>(n));
        }
        return all;
    }

private:
    int _master = -1, _slave = -1;
    termios _cooked{};
};

bool SameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
           a.c_cc[VTIME] == b.c_cc[VTIME];
}

void ExpectRaw(const termios& t) {
    EXPECT_FALSE(t.c_lflag & ICANON);
    EXPECT_FALSE(t.c_lflag & ECHO);
    EXPECT_FALSE(t.c_lflag & IEXTEN);
    EXPECT_TRUE(t.c_lflag & ISIG) << "Ctrl-C must still reach the app as a signal";
    EXPECT_FALSE(t.c_iflag & (IXON | ICRNL));
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

}  // namespace

TEST(TerminalSessionTest, TakesTheTerminalAndGivesItBackOnClose) {
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    {
        TerminalFrontend frontend(pty.Slave(), pty.Slave(), true);
        ExpectRaw(pty.Modes());
        EXPECT_EQ(pty.Drain(), ENTER_SCREEN);
        frontend.Close();
        EXPECT_TRUE(SameModes(pty.Modes(), pty.Cooked()));
        EXPECT_EQ(pty.Drain(), LEAVE_SCREEN);
        frontend.Close();  // a second close changes nothing
    }
    EXPECT_EQ(pty.Drain(), "");
}

// Every way the process can end without Close: the terminal is given back, and a fatal signal
// still ends the process with that signal.
TEST(TerminalSessionTest, GivesTheTerminalBackOnExitAndFatalSignals) {
    struct Case {
        const char* Name;
        int Signal;  // 0: exit() without Close
    };
    const Case cases[] = {{"exit", 0},        {"SIGSEGV", SIGSEGV}, {"SIGABRT", SIGABRT}, {"SIGQUIT", SIGQUIT},
                          {"SIGHUP", SIGHUP}, {"SIGBUS", SIGBUS},   {"SIGFPE", SIGFPE},   {"SIGILL", SIGILL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Pty pty;
        ASSERT_TRUE(pty.Ok());
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            struct rlimit noCore {};
            setrlimit(RLIMIT_CORE, &noCore);
            new TerminalFrontend(pty.Slave(), pty.Slave(), true);  // never closed
            if (c.Signal == 0) std::exit(7);
            raise(c.Signal);
            _exit(99);  // not reached
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (c.Signal == 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.Signal) << status;
        }
        EXPECT_TRUE(SameModes(pty.Modes(), pty.Cooked()));
        EXPECT_EQ(pty.ReadAvailable(), std::string(ENTER_SCREEN) + LEAVE_SCREEN);
    }
}

// Ctrl-Z gives the terminal back while stopped; continuing takes it again and draws the screen
// whole, since the shell wrote over it meanwhile.
TEST(TerminalSessionTest, StopGivesTheTerminalBackAndContinueDrawsItAgain) {
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setpgid(0, 0);  // a group of its own with a parent outside it: a stop is not discarded
        TerminalFrontend frontend(pty.Slave(), pty.Slave(), true);
        frontend.Render();
        raise(SIGTSTP);
        termios t{};
        tcgetattr(pty.Slave(), &t);
        bool raw = !(t.c_lflag & (ICANON | ECHO));
        frontend.Render();
        frontend.Close();
        _exit(raw ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    EXPECT_TRUE(SameModes(pty.Modes(), pty.Cooked()));
    std::string beforeStop = pty.ReadAvailable();
    EXPECT_EQ(beforeStop.rfind(ENTER_SCREEN, 0), 0u) << beforeStop;
    EXPECT_TRUE(Has(beforeStop, "Ctrl-C: quit")) << beforeStop;
    EXPECT_TRUE(beforeStop.size() >= sizeof LEAVE_SCREEN &&
                beforeStop.substr(beforeStop.size() - (sizeof LEAVE_SCREEN - 1)) == LEAVE_SCREEN)
        << beforeStop;

    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "raw mode again after continue: " << status;
    std::string afterContinue = pty.ReadAvailable();
    ASSERT_EQ(afterContinue.rfind(ENTER_SCREEN, 0), 0u) << afterContinue;
    EXPECT_TRUE(Has(afterContinue, "Ctrl-C: quit")) << "drawn whole again: " << afterContinue;
    EXPECT_TRUE(SameModes(pty.Modes(), pty.Cooked()));
}

class TerminalSessionScreenTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(framework::ModuleRegistry::Get<framework::Localizer>()
                        ->SetCurrentLanguage(framework::LanguageId::ChineseSimplified)
                        .IsOk());
        LoadUiRootScene();
        LauncherMgr::Initialize();
    }
    static int RowsWritten(const std::string& bytes) {
        int n = 0;
        for (size_t p = 0; (p = bytes.find(";1H", p)) != std::string::npos; ++p) ++n;
        return n;
    }
};

TEST_F(TerminalSessionScreenTest, WritesOnlyChangedRowsAndEverythingAfterAResize) {
    Pty pty(80, 24);
    ASSERT_TRUE(pty.Ok());
    TerminalFrontend frontend(pty.Slave(), pty.Slave(), true);
    LauncherMgr::Show(UIDefine::UILoadUpdate, std::string("正在检查"));
    pty.Drain();

    frontend.Render();
    std::string first = pty.Drain();
    EXPECT_EQ(first.rfind("\x1b[0m\x1b[2J", 0), 0u) << first;
    EXPECT_EQ(RowsWritten(first), 24);
    EXPECT_TRUE(Has(first, "\x1b[24;1H")) << first;

    frontend.Render();
    EXPECT_EQ(pty.Drain(), "") << "nothing changed, nothing written";

    LauncherMgr::Show(UIDefine::UILoadUpdate, std::string("正在下载"));
    frontend.Render();
    std::string changed = pty.Drain();
    EXPECT_EQ(RowsWritten(changed), 1) << changed;
    EXPECT_TRUE(Has(changed, "正在下载")) << changed;
    EXPECT_FALSE(Has(changed, "\x1b[2J")) << changed;

    pty.Resize(100, 30);
    frontend.Render();
    std::string resized = pty.Drain();
    EXPECT_EQ(resized.rfind("\x1b[0m\x1b[2J", 0), 0u) << resized;
    EXPECT_EQ(RowsWritten(resized), 30);
    pty.Resize(100, 20);
    frontend.Render();
    resized = pty.Drain();
    EXPECT_EQ(resized.rfind("\x1b[0m\x1b[2J", 0), 0u) << resized;
    EXPECT_EQ(RowsWritten(resized), 20);
    frontend.Close();
}

// While the screen is drawn, stderr goes to the log file, and its last two complete lines are
// shown above the key line.
TEST_F(TerminalSessionScreenTest, ShowsTheLastTwoLinesOfTheLog) {
    Pty pty(80, 24);
    ASSERT_TRUE(pty.Ok());
    testing_support::TempDir dir;
    const int realStderr = dup(STDERR_FILENO);
    std::string drawn;
    {
        TerminalFrontend frontend(pty.Slave(), pty.Slave(), true, dir / "logs" / "terminal.log");
        const std::string lines = "first line\nsecond line\nthird line\nunfinished";
        ssize_t ignored = write(STDERR_FILENO, lines.data(), lines.size());
        (void)ignored;
        frontend.Render();
        drawn = pty.Drain();
        frontend.Close();
    }
    dup2(realStderr, STDERR_FILENO);
    close(realStderr);
    EXPECT_FALSE(Has(drawn, "first line")) << drawn;
    EXPECT_TRUE(Has(drawn, "\x1b[22;1H\x1b[0m\x1b[0;2msecond line")) << drawn;
    EXPECT_TRUE(Has(drawn, "\x1b[23;1H\x1b[0m\x1b[0;2mthird line")) << drawn;
    EXPECT_FALSE(Has(drawn, "unfinished")) << drawn;
}

// The address is shown in the log lines and handed to the desktop opener as one argument, with
// no shell, in a session of its own, away from the terminal; the opener is reaped once it ends.
TEST_F(TerminalSessionScreenTest, OpensAddressesWithTheDesktopOpener) {
    testing_support::TempDir dir;
    const auto record = dir / "opened.txt";
    testing_support::WriteFile(dir / "xdg-open",
                               "#!/bin/sh\n"
                               "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat\n"
                               "fds=\"$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\"\n"
                               "printf '%s\\n' \"$$\" \"$#\" \"$1\" \"sid=$sid\" \"$fds\" > '" +
                                   record.string() +
                                   ".tmp'\n"
                                   "mv '" +
                                   record.string() + ".tmp' '" + record.string() + "'\n");
    ASSERT_EQ(chmod((dir / "xdg-open").c_str(), 0755), 0);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.Path().string() + ":" + oldPath).c_str(), 1);

    // Our own stdin is a pipe for the moment, so that the opener's can be told apart.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int realStdin = dup(STDIN_FILENO);
    dup2(pipeFds[0], STDIN_FILENO);

    TerminalFrontend frontend(-1, -1, false);
    const std::string url = "https://example.invalid/a b;$(touch x)`id`";
    frontend.OpenUrl(url);
    setenv("PATH", oldPath.c_str(), 1);
    dup2(realStdin, STDIN_FILENO);
    close(realStdin);
    close(pipeFds[0]);
    close(pipeFds[1]);

    std::string shown;
    for (auto& row : frontend.Compose(100, 24)) shown += app::ScreenComposer::StripEscapes(row) + "\n";
    EXPECT_TRUE(Has(shown, "Open this address in a browser: " + url)) << shown;

    std::string opened;
    testing_support::PollUntil([&] { return !(opened = testing_support::ReadFile(record)).empty(); }, 5);
    const std::string pid = opened.substr(0, opened.find('\n'));
    EXPECT_EQ(opened, pid + "\n1\n" + url + "\nsid=" + pid + "\n/dev/null\n/dev/null\n/dev/null\n");

    // Reaped by a later frame once it has ended.
    const std::string proc = "/proc/" + pid + "/stat";
    auto state = [&] {
        std::string stat = testing_support::ReadFile(proc);
        auto close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() ? '-' : stat[close + 2];
    };
    testing_support::PollUntil([&] { return state() == 'Z'; }, 5);
    ASSERT_EQ(state(), 'Z');
    frontend.Render();
    EXPECT_EQ(state(), '-') << "the ended opener is reaped";
}
