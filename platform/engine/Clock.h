#pragma once
// Injected time source of the frame loop: the real steady clock for the app, a manual clock
// that tests advance by hand.

#include <chrono>

namespace engine {

class IClock {
public:
    virtual ~IClock() = default;
    virtual double NowSeconds() const = 0;
};

class RealClock : public IClock {
public:
    double NowSeconds() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

class ManualClock : public IClock {
public:
    double NowSeconds() const override { return _now; }
    void Advance(double seconds) { _now += seconds; }

private:
    double _now = 0;
};

}  // namespace engine
