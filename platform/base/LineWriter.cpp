#include "platform/base/LineWriter.h"

#include <unistd.h>

#include <cerrno>

namespace base {

namespace {
constexpr size_t MAX_KEPT_BYTES = 1 << 20;
}  // namespace

LineWriter::LineWriter(int fd, bool ownsFd, size_t maxQueuedLines, ErrorHandler onError)
    : _fd(fd), _owned(ownsFd ? fd : -1), _maxQueuedLines(maxQueuedLines), _onError(std::move(onError)) {
    _thread = std::thread([this] { Run(); });
}

LineWriter::~LineWriter() { Close(); }

void LineWriter::QueueLocked(const std::string& line) {
    _text += line;
    _ends.push_back(_text.size());
    _wake.notify_one();
}

bool LineWriter::Write(std::string line) {
    std::lock_guard lock(_mutex);
    if (_closing || _ends.size() + _taken >= _maxQueuedLines) {
        ++_dropped;
        return false;
    }
    QueueLocked(line);
    return true;
}

void LineWriter::WriteAlways(std::string line) {
    std::lock_guard lock(_mutex);
    if (_closing) {
        ++_dropped;
        return;
    }
    QueueLocked(line);
}

void LineWriter::Flush() {
    std::unique_lock lock(_mutex);
    _written.wait(lock, [this] { return (_ends.empty() && !_busy) || _closed; });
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
    std::string text;
    std::vector<size_t> ends;
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return !_ends.empty() || _closing; });
        if (_ends.empty()) return;  // closing, and everything is written
        text.swap(_text);
        ends.swap(_ends);
        _taken.store(ends.size(), std::memory_order_relaxed);
        _busy = true;
        lock.unlock();
        size_t begin = 0;
        for (size_t i = 0; i < ends.size(); ++i) {
            for (size_t done = begin; !failed && done < ends[i];) {
                ssize_t n = ::write(_fd, text.data() + done, ends[i] - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    // A full disk or a file-size limit: said once; what follows has nowhere to go.
                    failed = true;
                    if (_onError) _onError(n < 0 ? errno : EIO);
                    break;
                }
                done += static_cast<size_t>(n);
            }
            begin = ends[i];
            // A written line frees its place in the bound at once.
            _taken.fetch_sub(1, std::memory_order_relaxed);
        }
        // The emptied buffers go back for the next batch, but not one grown by a burst.
        if (text.capacity() > MAX_KEPT_BYTES) std::string().swap(text);
        text.clear();
        ends.clear();
        lock.lock();
        _busy = false;
        if (_ends.empty()) _written.notify_all();
    }
}

}  // namespace base
