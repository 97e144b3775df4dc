#pragma once
// Waiting on something real outside the test's control: another process, a server's thread, a
// file another program writes. Never a clock for logic: time in the system under test comes
// from a manual clock, and a test that needs time to pass advances that clock.

#include <algorithm>
#include <chrono>
#include <thread>

namespace testing_support {

// The pause between two checks: `first` after the first miss, doubled after each further miss,
// never more than `most`. The check is cheap next to what it waits for, so it starts short to
// answer fast and backs off to spare the CPU the process it waits for needs.
struct PollPause {
    std::chrono::microseconds first{500};
    std::chrono::microseconds most{std::chrono::milliseconds(10)};
    // A pause that does not grow.
    static constexpr PollPause Fixed(std::chrono::microseconds pause) { return {pause, pause}; }
};

// Checks `done` until it holds or `realSeconds` of wall time have passed, and returns its last
// value. `between` runs after every miss, before the pause: the step that lets a result arrive
// (a frame of a loop that hands worker results to the main thread, for instance). Where it
// steps frames, pass a fixed pause (`first` == `most`): a result that takes several frames to
// come through (an answer handed on, then its handler run) then pays no grown pause per frame.
template <class Done, class Between>
bool PollUntil(Done&& done, double realSeconds, Between&& between, PollPause pause = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    auto wait = pause.first;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        between();
        std::this_thread::sleep_for(wait);
        wait = std::min(wait * 2, pause.most);
    }
    return true;
}

template <class Done>
bool PollUntil(Done&& done, double realSeconds, PollPause pause = {}) {
    return PollUntil(
        done, realSeconds, [] {}, pause);
}

}  // namespace testing_support
