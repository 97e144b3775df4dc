#pragma once
// Process-wide registry holding one module per module interface. A module is created on its
// first request (through an installed factory, or its default constructor) and the same
// instance is returned afterwards. Tests install their own instances before first use and
// reset the registry between cases with Reset(). Main thread only.

#include "platform/base/IModule.h"
#include "platform/base/MainThread.h"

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
        base::AssertMainThread();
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
        S().factories[std::type_index(typeid(T))] = [factory] {
            return std::static_pointer_cast<base::IModule>(factory());
        };
    }

    // Ticks every module by update phase, modules of one phase in creation order. Main thread only.
    static void UpdateAll(float elapseSeconds, float realElapseSeconds);

    // Shuts every module down (reverse creation order) and forgets modules and factories. The
    // app calls it at exit; it is also the registry's test reset.
    static void Reset();

private:
    struct State {
        std::unordered_map<std::type_index, std::shared_ptr<base::IModule>> modules;
        std::unordered_map<std::type_index, std::function<std::shared_ptr<base::IModule>()>> factories;
        std::vector<std::shared_ptr<base::IModule>> creationOrder;
    };
    // In ModuleRegistry.cpp, with the registration of Reset.
    static State& S();
    static void Add(std::type_index key, std::shared_ptr<base::IModule> module);
};

}  // namespace framework
