#pragma once
// String-keyed events: handlers subscribe to a name and run, on the main thread, inside Send.

#include "platform/base/IModule.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace framework {

class EventBus : public base::IModule {
public:
    using Handler = std::function<void()>;
    int Subscribe(const std::string& name, Handler handler);
    void Unsubscribe(int id);
    // Runs the handlers of `name` in subscription order; returns how many ran.
    int Send(const std::string& name);

private:
    struct Entry {
        int id;
        std::string name;
        Handler handler;
    };
    std::vector<Entry> _entries;
    int _nextId = 1;
};

}  // namespace framework
