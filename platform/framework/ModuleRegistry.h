#pragma once
// Process-wide registry holding one module per module interface. A module is created on its
// first request (through an installed factory, or its default constructor) and the same
// instance is returned afterwards. Tests install their own instances before first use and
// reset the registry between cases with Reset(). Header-only so that every layer can use it.

#include "platform/base/IModule.h"
#include "platform/base/MainThread.h"
#include "platform/base/ProcessState.h"
#include "platform/engine/EngineLog.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace framework {

class ModuleRegistry {
public:
    template <class T>
    static std::shared_ptr<T> Get() {
        auto key = std::type_index(typeid(T));
        auto& s = S();
        if (auto it = s.modules.find(key); it != s.modules.end()) return std::static_pointer_cast<T>(it->second);
        std::shared_ptr<base::IModule> made;
        if (auto f = s.factories.find(key); f != s.factories.end()) {
            made = f->second();
        } else if constexpr (std::is_default_constructible_v<T>) {
            made = std::make_shared<T>();
        }
        if (!made) throw std::runtime_error(std::string("ModuleRegistry: cannot create module ") + typeid(T).name());
        Add(key, made);
        return std::static_pointer_cast<T>(made);
    }

    // Whether the module exists already (does not create it).
    template <class T>
    static bool Has() {
        return S().modules.count(std::type_index(typeid(T))) != 0;
    }

    // Uses this instance for T from now on (tests; the app wiring).
    template <class T>
    static void Install(std::shared_ptr<T> module) {
        Add(std::type_index(typeid(T)), std::static_pointer_cast<base::IModule>(std::move(module)));
    }

    // Creates T through this factory on its first request.
    template <class T>
    static void SetFactory(std::function<std::shared_ptr<T>()> factory) {
        S().factories[std::type_index(typeid(T))] = [factory] { return std::static_pointer_cast<base::IModule>(factory()); };
    }

    // Ticks every module by update phase, modules of one phase in creation order.
    static void UpdateAll(float elapseSeconds, float realElapseSeconds) {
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

    // Shuts every module down (reverse creation order) and forgets modules and factories.
    static void Reset() {
        auto& s = S();
        auto order = s.creationOrder;
        for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->Shutdown();
        s.modules.clear();
        s.factories.clear();
        s.creationOrder.clear();
    }

private:
    struct State {
        std::unordered_map<std::type_index, std::shared_ptr<base::IModule>> modules;
        std::unordered_map<std::type_index, std::function<std::shared_ptr<base::IModule>()>> factories;
        std::vector<std::shared_ptr<base::IModule>> creationOrder;
    };
    static State& S() {
        static State s;
        return s;
    }
    static void Add(std::type_index key, std::shared_ptr<base::IModule> module) {
        auto& s = S();
        if (auto it = s.modules.find(key); it != s.modules.end()) {
            auto& order = s.creationOrder;
            order.erase(std::remove(order.begin(), order.end(), it->second), order.end());
        }
        s.modules[key] = module;
        s.creationOrder.push_back(std::move(module));
    }
};

// First of all resets: shutting the modules down may still use every other part.
inline const base::ProcessState::Registration MODULE_REGISTRY_RESET{
    base::ResetRank::Owners, 0, "framework::ModuleRegistry", [] { ModuleRegistry::Reset(); }};

}  // namespace framework
