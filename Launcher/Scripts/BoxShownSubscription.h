#pragma once
// A registration for the message box's "box shown" event (LauncherMgr::OnBoxShown). The
// listener is removed when the subscription is destroyed or reset, so nothing it captures has
// to outlive its owner. Move-only; main thread only.

class BoxShownSubscription {
public:
    BoxShownSubscription() = default;
    BoxShownSubscription(BoxShownSubscription&& other) noexcept;
    BoxShownSubscription& operator=(BoxShownSubscription&& other) noexcept;
    BoxShownSubscription(const BoxShownSubscription&) = delete;
    BoxShownSubscription& operator=(const BoxShownSubscription&) = delete;
    ~BoxShownSubscription();

    // Removes the listener now; a later box no longer reaches it.
    void Reset();
    bool Active() const { return _id != 0; }

private:
    friend class LauncherMgr;
    explicit BoxShownSubscription(int id) : _id(id) {}

    int _id = 0;
};
