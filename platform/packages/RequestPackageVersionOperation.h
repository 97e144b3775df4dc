#pragma once
// A request for a package's current version; on success PackageVersion() holds it.

#include "platform/tasks/AsyncOperation.h"

#include <string>

namespace packages {

class RequestPackageVersionOperation : public tasks::AsyncOperation {
public:
    const std::string& PackageVersion() const { return _version; }

    // Owner side, main thread.
    void SucceedWith(std::string version) {
        _version = std::move(version);
        Succeed();
    }

private:
    std::string _version;
};

}  // namespace packages
