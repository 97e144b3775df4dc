#pragma once
// The asset side of the resource module, as the launch procedures use it: the assets listed
// under a tag, loads and the hand-back of loaded assets. ResourceService answers through one
// (its AssetLoader, or a test's stand-in). Main thread only; every load completes in a later
// frame update, never inside the call that started it.

#include "platform/engine/TextBlob.h"
#include "platform/packages/AssetInfo.h"
#include "platform/packages/AssetLoadOperation.h"
#include "platform/packages/LoadAssetCallbacks.h"

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace packages {

class IAssetLoader {
public:
    virtual ~IAssetLoader() = default;

    // The assets of the bundles carrying `tag`, in manifest order.
    virtual std::vector<AssetInfo> GetAssetInfos(const std::string& tag, const std::string& packageName) const = 0;
    // Loads the asset at `location`. Exactly one callback runs, in a later update. Higher
    // priorities are read first. Returns the load's id (> 0).
    virtual int LoadAssetAsync(const std::string& location, LoadAssetCallbacks callbacks, int priority,
                               std::any userData, const std::string& packageName) = 0;
    // Awaitable form: the operation's Asset() is the asset, or null when it cannot be loaded.
    virtual std::shared_ptr<AssetLoadOperation> LoadTextBlobAsync(const std::string& location,
                                                                  const std::string& packageName) = 0;
    // Callback form: `done` runs once, in a later update, with the asset or null.
    virtual int LoadTextBlobAsync(const std::string& location,
                                  std::function<void(std::shared_ptr<engine::TextBlob>)> done,
                                  const std::string& packageName) = 0;
    // Hands back one load of the asset. Unknown assets are ignored.
    virtual void UnloadAsset(const std::shared_ptr<engine::TextBlob>& asset) = 0;
    // SHA-256 the manifest lists for a loaded asset's bytes ("" for an unknown asset).
    virtual std::string ExpectedSha256(const std::shared_ptr<engine::TextBlob>& asset) const = 0;
};

}  // namespace packages
