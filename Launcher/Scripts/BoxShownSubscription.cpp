#include "Launcher/Scripts/BoxShownSubscription.h"

#include "Launcher/Scripts/LauncherMgr.h"

#include <utility>

BoxShownSubscription::BoxShownSubscription(BoxShownSubscription&& other) noexcept
    : _id(std::exchange(other._id, 0)) {}

BoxShownSubscription& BoxShownSubscription::operator=(BoxShownSubscription&& other) noexcept {
    if (this != &other) {
        Reset();
        _id = std::exchange(other._id, 0);
    }
    return *this;
}

BoxShownSubscription::~BoxShownSubscription() { Reset(); }

void BoxShownSubscription::Reset() {
    if (_id != 0) LauncherMgr::RemoveBoxShownListener(std::exchange(_id, 0));
}
