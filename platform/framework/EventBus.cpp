#include "platform/framework/EventBus.h"

#include "platform/engine/Transcript.h"

#include <algorithm>

namespace framework {

int EventBus::Subscribe(const std::string& name, Handler handler) {
    int id = _nextId++;
    _entries.push_back({id, name, std::move(handler)});
    return id;
}

void EventBus::Unsubscribe(int id) {
    _entries.erase(std::remove_if(_entries.begin(), _entries.end(), [id](auto& e) { return e.id == id; }), _entries.end());
}

int EventBus::Send(const std::string& name) {
    engine::Transcript::Record("event_bus", {{"name", name}});
    auto entries = _entries;  // a handler may subscribe or unsubscribe
    int n = 0;
    for (auto& e : entries)
        if (e.name == name) {
            e.handler();
            ++n;
        }
    return n;
}

}  // namespace framework
