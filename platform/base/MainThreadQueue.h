#pragma once
// Hand-over from worker and network threads to the main thread: threads post closures, the
// owner's frame update runs them. Shared by pointer so that a thread that finishes after its
// owner is gone posts into a queue nobody drains, never into freed memory.

#include "platform/base/MainThread.h"

#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace base {

class MainThreadQueue {
public:
    // Called on the main thread, inside Drain, with what a closure raised; the closures after it
    // still run.
    using ErrorReporter = std::function<void(std::exception_ptr)>;

    explicit MainThreadQueue(ErrorReporter onError) : _onError(std::move(onError)) {}

    // Any thread.
    void Post(std::function<void()> fn) {
        std::lock_guard lock(_mutex);
        _items.push_back(std::move(fn));
    }
    // Main thread. Runs what was posted before the call; closures posted meanwhile wait for the
    // next drain.
    void Drain() {
        AssertMainThread();
        std::vector<std::function<void()>> items;
        {
            std::lock_guard lock(_mutex);
            items.swap(_items);
        }
        for (auto& fn : items) {
            try {
                fn();
            } catch (...) {
                if (_onError) _onError(std::current_exception());
            }
        }
    }
    bool Empty() {
        std::lock_guard lock(_mutex);
        return _items.empty();
    }

private:
    ErrorReporter _onError;
    std::mutex _mutex;
    std::vector<std::function<void()>> _items;
};

}  // namespace base
