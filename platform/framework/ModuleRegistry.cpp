#include "platform/framework/ModuleRegistry.h"

#include "platform/base/MainThread.h"
#include "platform/base/ProcessState.h"
#include "platform/engine/EngineLog.h"

#include <algorithm>
#include <exception>

namespace framework {

ModuleRegistry::State& ModuleRegistry::S() {
    static State s;
    return s;
}

void ModuleRegistry::UpdateAll(float elapseSeconds, float realElapseSeconds) {
    base::AssertMainThread();
    // Copy: a module's update may create further modules.
    auto modules = S().creationOrder;
    std::stable_sort(modules.begin(), modules.end(), [](const auto& a, const auto& b) {
        return static_cast<int>(a->Phase()) < static_cast<int>(b->Phase());
    });
    // An exception out of one module's update (a main logic that raises inside its entry,
    // say) is logged and ends that module's update only: the frame and the app go on.
    for (auto& m : modules) {
        try {
            m->Update(elapseSeconds, realElapseSeconds);
        } catch (const std::exception& e) {
            engine::EngineLog::Error(std::string("Unhandled exception in a module update: ") + e.what());
        } catch (...) {
            engine::EngineLog::Error("Unhandled exception in a module update");
        }
    }
}

void ModuleRegistry::Reset() {
    base::AssertMainThread();
    auto& s = S();
    auto order = s.creationOrder;
    for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->Shutdown();
    s.modules.clear();
    s.factories.clear();
    s.creationOrder.clear();
}

void ModuleRegistry::Add(std::type_index key, std::shared_ptr<base::IModule> module) {
    base::AssertMainThread();
    auto& s = S();
    if (auto it = s.modules.find(key); it != s.modules.end()) {
        auto& order = s.creationOrder;
        order.erase(std::remove(order.begin(), order.end(), it->second), order.end());
    }
    s.modules[key] = module;
    s.creationOrder.push_back(std::move(module));
}

namespace {
// First of all resets: shutting the modules down may still use every other part.
const base::ProcessState::Registration RESET{base::ResetRank::Owners, 0, "framework::ModuleRegistry",
                                             [] { ModuleRegistry::Reset(); }};
}  // namespace

}  // namespace framework
