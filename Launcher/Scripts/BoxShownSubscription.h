#pragma once
// A registration for the message box's "box shown" event (LauncherMgr::OnBoxShown): the shared
// subscription, which removes the listener when it is destroyed or reset, so nothing the
// listener captures has to outlive its owner. Move-only; main thread only.

#include "platform/base/Subscription.h"

using BoxShownSubscription = base::Subscription;
