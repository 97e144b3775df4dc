#pragma once
// The asset side of the resource service, driven by the test: it records every load and
// completes a load only when the test says so, in any order. The fixture builds the real service
// over it, in the play mode `Mode` names; everything else is the real service's.

#include "platform/base/Sha256.h"
#include "platform/packages/IAssetLoader.h"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace codeentry_test {

class FakeAssetLoader : public packages::IAssetLoader {
public:
    struct Asset {
        std::shared_ptr<engine::TextBlob> Blob;
        std::string Sha256;  // as a verified manifest would list it
    };
    // A load by callbacks (preload) or by completion function (metadata).
    struct CallbackLoad {
        std::string Location;
        int Priority = 0;
        bool HasUserData = false;
        std::string Package;
        packages::LoadAssetCallbacks Callbacks;
        std::function<void(std::shared_ptr<engine::TextBlob>)> Done;
        bool Completed = false;
    };
    struct AwaitedLoad {
        std::string Location;
        std::shared_ptr<packages::AssetLoadOperation> Operation;
    };

    int Mode = 1;                            // the service's play mode
    std::vector<packages::AssetInfo> Infos;  // answered for any tag
    std::vector<std::string> InfoTagsAsked;
    // Preload loads complete inside the load call.
    bool CompleteInsideCall = false;

    std::vector<CallbackLoad> CallbackLoads;
    std::vector<AwaitedLoad> AwaitedLoads;
    std::vector<std::string> Unloaded;  // names of the assets handed back

    // Adds an asset whose listed hash is that of its bytes.
    void AddAsset(const std::string& location, const std::string& name, std::vector<uint8_t> bytes) {
        auto sha = base::Sha256::Hex(bytes);
        AddAsset(location, name, std::move(bytes), sha);
    }
    void AddAsset(const std::string& location, const std::string& name, std::vector<uint8_t> bytes,
                  std::string sha256) {
        _assets[location] = {std::make_shared<engine::TextBlob>(name, std::move(bytes)), std::move(sha256)};
    }

    std::vector<packages::AssetInfo> GetAssetInfos(const std::string& tag,
                                                   const std::string& packageName) const override {
        const_cast<FakeAssetLoader*>(this)->InfoTagsAsked.push_back(tag + "|" + packageName);
        return Infos;
    }
    int LoadAssetAsync(const std::string& location, packages::LoadAssetCallbacks callbacks, int priority,
                       std::any userData, const std::string& packageName) override {
        CallbackLoads.push_back(
            {location, priority, userData.has_value(), packageName, std::move(callbacks), {}, false});
        if (CompleteInsideCall) Complete(CallbackLoads.size() - 1);
        return static_cast<int>(CallbackLoads.size());
    }
    std::shared_ptr<packages::AssetLoadOperation> LoadTextBlobAsync(const std::string& location,
                                                                    const std::string&) override {
        auto op = std::make_shared<packages::AssetLoadOperation>(location);
        op->MarkProcessing();
        AwaitedLoads.push_back({location, op});
        return op;
    }
    int LoadTextBlobAsync(const std::string& location, std::function<void(std::shared_ptr<engine::TextBlob>)> done,
                          const std::string& packageName) override {
        CallbackLoad load;
        load.Location = location;
        load.Package = packageName;
        load.Done = std::move(done);
        CallbackLoads.push_back(std::move(load));
        return static_cast<int>(CallbackLoads.size());
    }
    void UnloadAsset(const std::shared_ptr<engine::TextBlob>& asset) override {
        if (asset) Unloaded.push_back(asset->Name());
    }
    std::string ExpectedSha256(const std::shared_ptr<engine::TextBlob>& asset) const override {
        for (auto& [location, a] : _assets)
            if (a.Blob == asset) return a.Sha256;
        return "";
    }

    // Completes callback load `index` with its asset, or as failed when none was added.
    void Complete(size_t index) {
        auto& load = CallbackLoads.at(index);
        if (load.Completed) throw std::logic_error("load completed twice: " + load.Location);
        load.Completed = true;
        auto it = _assets.find(load.Location);
        std::shared_ptr<engine::TextBlob> blob = it == _assets.end() ? nullptr : it->second.Blob;
        if (load.Done) {
            load.Done(blob);
        } else if (blob) {
            load.Callbacks.LoadAssetSuccessCallback(load.Location, blob, 0.25f, std::any{});
        } else {
            load.Callbacks.LoadAssetFailureCallback(load.Location, packages::LoadAssetStatus::NotExist,
                                                    "no asset at " + load.Location, std::any{});
        }
    }
    // Completes the awaited load `index` (its coroutine resumes in a later frame).
    void CompleteAwaited(size_t index) {
        auto& load = AwaitedLoads.at(index);
        if (load.Operation->IsDone()) throw std::logic_error("load completed twice: " + load.Location);
        auto it = _assets.find(load.Location);
        if (it == _assets.end()) load.Operation->Fail("no asset at " + load.Location);
        else load.Operation->SucceedWith(it->second.Blob, it->second.Sha256);
    }

private:
    std::map<std::string, Asset> _assets;
};

}  // namespace codeentry_test
