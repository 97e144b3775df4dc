#include "platform/engine/Transcript.h"

#include "platform/base/MainThread.h"
#include "platform/base/ProcessState.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace engine {
namespace {
using Listeners = std::vector<std::pair<int, Transcript::Listener>>;
struct State {
    // Replaced, never changed in place: a record holds the list it started with, so a listener
    // may add or remove listeners meanwhile, and a record costs no copy of the list.
    std::shared_ptr<const Listeners> listeners = std::make_shared<const Listeners>();
    int nextId = 1;
    int64_t frame = 0;
};
State& S() {
    static State s;
    return s;
}
}  // namespace

void Transcript::Record(const std::string& event, nlohmann::ordered_json members) {
    base::AssertMainThread();
    auto& s = S();
    if (s.listeners->empty()) return;
    nlohmann::ordered_json rec = nlohmann::ordered_json::object();
    rec["frame"] = s.frame;
    rec["event"] = event;
    if (members.is_object())
        for (auto& [k, v] : members.items()) rec[k] = std::move(v);
    const auto listeners = s.listeners;
    for (auto& [id, fn] : *listeners) fn(rec);
}

base::Subscription Transcript::AddListener(Listener listener) {
    base::AssertMainThread();
    auto& s = S();
    int id = s.nextId++;
    auto next = std::make_shared<Listeners>(*s.listeners);
    next->emplace_back(id, std::move(listener));
    s.listeners = std::move(next);
    return base::Subscription([id] { RemoveListener(id); });
}

void Transcript::RemoveListener(int id) {
    base::AssertMainThread();
    auto& s = S();
    auto next = std::make_shared<Listeners>(*s.listeners);
    next->erase(std::remove_if(next->begin(), next->end(), [id](auto& p) { return p.first == id; }), next->end());
    s.listeners = std::move(next);
}

bool Transcript::HasListeners() { return !S().listeners->empty(); }
void Transcript::SetFrame(int64_t frame) { S().frame = frame; }
int64_t Transcript::Frame() { return S().frame; }

void Transcript::ResetForTests() {
    // nextId stays: a subscription from before the reset must not remove a later listener.
    S().listeners = std::make_shared<const Listeners>();
    S().frame = 0;
}

namespace {
const base::ProcessState::Registration RESET{base::ResetRank::Channels, 0, "engine::Transcript",
                                             [] { Transcript::ResetForTests(); }};
}  // namespace

}  // namespace engine
