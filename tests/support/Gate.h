#pragma once
// A thread the test holds: Hold() blocks its caller until Release(); WaitEntered() waits until a
// caller holds, and Holding() tells whether one still does. Hold gives up after a long while only
// so that a fault shows as a failure instead of a hung test.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testing_support {

class Gate {
public:
    void Hold() {
        std::unique_lock lock(_mutex);
        _holding = true;
        _entered = true;
        _cv.notify_all();
        _cv.wait_for(lock, std::chrono::seconds(60), [&] { return _released; });
        _holding = false;
    }
    void WaitEntered() {
        std::unique_lock lock(_mutex);
        _cv.wait(lock, [&] { return _entered; });
    }
    bool Holding() {
        std::lock_guard lock(_mutex);
        return _holding;
    }
    void Release() {
        std::lock_guard lock(_mutex);
        _released = true;
        _cv.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _cv;
    bool _entered = false;
    bool _holding = false;
    bool _released = false;
};

}  // namespace testing_support
