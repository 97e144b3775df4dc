#pragma once
// Loads assets of the packages and counts their loads: one shared asset per location, kept
// until every load of it was handed back. Bytes come only from the built-in package, a verified
// cache file, a bundle fetched and verified in memory (Web, or a Host bundle not cached yet,
// which is then kept in the cache) or, in the EditorSimulate mode, the source folder, and are
// checked against the asset's SHA-256 in the manifest before they are handed out.
//
// Main thread: every public call, and the load's completion in a later drain of the queue. The
// reading and hashing run as worker jobs on copies; a remote bundle is fetched on the pool.

#include "platform/base/MainThreadQueue.h"
#include "platform/packages/BackgroundWorker.h"
#include "platform/packages/IAssetLoader.h"
#include "platform/packages/LoadAssetStatus.h"
#include "platform/packages/PackageTable.h"
#include "platform/packages/ResourceServerClient.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace packages {

class AssetLoader : public IAssetLoader {
public:
    AssetLoader(std::shared_ptr<base::MainThreadQueue> queue, BackgroundWorker& worker, ResourceServerClient& server,
                const PackageTable& packages);

    std::vector<AssetInfo> GetAssetInfos(const std::string& tag, const std::string& packageName) const override;
    int LoadAssetAsync(const std::string& location, LoadAssetCallbacks callbacks, int priority, std::any userData,
                       const std::string& packageName) override;
    std::shared_ptr<AssetLoadOperation> LoadTextBlobAsync(const std::string& location,
                                                          const std::string& packageName) override;
    int LoadTextBlobAsync(const std::string& location, std::function<void(std::shared_ptr<engine::TextBlob>)> done,
                          const std::string& packageName) override;
    void UnloadAsset(const std::shared_ptr<engine::TextBlob>& asset) override;
    std::string ExpectedSha256(const std::shared_ptr<engine::TextBlob>& asset) const override;
    size_t LoadedAssetCount() const { return _loaded.size(); }

    // What a worker job of a load hands back.
    struct Outcome;

private:
    struct Request;
    struct Loaded {
        std::shared_ptr<engine::TextBlob> asset;
        std::string sha256;
        int refCount = 0;
    };
    void Later(std::function<void()> fn) { _queue->Post(std::move(fn)); }
    void Start(std::shared_ptr<Request> request);
    void FetchBundle(std::shared_ptr<Request> request, std::shared_ptr<PackageState> state);
    void KeepAndDeliver(std::shared_ptr<Request> request, std::shared_ptr<PackageState> state,
                        ResourceServerClient::Outcome fetched);
    void Finish(const std::shared_ptr<Request>& request, base::Result<Outcome> outcome);
    static std::string KeyOf(const std::string& package, const std::string& location) {
        return package + '\n' + location;
    }

    std::shared_ptr<base::MainThreadQueue> _queue;
    BackgroundWorker& _worker;
    ResourceServerClient& _server;
    const PackageTable& _packages;
    std::map<std::string, Loaded> _loaded;  // by package + location
    int _nextLoadId = 1;
};

}  // namespace packages
