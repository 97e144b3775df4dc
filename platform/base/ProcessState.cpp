#include "platform/base/ProcessState.h"

#include "platform/base/MainThread.h"

#include <algorithm>
#include <mutex>
#include <tuple>

namespace base {
namespace {

struct Entry {
    ResetRank rank;
    int order;
    std::string name;
    ProcessState::ResetFn reset;
};

// Constructed on first use: registrations run from static initialisers of other files.
struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;  // kept sorted in reset order
};
Registry& R() {
    static Registry r;
    return r;
}

}  // namespace

ProcessState::Registration::Registration(ResetRank rank, int order, const char* name, ResetFn reset) {
    auto& r = R();
    std::lock_guard lock(r.mutex);
    for (auto& e : r.entries)
        if (e.name == name) return;
    Entry entry{rank, order, name, reset};
    auto key = [](const Entry& e) { return std::tie(e.rank, e.order, e.name); };
    auto at = std::upper_bound(r.entries.begin(), r.entries.end(), entry,
                               [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
    r.entries.insert(at, std::move(entry));
}

void ProcessState::ResetAllForTests() {
    AssertMainThread();
    std::vector<Entry> entries;
    {
        auto& r = R();
        std::lock_guard lock(r.mutex);
        entries = r.entries;
    }
    for (auto& e : entries) e.reset();
}

std::vector<std::string> ProcessState::RegisteredNames() {
    auto& r = R();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> names;
    for (auto& e : r.entries) names.push_back(e.name);
    return names;
}

}  // namespace base
