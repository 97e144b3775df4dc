#pragma once
// An awaitable TextBlob load. Succeeded: Asset() is the asset. Failed: Asset() is null and the
// error text says why.

#include "platform/engine/TextBlob.h"
#include "platform/tasks/AsyncOperation.h"

#include <memory>
#include <string>

namespace packages {

class AssetLoadOperation : public tasks::AsyncOperation {
public:
    explicit AssetLoadOperation(std::string location) : _location(std::move(location)) {}
    const std::string& Location() const { return _location; }
    const std::shared_ptr<engine::TextBlob>& Asset() const { return _asset; }
    // SHA-256 of the asset's bytes as the manifest lists it ("" before the load has succeeded).
    const std::string& ExpectedSha256() const { return _sha256; }

    // Owner side, main thread.
    void SucceedWith(std::shared_ptr<engine::TextBlob> asset, std::string sha256) {
        _asset = std::move(asset);
        _sha256 = std::move(sha256);
        Succeed();
    }

private:
    std::string _location;
    std::shared_ptr<engine::TextBlob> _asset;
    std::string _sha256;
};

}  // namespace packages
