#include "platform/engine/Transcript.h"

#include "platform/base/MainThread.h"
#include "platform/base/ProcessState.h"

#include <algorithm>

namespace engine {
namespace {
struct State {
    std::vector<std::pair<int, Transcript::Listener>> listeners;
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
    if (s.listeners.empty()) return;
    nlohmann::ordered_json rec = nlohmann::ordered_json::object();
    rec["frame"] = s.frame;
    rec["event"] = event;
    if (members.is_object())
        for (auto& [k, v] : members.items()) rec[k] = v;
    // A listener may add or remove listeners; iterate over a copy.
    auto copy = s.listeners;
    for (auto& [id, fn] : copy) fn(rec);
}

base::Subscription Transcript::AddListener(Listener listener) {
    base::AssertMainThread();
    auto& s = S();
    int id = s.nextId++;
    s.listeners.emplace_back(id, std::move(listener));
    return base::Subscription([id] { RemoveListener(id); });
}

void Transcript::RemoveListener(int id) {
    base::AssertMainThread();
    auto& l = S().listeners;
    l.erase(std::remove_if(l.begin(), l.end(), [id](auto& p) { return p.first == id; }), l.end());
}

bool Transcript::HasListeners() { return !S().listeners.empty(); }
void Transcript::SetFrame(int64_t frame) { S().frame = frame; }
int64_t Transcript::Frame() { return S().frame; }

void Transcript::ResetForTests() {
    // nextId stays: a subscription from before the reset must not remove a later listener.
    S().listeners.clear();
    S().frame = 0;
}

namespace {
const base::ProcessState::Registration RESET{base::ResetRank::Channels, 0, "engine::Transcript",
                                             [] { Transcript::ResetForTests(); }};
}  // namespace

}  // namespace engine
