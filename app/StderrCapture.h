#pragma once
// The app's log while the screen is drawn: it would scribble over the screen, so stderr goes to
// a log file (replaced at each start) and its last complete lines are kept for the screen. Close
// gives stderr back and copies the whole log to it, its control characters neutralised whoever
// wrote them. Main thread only.

#include <sys/types.h>

#include <deque>
#include <filesystem>
#include <string>

namespace app {

class StderrCapture {
public:
    // Sends stderr to `logFile`; an empty path, or a file that cannot be opened, captures nothing.
    explicit StderrCapture(const std::filesystem::path& logFile);
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // stderr goes to the log file.
    bool Active() const { return _logFd >= 0; }
    // Reads what was written since the last call; each complete line joins the tail.
    void Poll();
    // Adds a line to the tail as if it had been logged.
    void AddLine(std::string line);
    // The last two lines, oldest first.
    const std::deque<std::string>& Tail() const { return _tail; }
    // Gives stderr back and copies the log to it; once.
    void Close();

private:
    int _logFd = -1;
    int _savedStderr = -1;
    off_t _offset = 0;
    std::string _partial;
    std::deque<std::string> _tail;
};

}  // namespace app
