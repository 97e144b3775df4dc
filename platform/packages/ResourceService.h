#pragma once
// The resource module of the framework over the asset package manager: package initialisation
// in the build's play mode, the resource server's addresses, the remote version request, the
// manifest update, the due files and the downloader, cache clearing, asset queries and loads.
//
// Threads and timing. Every public member is main-thread only. Disk work (reading and hashing
// bundles, parsing manifests, checking the cache) runs on worker threads and the package
// manager's own requests on network threads; their results reach the system in Update(), once
// per frame. A worker job reads only copies it was given (or immutable manifests and the
// thread-safe cache), never the main thread's package state. Every operation and every load callback completes inside a later Update(), never
// inside the call that started it, so co_await and frame-stepped routines always resume in a
// later frame.
//
// Play modes (LaunchSettings PlayMode): EditorSimulate 0 reads assets from the folder
// EditorAssetRoot (no manifest download, version "Simulate", no tags); Offline 1 uses the built-in
// package at <data>/StreamingAssets/package/<Package>/; Host 2 adds the on-disk cache under
// <persistent>/cache/<Package>/ and the resource server; Web 3 adds the resource server without a
// disk cache (bundles not built in are fetched into memory); Custom 4 (and any other value) is
// not supported: its initialisation succeeds and every other operation fails.
//
// Resource server: a file of a package version is at "<address>/<file name>" (for example
// "https://host/res/PackageManifest_DefaultPackage.version"). Each request goes to the primary
// address first and to the fallback address when the primary fails. Manifests fetched from the
// server (and manifests kept in the cache) are used only when their SHA-256 matches the ".hash"
// file and their ".sig" verifies against the PublisherKey setting; otherwise the operation fails
// and the active manifest stays as it was.
//
// Assets are engine::TextBlob objects (name = the manifest's asset name, bytes = the asset's
// bytes). Bytes are read only from the built-in package, a verified cache file, a bundle fetched
// and verified in memory, or (EditorSimulate) the source folder, and are checked against the
// asset's SHA-256 in the manifest before they are handed out. Loaded assets stay with the service
// (one shared object per location) until every load of them was handed back with UnloadAsset.

#include "platform/base/IModule.h"
#include "platform/engine/TextBlob.h"
#include "platform/packages/AssetInfo.h"
#include "platform/packages/AssetLoadOperation.h"
#include "platform/packages/ClearCacheMode.h"
#include "platform/packages/ClearCacheOperation.h"
#include "platform/packages/DueFile.h"
#include "platform/packages/InitializationOperation.h"
#include "platform/packages/LoadAssetCallbacks.h"
#include "platform/packages/PatchDownloader.h"
#include "platform/packages/RequestPackageVersionOperation.h"
#include "platform/packages/ResourcePlayMode.h"
#include "platform/packages/UpdatePackageManifestOperation.h"

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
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

class BackgroundWorker;
class PackageCache;
class PackageManifest;

class ResourceService : public base::IModule {
public:
    // Largest manifest, version or hash body accepted from a server.
    static constexpr size_t MAX_MANIFEST_BYTES = 64u << 20;
    static constexpr const char* SIMULATE_VERSION = "Simulate";

    ResourceService();
    ~ResourceService() override;

    base::UpdatePhase Phase() const override { return base::UpdatePhase::Services; }
    void Update(float elapseSeconds, float realElapseSeconds) override;
    void Shutdown() override;

    std::string DefaultPackageName() const;  // LaunchSettings PackageName
    virtual int PlayMode() const;            // LaunchSettings PlayMode
    bool UpdatableWhilePlaying() const;      // LaunchSettings UpdatableWhilePlaying

    // Resource server addresses (the version check sets them). A fallback of "" means none.
    void SetRemoteServices(std::string primary, std::string fallback);
    const std::string& HostServerUrl() const { return _hostServerUrl; }
    const std::string& FallbackHostServerUrl() const { return _fallbackHostServerUrl; }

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

    // The assets of the bundles carrying `tag`, in manifest order.
    virtual std::vector<AssetInfo> GetAssetInfos(const std::string& tag, const std::string& packageName = "") const;
    // SHA-256 of the asset's bytes as the active manifest lists it; "" when unknown (and in the
    // EditorSimulate mode, where there is no manifest).
    std::string GetAssetSha256(const std::string& location, const std::string& packageName = "") const;

    // Loads the asset at `location`. Exactly one callback runs, in a later Update(). Higher
    // priorities are read first. Returns the load's id (> 0).
    virtual int LoadAssetAsync(const std::string& location, LoadAssetCallbacks callbacks, int priority = 0,
                       std::any userData = {}, const std::string& packageName = "");
    // Awaitable form: the operation's Asset() is the asset, or null when it cannot be loaded.
    virtual std::shared_ptr<AssetLoadOperation> LoadTextBlobAsync(const std::string& location,
                                                          const std::string& packageName = "");
    // Callback form: `done` runs once, in a later Update(), with the asset or null.
    virtual int LoadTextBlobAsync(const std::string& location, std::function<void(std::shared_ptr<engine::TextBlob>)> done,
                          const std::string& packageName = "");
    // Hands back one load of the asset. Unknown assets are ignored.
    virtual void UnloadAsset(const std::shared_ptr<engine::TextBlob>& asset);
    // SHA-256 the manifest lists for a loaded asset's bytes ("" for an unknown asset), so that a
    // code asset's bytes can be checked again right before they are loaded.
    virtual std::string ExpectedSha256(const std::shared_ptr<engine::TextBlob>& asset) const;
    size_t LoadedAssetCount() const { return _loaded.size(); }

private:
    struct PackageState;
    struct LoadRequest;
    struct InitResult;
    struct LoadedAsset {
        std::shared_ptr<engine::TextBlob> asset;
        std::string sha256;
        int refCount = 0;
    };

    std::string ResolveName(const std::string& packageName) const;
    std::shared_ptr<PackageState> ReadyState(const std::string& packageName, std::string& error) const;
    // Runs `fn` on the main thread, in the next Update().
    void Later(std::function<void()> fn);
    // GET of a package file from the resource server, primary then fallback. `fileName` is the
    // plain name (percent-encoded here), `query` an already encoded query or "". Records each
    // request sent in the transcript; an address that is not https:// is refused unsent, as a
    // failed attempt that names it. `done` runs in a later Update().
    struct FetchOutcome {
        bool Ok = false;
        std::string Error;
        std::string Body;
        std::string Sha256;
    };
    void FetchRemote(const std::string& fileName, int timeoutSeconds, size_t maxBytes,
                     std::function<void(FetchOutcome)> done, const std::string& query = "");
    void FetchAttempt(std::vector<std::string> urls, size_t index, int timeoutSeconds, size_t maxBytes,
                      std::string errors, std::function<void(FetchOutcome)> done);
    void FinishInit(const std::shared_ptr<PackageState>& state, uint64_t generation, const InitResult& result);
    void FetchManifestFiles(std::shared_ptr<PackageState> state, std::shared_ptr<UpdatePackageManifestOperation> op,
                            int timeoutSeconds);
    void StartLoad(std::shared_ptr<LoadRequest> request);
    void FinishLoad(const std::shared_ptr<LoadRequest>& request, bool ok, LoadAssetStatus status, std::string error,
                    std::shared_ptr<engine::TextBlob> asset, std::string sha256);
    std::string LoadedKey(const std::string& package, const std::string& location) const;
    void MarkComplete(const std::shared_ptr<PackageState>& state, const std::shared_ptr<const PackageManifest>& manifest);

    std::shared_ptr<base::MainThreadQueue> _queue;
    // Disk jobs and the service's own requests share these threads.
    static constexpr int POOL_THREADS = 4;
    std::shared_ptr<net::WorkerPool> _pool;
    std::unique_ptr<BackgroundWorker> _worker;
    std::unique_ptr<net::FileFetcher> _fetcher;
    std::map<std::string, std::shared_ptr<PackageState>> _packages;
    std::map<std::string, LoadedAsset> _loaded;  // by package + location
    std::shared_ptr<PatchDownloader> _currentDownloader;
    // The package and manifest the current downloader was made for, until its success was seen.
    std::shared_ptr<PackageState> _downloaderState;
    std::shared_ptr<const PackageManifest> _downloaderManifest;
    std::string _hostServerUrl;
    std::string _fallbackHostServerUrl;
    std::string _packageVersion;
    int _nextLoadId = 1;
    bool _shutDown = false;
};

}  // namespace packages
