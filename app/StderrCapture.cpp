#include "app/StderrCapture.h"

#include "app/TerminalText.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace app {

StderrCapture::StderrCapture(const std::filesystem::path& logFile) {
    if (logFile.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(logFile.parent_path(), ec);
    _logFd = open(logFile.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (_logFd < 0) return;
    _savedStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (_savedStderr < 0 || dup2(_logFd, STDERR_FILENO) < 0) {
        if (_savedStderr >= 0) close(_savedStderr);
        _savedStderr = -1;
        close(_logFd);
        _logFd = -1;
    }
}

StderrCapture::~StderrCapture() { Close(); }

void StderrCapture::Poll() {
    if (_logFd < 0) return;
    char buffer[4096];
    for (;;) {
        ssize_t n = pread(_logFd, buffer, sizeof buffer, _offset);
        if (n <= 0) break;
        _offset += n;
        _partial.append(buffer, n);
    }
    size_t start = 0;
    for (size_t nl; (nl = _partial.find('\n', start)) != std::string::npos; start = nl + 1)
        AddLine(_partial.substr(start, nl - start));
    _partial.erase(0, start);
}

void StderrCapture::AddLine(std::string line) {
    _tail.push_back(std::move(line));
    while (_tail.size() > 2) _tail.pop_front();
}

void StderrCapture::Close() {
    if (_savedStderr >= 0) {
        // Give stderr back and show the person the whole log of the run. Anything may have
        // written to it (the log sinks neutralise their texts, others need not), so the copy is
        // neutralised too, a line at a time so that no character is split.
        dup2(_savedStderr, STDERR_FILENO);
        close(_savedStderr);
        _savedStderr = -1;
        auto writeAll = [](const std::string& bytes) {
            for (size_t done = 0; done < bytes.size();) {
                ssize_t w = write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return;
                done += static_cast<size_t>(w);
            }
        };
        constexpr size_t LONGEST_PIECE = 64 * 1024;  // a line longer than this is cut
        char buffer[8192];
        off_t offset = 0;
        std::string pending;
        for (;;) {
            ssize_t n = pread(_logFd, buffer, sizeof buffer, offset);
            if (n <= 0) break;
            offset += n;
            pending.append(buffer, static_cast<size_t>(n));
            size_t cut = pending.rfind('\n');
            cut = cut == std::string::npos ? (pending.size() > LONGEST_PIECE ? pending.size() : 0) : cut + 1;
            if (cut == 0) continue;
            writeAll(TerminalText::Neutralise(std::string_view(pending).substr(0, cut)));
            pending.erase(0, cut);
        }
        writeAll(TerminalText::Neutralise(pending));
    }
    if (_logFd >= 0) {
        close(_logFd);
        _logFd = -1;
    }
}

}  // namespace app
