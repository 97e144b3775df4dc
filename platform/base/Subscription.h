#pragma once
// A registration (a listener, a sink, an event handler) that removes itself when the
// subscription is destroyed or reset, so nothing the listener captures has to outlive its owner.
// Move-only; the registry that made it answers it, and removes on the same thread it runs its
// listeners on. Removing after the registry was reset for a test removes nothing: registries
// never reuse a registration's id.

#include <functional>
#include <utility>

namespace base {

class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    // `remove` takes the registration away; it runs once, at the latest when this goes.
    explicit Subscription(std::function<void()> remove) : _remove(std::move(remove)) {}
    Subscription(Subscription&& other) noexcept : _remove(std::exchange(other._remove, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            Reset();
            _remove = std::exchange(other._remove, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { Reset(); }

    // Removes the registration now; later events no longer reach it.
    void Reset() {
        if (auto remove = std::exchange(_remove, nullptr)) remove();
    }
    bool Active() const { return static_cast<bool>(_remove); }

private:
    std::function<void()> _remove;
};

}  // namespace base
