#include "platform/base/LineWriter.h"

#include <unistd.h>

#include <cerrno>

namespace base {

LineWriter::LineWriter(int fd, bool ownsFd, size_t maxQueuedLines, ErrorHandler onError)
    : _fd(fd), _owned(ownsFd ? fd : -1), _maxQueuedLines(maxQueuedLines), _onError(std::move(onError)) {
    _thread = std::thread([this] { Run(); });
}

LineWriter::~LineWriter() { Close(); }

bool LineWriter::Write(std::string line) {
    std::lock_guard lock(_mutex);
    if (_closing || _queue.size() >= _maxQueuedLines) {
        ++_dropped;
        return false;
    }
    _queue.push_back(std::move(line));
    _wake.notify_one();
    return true;
}

void LineWriter::WriteAlways(std::string line) {
    std::lock_guard lock(_mutex);
    if (_closing) {
        ++_dropped;
        return;
    }
    _queue.push_back(std::move(line));
    _wake.notify_one();
}

void LineWriter::Flush() {
    std::unique_lock lock(_mutex);
    _written.wait(lock, [this] { return (_queue.empty() && !_busy) || _closed; });
}

uint64_t LineWriter::Close() {
    {
        std::lock_guard lock(_mutex);
        if (_closing) return _dropped;
        _closing = true;
        _wake.notify_one();
    }
    _thread.join();
    _owned.Close();
    std::lock_guard lock(_mutex);
    _closed = true;
    _written.notify_all();
    return _dropped;
}

uint64_t LineWriter::Dropped() const {
    std::lock_guard lock(_mutex);
    return _dropped;
}

void LineWriter::Run() {
    bool failed = false;
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return !_queue.empty() || _closing; });
        if (_queue.empty()) return;  // closing, and everything is written
        std::string line = std::move(_queue.front());
        _queue.pop_front();
        _busy = true;
        lock.unlock();
        for (size_t done = 0; !failed && done < line.size();) {
            ssize_t n = ::write(_fd, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A full disk or a file-size limit: said once; what follows has nowhere to go.
                failed = true;
                if (_onError) _onError(n < 0 ? errno : EIO);
                break;
            }
            done += static_cast<size_t>(n);
        }
        lock.lock();
        _busy = false;
        if (_queue.empty()) _written.notify_all();
    }
}

}  // namespace base
