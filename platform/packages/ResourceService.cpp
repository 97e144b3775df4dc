/*
 * Ties the package manager's parts together on the main thread: public calls look up a package's
 * shared state, start work on the worker pool, and see the results when Update drains the queue.
 * InitPackage puts a state into the package table and FinishInit fills it; the version, manifest,
 * download and cache calls then need that state to be ready. A manifest update is followed by
 * CreateResourceDownloader, whose downloader Update ticks until it succeeds and the version is
 * recorded as complete. A call that cannot go ahead still returns its operation, failed through
 * the queue, except CreateResourceDownloader, which throws. Shutdown ends the delivery of results.
 */
#include "platform/packages/ResourceService.h"

#include "platform/base/MainThreadQueue.h"
#include "platform/base/SafeName.h"
#include "platform/framework/AppLog.h"
#include "platform/net/FileFetcher.h"
#include "platform/net/WorkerPool.h"
#include "platform/packages/AssetLoader.h"
#include "platform/packages/BackgroundWorker.h"
#include "platform/packages/ManifestUpdater.h"
#include "platform/packages/PackageCache.h"
#include "platform/packages/PackageManifest.h"
#include "platform/packages/PackageState.h"
#include "platform/packages/PackageTable.h"
#include "platform/packages/ResourceServerClient.h"
#include "platform/packages/VersionKeeper.h"

#include <stdexcept>

namespace packages {

namespace {

// Completion handlers are system code; one that raises is reported and the rest still run.
void ReportRaised(std::exception_ptr raised) {
    // Rethrowing is the way to reach the type and text held in an exception_ptr; the catch-all
    // covers thrown values that do not derive from std::exception.
    try {
        std::rethrow_exception(raised);
    } catch (const std::exception& e) {
        framework::AppLog::Error("ResourceService: a completion handler raised: {0}", std::string(e.what()));
    } catch (...) {
        framework::AppLog::Error("ResourceService: a completion handler raised an unknown error");
    }
}

}  // namespace

ResourceService::ResourceService() : ResourceService(ResourceSettings::FromLaunchSettings()) {}

// Members are built in the order the header declares them, and the later ones take references to
// the worker, server and package table, so reordering the declarations would hand out parts not
// yet made. The initialisers read _settings and not the parameter, which has been moved from by
// then. Disk jobs and requests share one pool, so a long disk job also takes a thread from the
// transfers.
ResourceService::ResourceService(ResourceSettings settings, std::shared_ptr<IAssetLoader> assets)
    : _settings(std::move(settings)),
      _queue(std::make_shared<base::MainThreadQueue>(ReportRaised)),
      _pool(std::make_shared<net::WorkerPool>(POOL_THREADS)),
      _worker(std::make_unique<BackgroundWorker>(_queue, _pool)),
      _server(
          std::make_unique<ResourceServerClient>(_queue, std::make_shared<net::FileFetcher>(_pool), _settings.CaFile)),
      _packages(std::make_unique<PackageTable>(_settings.PackageName)),
      _updater(std::make_unique<ManifestUpdater>(_queue, *_worker, *_server, _settings.PublisherKey,
                                                 [this](const auto& state) { return _packages->IsCurrent(state); })),
      _versions(std::make_unique<VersionKeeper>(*_worker)) {
    if (assets) {
        _assets = std::move(assets);
    } else {
        _ownAssets = std::make_shared<AssetLoader>(_queue, *_worker, *_server, *_packages);
        _assets = _ownAssets;
    }
}

ResourceService::~ResourceService() { Shutdown(); }

// Runs once, whether called by the owner or by the destructor. The server client is stopped before
// the pool, so an attempt that fails from here on does not move to the fallback address.
// Afterwards Update returns at once, so results still in the queue are no longer delivered by it.
void ResourceService::Shutdown() {
    if (_shutDown) return;
    _shutDown = true;
    if (_currentDownloader) _currentDownloader->Abort();
    _server->Stop();
    _pool->Stop();
}

void ResourceService::Update(float, float) {
    if (_shutDown) return;
    // Drained before the downloader is ticked, so a downloader created by a completion handler in
    // this drain gets its first tick in the same frame.
    _queue->Drain();
    if (_currentDownloader) {
        _currentDownloader->Update();
        if (_downloaderState && _currentDownloader->Status() == tasks::OperationStatus::Succeeded) {
            // Moving the state out leaves the field null, so later frames, in which the downloader
            // still reports success, do not record the version again. The manifest passed on is
            // the one the downloader was made for, as the active one may have changed meanwhile.
            auto state = std::move(_downloaderState);
            _versions->MarkComplete(*state, _downloaderManifest);
        }
    }
}

void ResourceService::Later(std::function<void()> fn) { _queue->Post(std::move(fn)); }

void ResourceService::SetRemoteServices(std::string primary, std::string fallback) {
    _server->SetAddresses(std::move(primary), std::move(fallback));
}
const std::string& ResourceService::HostServerUrl() const { return _server->Primary(); }
const std::string& ResourceService::FallbackHostServerUrl() const { return _server->Fallback(); }

std::shared_ptr<PackageState> ResourceService::ReadyState(const std::string& packageName, std::string& error) const {
    return _packages->Ready(packageName, error);
}

bool ResourceService::IsPackageReady(const std::string& packageName) const {
    auto state = _packages->Find(packageName);
    return state && state->phase == PackageState::Phase::Ready;
}

std::shared_ptr<InitializationOperation> ResourceService::InitPackage(const std::string& packageName) {
    std::string name = _packages->Resolve(packageName);
    auto& slot = _packages->Slot(name);
    if (slot && slot->phase == PackageState::Phase::Initialising) return slot->initOp;
    auto op = std::make_shared<InitializationOperation>(name);
    op->MarkProcessing();
    if (slot && slot->phase == PackageState::Phase::Ready) {
        Later([op] { op->Succeed(); });
        return op;
    }
    auto state = std::make_shared<PackageState>();
    state->name = name;
    state->mode = _settings.PlayMode;
    state->initOp = op;
    state->builtinDir = _settings.BuiltinPackagesDir / name;
    state->editorRoot = _settings.EditorAssetRoot;
    // The slot is a reference into the package table, so this replaces a failed state there. It
    // comes before any result is posted, because FinishInit asks the table whether the state is
    // still current.
    slot = state;

    // The name becomes a folder under both the built-in and the cache root, where something like
    // "../other" would point outside them. It is checked before the reader touches the disk, and a
    // refusal goes through FinishInit like other results.
    if (!base::SafeName::IsSafeFileName(name)) {
        LocalPackageReader::Package refused;
        refused.Error = "package name \"" + name + "\" is not a safe file name";
        Later([this, state, refused] { FinishInit(state, refused); });
        return op;
    }
    LocalPackageReader::Request request{
        state->mode, name, state->builtinDir, state->editorRoot, _settings.CacheRootDir / name, _settings.PublisherKey};
    // Worker thread: local files only, from the copies in `request`.
    auto work = [request]() -> base::Result<LocalPackageReader::Package> { return LocalPackageReader::Read(request); };
    // Main thread.
    auto done = [this, state](base::Result<LocalPackageReader::Package> r) {
        if (!r.IsOk()) {
            LocalPackageReader::Package failed;
            failed.Error = "initialisation of package " + state->name + ": " + r.GetStatus().Text();
            return FinishInit(state, failed);
        }
        // Warnings are logged here on the main thread, also for a package that was read but is not
        // Ok.
        for (auto& w : r->Warnings) framework::AppLog::Warning(w);
        FinishInit(state, r.Value());
    };
    _worker->Run(std::move(work), std::move(done), 1000);
    return op;
}

// Main thread.
void ResourceService::FinishInit(const std::shared_ptr<PackageState>& state, const LocalPackageReader::Package& r) {
    auto op = state->initOp;
    // A result for a state the table no longer holds fails its own operation and leaves the
    // package's current state untouched.
    if (!_packages->IsCurrent(state)) return op->Fail("initialisation of package " + state->name + " was superseded");
    if (!r.Ok) {
        // The phase is set before the operation ends, so code that reacts to the failure by
        // calling InitPackage again gets a fresh attempt, not this finished operation.
        state->phase = PackageState::Phase::Failed;
        return r.Raise ? op->FailWithError(r.Error) : op->Fail(r.Error);
    }
    state->builtin = r.Builtin;
    state->active = r.Active;
    state->complete = r.Complete;
    state->pending = r.Pending;
    state->cache = r.Cache;
    // Ready is set after the manifests and the cache are in place and before the operation
    // succeeds, so whoever is resumed by it can use the package straight away.
    state->phase = PackageState::Phase::Ready;
    op->Succeed();
}

std::string ResourceService::GetPackageVersion(const std::string& packageName) const {
    auto state = _packages->Find(packageName);
    if (!state || state->phase != PackageState::Phase::Ready || !state->active) return "";
    return state->active->Version;
}

std::shared_ptr<PackageCache> ResourceService::Cache(const std::string& packageName) const {
    auto state = _packages->Find(packageName);
    return state ? state->cache : nullptr;
}

std::shared_ptr<RequestPackageVersionOperation> ResourceService::RequestPackageVersionAsync(
    bool appendTimeTicks, int timeoutSeconds, const std::string& packageName) {
    auto op = std::make_shared<RequestPackageVersionOperation>();
    op->MarkProcessing();
    std::string error;
    if (auto state = ReadyState(packageName, error))
        _updater->RequestVersion(state, appendTimeTicks, timeoutSeconds, op);
    else Later([op, error] { op->Fail(error); });
    return op;
}

std::shared_ptr<UpdatePackageManifestOperation> ResourceService::UpdatePackageManifestAsync(
    const std::string& version, int timeoutSeconds, const std::string& packageName) {
    // The wanted version travels inside the operation; the updater is not given it separately.
    auto op = std::make_shared<UpdatePackageManifestOperation>(version);
    op->MarkProcessing();
    std::string error;
    if (auto state = ReadyState(packageName, error)) _updater->UpdateManifest(state, timeoutSeconds, op);
    else Later([op, error] { op->Fail(error); });
    return op;
}

void ResourceService::UseNewestCompleteVersion(const std::string& packageName) {
    std::string error;
    auto state = ReadyState(packageName, error);
    if (!state || !state->cache) return;
    // With version 5 active but not fully downloaded and 4 complete, this goes back to 4; with no
    // complete version it goes back to the built-in manifest. The pending manifest is left as it
    // is.
    state->active = state->complete ? state->complete : state->builtin;
}

DueList ResourceService::DueBundles(const std::vector<std::string>& tags, const std::string& packageName) const {
    DueList due;
    std::string error;
    auto state = ReadyState(packageName, error);
    if (!state || !state->cache || !state->active) return due;
    // The list shares ownership of the manifest, because its entries are places in that manifest's
    // bundle list and must keep their meaning when another manifest becomes active.
    due.Manifest = state->active;
    due.PrimaryBase = _server->Primary();
    due.FallbackBase = _server->Fallback();
    const auto& bundles = state->active->Bundles;
    const PackageManifest* builtin = state->builtin.get();
    due.Bundles.reserve(bundles.size());
    for (size_t i = 0; i < bundles.size(); ++i) {
        const auto& b = bundles[i];
        // A bundle without tags is always wanted. With tags {"base"}, an untagged bundle and one
        // tagged "base" stay, while one tagged only "extra" is skipped.
        if (!b.Tags.empty() && !b.HasAnyTag(tags)) continue;
        if (PackageState::BuiltinHas(builtin, b)) continue;
        due.Bundles.push_back(static_cast<uint32_t>(i));
    }
    state->cache->KeepUncached(bundles, due.Bundles);
    due.Bundles.shrink_to_fit();
    return due;
}

std::vector<DueFile> ResourceService::GetDueFiles(const std::vector<std::string>& tags,
                                                  const std::string& packageName) const {
    DueList list = DueBundles(tags, packageName);
    std::vector<DueFile> due;
    due.reserve(list.Bundles.size());
    for (size_t place = 0; place < list.Bundles.size(); ++place) {
        // Two kinds of index meet here: with list.Bundles holding 0, 2 and 5, place 1 stands for
        // manifest bundle 2, while Url takes the place 1 itself.
        const auto& b = list.Manifest->Bundles[list.Bundles[place]];
        DueFile f;
        f.FileName = b.FileName;
        f.UrlPrimary = list.Url(place, true);
        f.UrlFallback = list.Url(place, false);
        f.SizeBytes = b.SizeBytes;
        f.Sha256 = b.Sha256;
        f.Tags = b.Tags;
        due.push_back(std::move(f));
    }
    return due;
}

std::shared_ptr<PatchDownloader> ResourceService::CreateResourceDownloader(const std::vector<std::string>& tags,
                                                                           const std::string& packageName) {
    PatchDownloaderSettings settings;
    settings.PackageName = _packages->Resolve(packageName);
    settings.MaxParallelDownloads = _settings.MaxParallelDownloads;
    settings.RetryCount = _settings.DownloadRetryCount;
    settings.TimeoutSeconds = 60;
    settings.CaFile = _settings.CaFile;
    // "Nothing due" must not be confused with "cannot be made": a package that is not ready
    // raises, instead of an empty downloader that would let the start record a version.
    std::string error;
    auto state = ReadyState(packageName, error);
    if (!state) throw std::runtime_error("the downloader cannot be made: " + error);
    // A downloader still running would never be ticked again once replaced: end it first.
    if (_currentDownloader && !_currentDownloader->IsDone()) _currentDownloader->Abort();
    // A file standing where a cache folder belongs would fail every attempt, retry after retry.
    // Folders that still cannot be made fail each file's attempt, which the downloader reports.
    if (state->cache) (void)state->cache->EnsureFolders();
    _currentDownloader = std::make_shared<PatchDownloader>(DueBundles(tags, packageName), Cache(packageName), settings);
    // The download step of the active version is over once nothing is due or this downloader
    // has succeeded (seen in Update).
    _downloaderState = state;
    // Kept along with the state so that Update records exactly this manifest. Both fields are
    // overwritten for each new downloader, so one that was aborted and replaced no longer leads to
    // a recorded version.
    _downloaderManifest = state->active;
    if (_currentDownloader->TotalDownloadCount() == 0) {
        // Cleared so that Update does not record the same version a second time.
        _downloaderState = nullptr;
        _versions->MarkComplete(*state, state->active);
    }
    return _currentDownloader;
}

std::shared_ptr<ClearCacheOperation> ResourceService::ClearCacheFilesAsync(ClearCacheMode mode,
                                                                           const std::string& packageName) {
    auto op = std::make_shared<ClearCacheOperation>();
    op->MarkProcessing();
    std::string error;
    auto state = ReadyState(packageName, error);
    if (!state) {
        Later([op, error] { op->Fail(error); });
    } else if (!state->cache) {  // nothing is cached in this play mode
        Later([op] { op->Succeed(); });
    } else {
        _versions->ClearCache(*state, mode, op);
    }
    return op;
}

std::string ResourceService::GetAssetSha256(const std::string& location, const std::string& packageName) const {
    std::string error;
    auto state = ReadyState(packageName, error);
    if (!state || !state->active) return "";
    auto [bundle, asset] = state->active->FindAsset(location);
    return asset ? asset->Sha256 : "";
}

size_t ResourceService::LoadedAssetCount() const { return _ownAssets ? _ownAssets->LoadedAssetCount() : 0; }

}  // namespace packages
