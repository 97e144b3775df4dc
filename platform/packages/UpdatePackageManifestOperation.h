#pragma once
// A manifest update to a given version. On success the version's manifest is the active one; on
// failure the active manifest is the one before the update.

#include "platform/tasks/AsyncOperation.h"

#include <string>

namespace packages {

class UpdatePackageManifestOperation : public tasks::AsyncOperation {
public:
    explicit UpdatePackageManifestOperation(std::string version) : _version(std::move(version)) {}
    const std::string& PackageVersion() const { return _version; }

private:
    std::string _version;
};

}  // namespace packages
