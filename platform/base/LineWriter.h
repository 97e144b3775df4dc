#pragma once
// Writes lines to a file descriptor from a thread of its own, so that the thread that writes a
// line (the frame loop) never waits for a slow reader. Lines wait in a bounded queue; a line that
// finds the queue full is dropped and counted, and the count is answered at close so that the
// owner can say so. Each line reaches the descriptor whole and in order, with one write per line,
// so a reader streaming the descriptor sees every line as soon as it is written.

#include "platform/base/UniqueFd.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace base {

class LineWriter {
public:
    // Runs on the writer thread, once, with errno of the first write that failed; the lines
    // after it are discarded (the stream is broken, not slow).
    using ErrorHandler = std::function<void(int errorNumber)>;

    // Writes to `fd`, closing it at Close when `ownsFd`; at most `maxQueuedLines` wait at once.
    LineWriter(int fd, bool ownsFd, size_t maxQueuedLines, ErrorHandler onError = {});
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Queues `line` (its line feed included) and returns at once; false when the queue was full
    // and the line was dropped. Any thread.
    bool Write(std::string line);
    // Queues `line` past the bound: for the few lines that must never be dropped (a stream's
    // last record, a report). Any thread.
    void WriteAlways(std::string line);
    // Waits until every line queued so far has been written (or discarded after an error).
    void Flush();
    // Writes everything still queued, however long the reader takes, stops the thread, closes an
    // owned descriptor, and answers how many lines were dropped. Once; later calls answer the
    // same count.
    uint64_t Close();

    uint64_t Dropped() const;

private:
    void Run();

    int _fd;
    UniqueFd _owned;
    const size_t _maxQueuedLines;
    ErrorHandler _onError;

    // Appends a line to the queue (under _mutex).
    void QueueLocked(const std::string& line);

    mutable std::mutex _mutex;
    std::condition_variable _wake;     // the writer: a line is queued, or closing
    std::condition_variable _written;  // Flush: the writer went idle
    // The queued lines, one after another in one buffer, and where each ends. The writer takes
    // them all at once and hands the emptied buffers back, so that a line costs the writing
    // thread a copy and no allocation or free on the other thread's heap, and the two threads
    // meet on the lock once per batch rather than once per line.
    std::string _text;
    std::vector<size_t> _ends;
    std::atomic<size_t> _taken{0};  // lines of the batch the writer holds and has not written yet
    bool _busy = false;             // the writer holds a batch
    bool _closing = false;
    bool _closed = false;
    uint64_t _dropped = 0;
    std::thread _thread;
};

}  // namespace base
