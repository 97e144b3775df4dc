#include "platform/framework/EventBus.h"

#include "platform/base/MainThread.h"
#include "platform/engine/Transcript.h"

#include <algorithm>

namespace framework {

base::Subscription EventBus::Subscribe(const std::string& name, Handler handler) {
    base::AssertMainThread();
    int id = _nextId++;
    _entries->push_back({id, name, std::move(handler)});
    return base::Subscription([weak = std::weak_ptr<std::vector<Entry>>(_entries), id] {
        if (auto entries = weak.lock())
            entries->erase(std::remove_if(entries->begin(), entries->end(), [id](auto& e) { return e.id == id; }),
                           entries->end());
    });
}

int EventBus::Send(const std::string& name) {
    base::AssertMainThread();
    engine::Transcript::Record("event_bus", {{"name", name}});
    auto entries = *_entries;  // a handler may subscribe or unsubscribe
    int n = 0;
    for (auto& e : entries)
        if (e.name == name) {
            e.handler();
            ++n;
        }
    return n;
}

}  // namespace framework
