#pragma once
// String-keyed events: handlers subscribe to a name and run, on the main thread, inside Send.

#include "platform/base/IModule.h"
#include "platform/base/Subscription.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace framework {

class EventBus : public base::IModule {
public:
    using Handler = std::function<void()>;
    // The handler runs for every later Send of `name` until the subscription goes (a
    // subscription that outlives the bus removes nothing).
    base::Subscription Subscribe(const std::string& name, Handler handler);
    // Runs the handlers of `name` in subscription order; returns how many ran.
    int Send(const std::string& name);

private:
    struct Entry {
        int id;
        std::string name;
        Handler handler;
    };
    // Shared with the subscriptions' removers, which hold it weakly.
    std::shared_ptr<std::vector<Entry>> _entries = std::make_shared<std::vector<Entry>>();
    int _nextId = 1;
};

}  // namespace framework
