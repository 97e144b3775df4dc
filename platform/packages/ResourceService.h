#pragma once
// The resource module of the framework: a facade over the asset package manager's parts.
// LocalPackageReader initialises a package from local files, ManifestUpdater brings it to the
// resource server's version (through ResourceServerClient, primary then fallback, checked by
// ManifestVerifier), VersionKeeper records complete versions and clears the cache, the
// PatchDownloader fetches the due files into the PackageCache, and an IAssetLoader (AssetLoader)
// loads assets and counts their loads. The module is built with a ResourceSettings record.
//
// Threads and timing. Every public member is main-thread only. Disk work and the module's own
// requests run on one pool of worker threads; their results reach the system in Update(), once
// per frame. Every operation and every load callback completes inside a later Update(), never
// inside the call that started it, so co_await and frame-stepped routines always resume in a
// later frame.
//
// Play modes (ResourcePlayMode): EditorSimulate 0 reads assets from the folder EditorAssetRoot
// (no manifest download, version "Simulate", no tags); Offline 1 uses the built-in package at
// <data>/StreamingAssets/package/<Package>/; Host 2 adds the on-disk cache under
// <persistent>/cache/<Package>/ and the resource server; Web 3 adds the resource server without a
// disk cache (bundles not built in are fetched into memory); Custom 4 (and any other value) is
// not supported: its initialisation succeeds and every other operation fails.
//
// Manifests fetched from the server (and manifests kept in the cache) are used only when their
// SHA-256 matches the ".hash" file and their ".sig" verifies against the PublisherKey setting;
// otherwise the operation fails and the active manifest stays as it was.

#include "platform/base/IModule.h"
#include "platform/engine/TextBlob.h"
#include "platform/packages/AssetInfo.h"
#include "platform/packages/AssetLoadOperation.h"
#include "platform/packages/ClearCacheMode.h"
#include "platform/packages/ClearCacheOperation.h"
#include "platform/packages/DueFile.h"
#include "platform/packages/IAssetLoader.h"
#include "platform/packages/InitializationOperation.h"
#include "platform/packages/LoadAssetCallbacks.h"
#include "platform/packages/LocalPackageReader.h"
#include "platform/packages/PatchDownloader.h"
#include "platform/packages/RequestPackageVersionOperation.h"
#include "platform/packages/ResourcePlayMode.h"
#include "platform/packages/ResourceSettings.h"
#include "platform/packages/UpdatePackageManifestOperation.h"

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace base {
class MainThreadQueue;
}  // namespace base
namespace net {
class FileFetcher;
class WorkerPool;
}  // namespace net

namespace packages {

class AssetLoader;
class BackgroundWorker;
class ManifestUpdater;
class PackageCache;
class PackageTable;
class ResourceServerClient;
class VersionKeeper;
struct PackageState;

class ResourceService : public base::IModule {
public:
    static constexpr const char* SIMULATE_VERSION = LocalPackageReader::SIMULATE_VERSION;

    // The module as the registry makes it: the build's settings (ResourceSettings::FromLaunchSettings).
    ResourceService();
    // `assets` answers every asset query and load; by default the service's own AssetLoader.
    explicit ResourceService(ResourceSettings settings, std::shared_ptr<IAssetLoader> assets = nullptr);
    ~ResourceService() override;

    base::UpdatePhase Phase() const override { return base::UpdatePhase::Services; }
    void Update(float elapseSeconds, float realElapseSeconds) override;
    void Shutdown() override;

    const ResourceSettings& Settings() const { return _settings; }
    std::string DefaultPackageName() const { return _settings.PackageName; }
    int PlayMode() const { return static_cast<int>(_settings.PlayMode); }  // the build setting's value
    bool UpdatableWhilePlaying() const { return _settings.UpdatableWhilePlaying; }

    // Resource server addresses (the version check sets them). A fallback of "" means none.
    void SetRemoteServices(std::string primary, std::string fallback);
    const std::string& HostServerUrl() const;
    const std::string& FallbackHostServerUrl() const;

    // Initialises a package from local files only. Asking again while it runs gives the same
    // operation; after a success, an operation that succeeds in the next update; after a failure,
    // a fresh initialisation. Never throws: a missing built-in version file fails the operation
    // with an error that co_await raises (PackageInitError), text "… PackageManifest_<Package>
    // .version Error : HTTP/1.1 404 Not Found".
    std::shared_ptr<InitializationOperation> InitPackage(const std::string& packageName);
    bool IsPackageReady(const std::string& packageName = "") const;

    // The package version the system works with (set by the launch sequence).
    const std::string& PackageVersion() const { return _packageVersion; }
    void SetPackageVersion(std::string version) { _packageVersion = std::move(version); }
    // The version of the package's active manifest; "" when there is none.
    std::string GetPackageVersion(const std::string& packageName = "") const;

    std::shared_ptr<RequestPackageVersionOperation> RequestPackageVersionAsync(bool appendTimeTicks = false,
                                                                               int timeoutSeconds = 60,
                                                                               const std::string& packageName = "");
    std::shared_ptr<UpdatePackageManifestOperation> UpdatePackageManifestAsync(const std::string& version,
                                                                               int timeoutSeconds = 60,
                                                                               const std::string& packageName = "");
    std::shared_ptr<ClearCacheOperation> ClearCacheFilesAsync(ClearCacheMode mode, const std::string& packageName = "");

    // Versions (Host mode). A version fetched and verified is active and pending until its
    // download step is over (CreateResourceDownloader finds nothing due, or that downloader
    // succeeds); then it is the complete version, recorded in the cache, and the cached copies
    // that neither it nor a pending version lists are removed. Until then the files of the
    // previous complete version stay. This makes the newest complete version (the built-in one
    // when none is recorded) active, for a start that goes on without the resource server.
    void UseNewestCompleteVersion(const std::string& packageName = "");

    // Files of the active manifest that carry one of `tags` or no tag at all and lie neither
    // verified in the cache nor in the built-in package (Host mode; empty in the other modes).
    std::vector<DueFile> GetDueFiles(const std::vector<std::string>& tags, const std::string& packageName = "") const;
    // A downloader for those files, kept as the current downloader. Downloads nothing yet.
    std::shared_ptr<PatchDownloader> CreateResourceDownloader(const std::vector<std::string>& tags,
                                                              const std::string& packageName = "");
    std::shared_ptr<PatchDownloader> CurrentDownloader() const { return _currentDownloader; }
    // The package's cache (Host mode, once initialised), else null.
    std::shared_ptr<PackageCache> Cache(const std::string& packageName = "") const;

    // SHA-256 of the asset's bytes as the active manifest lists it; "" when unknown (and in the
    // EditorSimulate mode, where there is no manifest).
    std::string GetAssetSha256(const std::string& location, const std::string& packageName = "") const;

    // Assets: see IAssetLoader.
    std::vector<AssetInfo> GetAssetInfos(const std::string& tag, const std::string& packageName = "") const {
        return _assets->GetAssetInfos(tag, packageName);
    }
    int LoadAssetAsync(const std::string& location, LoadAssetCallbacks callbacks, int priority = 0,
                       std::any userData = {}, const std::string& packageName = "") {
        return _assets->LoadAssetAsync(location, std::move(callbacks), priority, std::move(userData), packageName);
    }
    std::shared_ptr<AssetLoadOperation> LoadTextBlobAsync(const std::string& location,
                                                          const std::string& packageName = "") {
        return _assets->LoadTextBlobAsync(location, packageName);
    }
    int LoadTextBlobAsync(const std::string& location, std::function<void(std::shared_ptr<engine::TextBlob>)> done,
                          const std::string& packageName = "") {
        return _assets->LoadTextBlobAsync(location, std::move(done), packageName);
    }
    void UnloadAsset(const std::shared_ptr<engine::TextBlob>& asset) { _assets->UnloadAsset(asset); }
    std::string ExpectedSha256(const std::shared_ptr<engine::TextBlob>& asset) const {
        return _assets->ExpectedSha256(asset);
    }
    // Assets held by the service's own loader (0 with another loader).
    size_t LoadedAssetCount() const;

private:
    void Later(std::function<void()> fn);
    void FinishInit(const std::shared_ptr<PackageState>& state, const LocalPackageReader::Package& package);
    std::shared_ptr<PackageState> ReadyState(const std::string& packageName, std::string& error) const;
    // The files GetDueFiles lists, as places in the active manifest.
    DueList DueBundles(const std::vector<std::string>& tags, const std::string& packageName) const;

    ResourceSettings _settings;
    std::shared_ptr<base::MainThreadQueue> _queue;
    // Disk jobs and the service's own requests share these threads.
    static constexpr int POOL_THREADS = 4;
    std::shared_ptr<net::WorkerPool> _pool;
    std::unique_ptr<BackgroundWorker> _worker;
    std::unique_ptr<ResourceServerClient> _server;
    std::unique_ptr<PackageTable> _packages;
    std::unique_ptr<ManifestUpdater> _updater;
    std::unique_ptr<VersionKeeper> _versions;
    std::shared_ptr<AssetLoader> _ownAssets;
    std::shared_ptr<IAssetLoader> _assets;
    std::shared_ptr<PatchDownloader> _currentDownloader;
    // The package and manifest the current downloader was made for, until its success was seen.
    std::shared_ptr<PackageState> _downloaderState;
    std::shared_ptr<const PackageManifest> _downloaderManifest;
    std::string _packageVersion;
    bool _shutDown = false;
};

}  // namespace packages
