#pragma once
// The terminal as the frontend holds it: raw mode (keys unbuffered and unechoed; Ctrl-C stays a
// signal, which the app turns into an orderly end), the alternate screen with the cursor hidden
// and line wrap off. Restore, the destructor, process exit and fatal signals give both back;
// Ctrl-Z gives them back while the process is stopped and takes them again on continue. The
// signal handlers act for the last session taken: one session at a time.

#include <termios.h>

#include <string>
#include <utility>

namespace app {

class TerminalSession {
public:
    // Takes the terminal on `inFd`/`outFd`; with `take` false it changes nothing (tests).
    TerminalSession(int inFd, int outFd, bool take);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Raw mode was set (the screen is ours to draw).
    bool Taken() const { return _taken; }
    // Columns and rows of the terminal; 80 x 24 when it cannot tell.
    std::pair<int, int> Size() const;
    // True once after the process continued from a stop: the screen must be drawn whole.
    bool TakeResumed();
    // Writes all of `bytes` to the terminal (a failed write drops the rest).
    void Write(const std::string& bytes);
    // Leaves the alternate screen and puts the saved modes back; once.
    void Restore();

private:
    int _in, _out;
    bool _taken = false;
    struct termios _saved {};
};

}  // namespace app
