#pragma once
// Hand-over from worker and network threads to the main thread: threads post closures, the
// package manager's frame update runs them. Shared by pointer so that a thread that finishes
// after its owner is gone posts into a queue nobody drains, never into freed memory.

#include "platform/framework/AppLog.h"

#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace packages {

class MainThreadQueue {
public:
    void Post(std::function<void()> fn) {
        std::lock_guard lock(_mutex);
        _items.push_back(std::move(fn));
    }
    // Main thread. Runs what was posted before the call; closures posted meanwhile wait for the
    // next drain.
    void Drain() {
        std::vector<std::function<void()>> items;
        {
            std::lock_guard lock(_mutex);
            items.swap(_items);
        }
        // Completion handlers are system code; one that raises is reported and the rest still run.
        for (auto& fn : items) {
            try {
                fn();
            } catch (const std::exception& e) {
                framework::AppLog::Error("ResourceService: a completion handler raised: {0}", std::string(e.what()));
            } catch (...) {
                framework::AppLog::Error("ResourceService: a completion handler raised an unknown error");
            }
        }
    }
    bool Empty() {
        std::lock_guard lock(_mutex);
        return _items.empty();
    }

private:
    std::mutex _mutex;
    std::vector<std::function<void()>> _items;
};

}  // namespace packages
