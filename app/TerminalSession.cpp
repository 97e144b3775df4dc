/*
 * Switches the terminal to raw mode and the alternate screen, and gives it back through Restore,
 * at exit, on the fatal signals hooked here and during a Ctrl-Z stop. Signal handlers get no
 * object, so they work from globals that the constructor fills before it installs them. Those
 * globals describe a single terminal, so one session at a time can hold it.
 */
#include "app/TerminalSession.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace app {
namespace {

// What the exit and fatal-signal paths need to give the terminal back. Only async-signal-safe
// calls (write, tcsetattr) touch it from a signal handler.
struct termios g_savedTermios;
int g_ttyIn = -1, g_ttyOut = -1;
volatile sig_atomic_t g_terminalTaken = 0;
constexpr char LEAVE_SCREEN[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

void RestoreTerminal() {
    if (!g_terminalTaken) return;
    // Cleared before the work, so a fatal signal arriving midway does not start the restore again.
    g_terminalTaken = 0;
    ssize_t ignored = write(g_ttyOut, LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
    (void)ignored;
    tcsetattr(g_ttyIn, TCSAFLUSH, &g_savedTermios);
}

void OnFatalSignal(int sig) {
    RestoreTerminal();
    // With the default action back, the raised signal ends the process once this handler returns,
    // and the parent sees the real cause.
    signal(sig, SIG_DFL);
    raise(sig);
}

// Ctrl-Z: give the terminal back while stopped, take it again on continue.
struct termios g_rawTermios;
volatile sig_atomic_t g_resumed = 0;
constexpr char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[2J";

void OnContinue(int);
// Leaves g_terminalTaken set, which tells OnContinue to take the terminal again.
void OnStop(int) {
    int savedErrno = errno;
    if (g_terminalTaken) {
        ssize_t ignored = write(g_ttyOut, LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
        (void)ignored;
        tcsetattr(g_ttyIn, TCSANOW, &g_savedTermios);
    }
    // Stop for real once this handler returns (the signal is blocked until then).
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    errno = savedErrno;
}

void OnContinue(int) {
    int savedErrno = errno;
    // OnStop put the default action in place; without this, a second Ctrl-Z would stop the app
    // with the terminal still raw.
    signal(SIGTSTP, OnStop);
    if (g_terminalTaken) {
        tcsetattr(g_ttyIn, TCSANOW, &g_rawTermios);
        ssize_t ignored = write(g_ttyOut, ENTER_SCREEN, sizeof ENTER_SCREEN - 1);
        (void)ignored;
        g_resumed = 1;
    }
    errno = savedErrno;
}

void InstallRestoreHooks() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(RestoreTerminal);
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
    struct sigaction stop {};
    stop.sa_handler = OnStop;
    sigemptyset(&stop.sa_mask);
    // Lets interrupted calls that can be restarted carry on after a stop.
    stop.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &stop, nullptr);
    struct sigaction cont = stop;
    cont.sa_handler = OnContinue;
    sigaction(SIGCONT, &cont, nullptr);
}

}  // namespace

TerminalSession::TerminalSession(int inFd, int outFd, bool take) : _in(inFd), _out(outFd) {
    if (!take) return;
    if (tcgetattr(_in, &_saved) == 0) {
        struct termios raw = _saved;
        // Without ICRNL, Enter arrives as a carriage return, not a newline.
        raw.c_iflag &= ~(IXON | ICRNL | BRKINT | INPCK | ISTRIP);
        // Keep ISIG: Ctrl-C reaches the app's signal handler, which ends the loop and calls Close.
        raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
        // With both at 0 a read returns at once, even with no bytes, so polling for keys never
        // holds up a frame.
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        g_savedTermios = _saved;
        g_rawTermios = raw;
        g_ttyIn = _in;
        g_ttyOut = _out;
        InstallRestoreHooks();
        if (tcsetattr(_in, TCSANOW, &raw) == 0) {
            _taken = true;
            g_terminalTaken = 1;
        }
    }
    Write(ENTER_SCREEN);
    if (!_taken) g_terminalTaken = 0;
}

TerminalSession::~TerminalSession() { Restore(); }

std::pair<int, int> TerminalSession::Size() const {
    struct winsize ws {};
    if (ioctl(_out, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) return {ws.ws_col, ws.ws_row};
    return {80, 24};
}

// Reports a continue once; several between two calls count as one, as a single full redraw covers
// them.
bool TerminalSession::TakeResumed() {
    if (!g_resumed) return false;
    g_resumed = 0;
    return true;
}

// Continues after partial writes and interruptions; on another error the rest of the bytes is
// dropped.
void TerminalSession::Write(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(_out, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += n;
    }
}

void TerminalSession::Restore() {
    if (!_taken) return;
    Write(LEAVE_SCREEN);
    tcsetattr(_in, TCSAFLUSH, &_saved);
    // Stops the exit hook from restoring a second time.
    g_terminalTaken = 0;
    _taken = false;
}

}  // namespace app
