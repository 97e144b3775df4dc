#pragma once
// The packages the resource module knows, by name, with the default package for the name "".
// Main thread only.

#include "platform/packages/PackageState.h"

#include <map>
#include <memory>
#include <string>

namespace packages {

class PackageTable {
public:
    explicit PackageTable(std::string defaultName) : _defaultName(std::move(defaultName)) {}

    const std::string& DefaultName() const { return _defaultName; }
    std::string Resolve(const std::string& name) const { return name.empty() ? _defaultName : name; }
    // The slot of a package ("" for the default one), empty until it is first initialised.
    std::shared_ptr<PackageState>& Slot(const std::string& name) { return _packages[Resolve(name)]; }
    std::shared_ptr<PackageState> Find(const std::string& name) const {
        auto it = _packages.find(Resolve(name));
        return it == _packages.end() ? nullptr : it->second;
    }
    // Whether `state` is still the one its name stands for (not replaced by a new initialisation).
    bool IsCurrent(const std::shared_ptr<PackageState>& state) const { return Find(state->name) == state; }
    // The package, when it is initialised in a supported play mode; else null and `error` says why.
    std::shared_ptr<PackageState> Ready(const std::string& name, std::string& error) const {
        auto state = Find(name);
        if (!state || state->phase != PackageState::Phase::Ready) {
            error = "package " + Resolve(name) + " is not initialised";
            return nullptr;
        }
        if (!IsSupported(state->mode)) {
            error = "play mode " + std::to_string(static_cast<int>(state->mode)) + " is not supported";
            return nullptr;
        }
        return state;
    }

private:
    std::string _defaultName;
    std::map<std::string, std::shared_ptr<PackageState>> _packages;
};

}  // namespace packages
