#include "platform/packages/ResourceService.h"

#include "platform/base/AtomicFile.h"
#include "platform/base/MainThreadQueue.h"
#include "platform/base/SafeName.h"
#include "platform/base/Sha256.h"
#include "platform/engine/AppPaths.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/Transcript.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/LaunchSettings.h"
#include "platform/net/FileFetcher.h"
#include "platform/net/WorkerPool.h"
#include "platform/packages/BackgroundWorker.h"
#include "platform/packages/PackageCache.h"
#include "platform/packages/PackageManifest.h"
#include "platform/packages/PublisherSignature.h"

#include <fstream>
#include <unordered_set>

namespace packages {
using base::AtomicFile;
using base::MainThreadQueue;
using base::SafeName;
using base::Sha256;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Largest single asset read from the editor source folder.
constexpr size_t MAX_EDITOR_ASSET_BYTES = size_t(1) << 30;

std::string Trim(std::string s) {
    auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    while (!s.empty() && isSpace(s.back())) s.pop_back();
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    return s.substr(i);
}

// A file name as one URL path segment: everything but the unreserved characters is
// percent-encoded, so a space, '%', '?' or '#' in a name reaches the server as that name.
std::string EncodePathSegment(const std::string& name) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
        }
    }
    return out;
}

std::string JoinUrl(const std::string& base, const std::string& fileName, const std::string& query = "") {
    std::string b = base;
    while (!b.empty() && b.back() == '/') b.pop_back();
    return b + "/" + EncodePathSegment(fileName) + (query.empty() ? "" : "?" + query);
}

base::Result<std::vector<uint8_t>> ReadRange(const fs::path& file, int64_t offset, int64_t size) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return base::Status::Error(base::StatusCode::IoError, "cannot open " + file.string());
    in.seekg(offset);
    std::vector<uint8_t> out(static_cast<size_t>(size));
    if (size > 0) in.read(reinterpret_cast<char*>(out.data()), size);
    if (!in || in.gcount() != size)
        return base::Status::Error(base::StatusCode::IoError, "cannot read " + std::to_string(size) + " bytes at " +
                                                                  std::to_string(offset) + " of " + file.string());
    return out;
}

// A manifest checked against its hash text and (when `signatureText` is given) its signature.
base::Result<std::shared_ptr<PackageManifest>> CheckManifest(const std::string& package, const std::string& version,
                                                             const std::string& hashText, const std::string& json,
                                                             const std::string* signatureText,
                                                             const std::string& publisherKey) {
    std::string name = PackageManifest::ManifestFileName(package, version);
    std::string expected = Trim(hashText);
    std::string actual = Sha256::OfBytes(json);
    auto refused = [&](const std::string& why) {
        return base::Status::Error(base::StatusCode::InvalidArgument, "manifest " + name + ": " + why);
    };
    if (expected != actual) return refused("sha256 mismatch (expected " + expected + ", got " + actual + ")");
    if (signatureText) {
        if (auto s = PublisherSignature::Verify(json, *signatureText, publisherKey); !s.IsOk())
            return refused("signature refused: " + s.Text());
    }
    auto m = PackageManifest::Parse(json, package, version);
    if (!m.IsOk()) return refused(m.GetStatus().Text());
    return m;
}

// Texts a worker job gathered for the log; the main thread writes them when the job is done.
using Warnings = std::vector<std::string>;

// Main thread.
void LogWarnings(const Warnings& warnings) {
    for (auto& w : warnings) framework::AppLog::Warning(w);
}

// What a worker job of a load hands back to the main thread.
struct LoadOutcome {
    bool ok = false;
    LoadAssetStatus status = LoadAssetStatus::Failed;
    std::string error;
    std::shared_ptr<engine::TextBlob> asset;
    std::string sha256;
    Warnings warnings;
};

LoadOutcome FailedLoad(std::string error) {
    LoadOutcome out;
    out.error = std::move(error);
    return out;
}

// Checks and wraps the bytes of one asset. Worker thread.
LoadOutcome Deliver(const PackageManifest::Asset& a, std::vector<uint8_t> bytes, bool checkHash) {
    std::string sha = Sha256::OfBytes(bytes.data(), bytes.size());
    if (checkHash && sha != a.Sha256)
        return FailedLoad("asset \"" + a.Address + "\": sha256 mismatch (expected " + a.Sha256 + ", got " + sha + ")");
    // The hash kept with the asset is the manifest's, and only where the bytes were checked
    // against it: the editor folder has no manifest, so nothing vouches for its bytes.
    LoadOutcome out;
    out.ok = true;
    out.status = LoadAssetStatus::Success;
    out.asset = std::make_shared<engine::TextBlob>(a.Name, std::move(bytes));
    out.sha256 = checkHash ? a.Sha256 : "";
    return out;
}

bool BuiltinHas(const PackageManifest* builtin, const PackageManifest::Bundle& b) {
    if (!builtin) return false;
    auto* own = builtin->FindBundle(b.FileName);
    return own && own->Sha256 == b.Sha256 && own->SizeBytes == b.SizeBytes;
}

// The bundles of these manifests that the cache has to hold (the built-in package holds the rest).
std::vector<const PackageManifest::Bundle*> CachedBundlesOf(
    const PackageManifest* builtin, std::initializer_list<const PackageManifest*> manifests) {
    std::vector<const PackageManifest::Bundle*> out;
    for (auto* m : manifests) {
        if (!m || m == builtin) continue;
        for (auto& b : m->Bundles)
            if (!BuiltinHas(builtin, b)) out.push_back(&b);
    }
    return out;
}

}  // namespace

struct ResourceService::PackageState {
    enum class Phase { Initialising, Ready, Failed };
    std::string name;
    int mode = 1;
    Phase phase = Phase::Initialising;
    uint64_t generation = 0;
    std::shared_ptr<InitializationOperation> initOp;
    fs::path builtinDir;
    fs::path editorRoot;
    std::shared_ptr<const PackageManifest> builtin;
    std::shared_ptr<const PackageManifest> active;
    // Host mode: the newest version whose download step was over (null: the built-in one), and
    // the newer version last activated while it is not complete yet.
    std::shared_ptr<const PackageManifest> complete;
    std::shared_ptr<const PackageManifest> pending;
    std::shared_ptr<PackageCache> cache;
};

struct ResourceService::InitResult {
    bool ok = false;
    bool raise = false;
    std::string error;
    Warnings warnings;
    std::shared_ptr<const PackageManifest> builtin;
    std::shared_ptr<const PackageManifest> active;
    std::shared_ptr<const PackageManifest> complete;
    std::shared_ptr<const PackageManifest> pending;
    std::shared_ptr<PackageCache> cache;
};

struct ResourceService::LoadRequest {
    int id = 0;
    std::string location;
    std::string package;
    LoadAssetCallbacks callbacks;
    std::any userData;
    int priority = 0;
    Clock::time_point start;
};

ResourceService::ResourceService()
    : _queue(std::make_shared<MainThreadQueue>([](std::exception_ptr raised) {
          // Completion handlers are system code; one that raises is reported and the rest still run.
          try {
              std::rethrow_exception(raised);
          } catch (const std::exception& e) {
              framework::AppLog::Error("ResourceService: a completion handler raised: {0}", std::string(e.what()));
          } catch (...) {
              framework::AppLog::Error("ResourceService: a completion handler raised an unknown error");
          }
      })),
      _pool(std::make_shared<net::WorkerPool>(POOL_THREADS)),
      _worker(std::make_unique<BackgroundWorker>(_queue, _pool)),
      _fetcher(std::make_unique<net::FileFetcher>(_pool)) {}

ResourceService::~ResourceService() { Shutdown(); }

void ResourceService::Shutdown() {
    if (_shutDown) return;
    _shutDown = true;
    if (_currentDownloader) _currentDownloader->Abort();
    _pool->Stop();
}

void ResourceService::Update(float, float) {
    if (_shutDown) return;
    _queue->Drain();
    if (_currentDownloader) {
        _currentDownloader->Update();
        if (_downloaderState && _currentDownloader->Status() == tasks::OperationStatus::Succeeded) {
            auto state = std::move(_downloaderState);
            MarkComplete(state, _downloaderManifest);
        }
    }
}

void ResourceService::MarkComplete(const std::shared_ptr<PackageState>& state,
                                   const std::shared_ptr<const PackageManifest>& manifest) {
    _downloaderState = nullptr;
    if (!state->cache || !manifest) return;
    const bool builtin = manifest == state->builtin;
    if (state->complete == manifest || (builtin && !state->complete)) return;
    state->complete = builtin ? nullptr : manifest;
    if (state->pending == manifest) state->pending = nullptr;
    // Recorded durably (every file the step brought is already vouched for by the committed
    // index), then the copies that no kept version lists any more go.
    auto needed = CachedBundlesOf(state->builtin.get(), {state->active.get(), state->complete.get(), state->pending.get()});
    std::vector<std::shared_ptr<const PackageManifest>> hold = {state->active, state->complete, state->pending,
                                                                 state->builtin};
    auto cache = state->cache;
    std::string package = state->name;
    std::string version = builtin ? "" : manifest->Version;
    std::string pendingVersion = state->pending ? state->pending->Version : "";
    // Worker thread: `needed` points into the immutable manifests `hold` keeps alive.
    auto work = [cache, hold, needed, package, version, pendingVersion]() -> base::Result<Warnings> {
        Warnings warnings;
        if (auto s = cache->RecordCompleteVersion(package, version); !s.IsOk()) {
            warnings.push_back("complete version not recorded: " + s.Text());
            return warnings;
        }
        if (auto s = cache->PruneManifests(package, {pendingVersion}); !s.IsOk())
            warnings.push_back("cache clearing: " + s.Text());
        if (auto removed = cache->RemoveUnneeded(needed); !removed.Status.IsOk())
            warnings.push_back("cache clearing: " + removed.Status.Text());
        return warnings;
    };
    // Main thread. A job the worker dropped at its shut-down leaves the record to the next start.
    auto done = [](base::Result<Warnings> r) {
        if (r.IsOk())
            LogWarnings(r.Value());
        else if (r.GetStatus().Code() != base::StatusCode::ShutDown)
            framework::AppLog::Warning("complete version not recorded: " + r.GetStatus().Text());
    };
    _worker->Run(std::move(work), std::move(done));
}

void ResourceService::UseNewestCompleteVersion(const std::string& packageName) {
    std::string error;
    auto state = ReadyState(packageName, error);
    if (!state || !state->cache) return;
    state->active = state->complete ? state->complete : state->builtin;
}

void ResourceService::Later(std::function<void()> fn) {
    _queue->Post(std::move(fn));
}

std::string ResourceService::DefaultPackageName() const { return framework::LaunchSettings::Instance().PackageName; }
int ResourceService::PlayMode() const { return framework::LaunchSettings::Instance().PlayMode; }
bool ResourceService::UpdatableWhilePlaying() const { return framework::LaunchSettings::Instance().UpdatableWhilePlaying; }

void ResourceService::SetRemoteServices(std::string primary, std::string fallback) {
    _hostServerUrl = std::move(primary);
    _fallbackHostServerUrl = std::move(fallback);
}

std::string ResourceService::ResolveName(const std::string& packageName) const {
    return packageName.empty() ? DefaultPackageName() : packageName;
}

std::shared_ptr<ResourceService::PackageState> ResourceService::ReadyState(const std::string& packageName,
                                                                          std::string& error) const {
    std::string name = ResolveName(packageName);
    auto it = _packages.find(name);
    if (it == _packages.end() || it->second->phase != PackageState::Phase::Ready) {
        error = "package " + name + " is not initialised";
        return nullptr;
    }
    if (it->second->mode < 0 || it->second->mode > 3) {
        error = "play mode " + std::to_string(it->second->mode) + " is not supported";
        return nullptr;
    }
    return it->second;
}

bool ResourceService::IsPackageReady(const std::string& packageName) const {
    auto it = _packages.find(ResolveName(packageName));
    return it != _packages.end() && it->second->phase == PackageState::Phase::Ready;
}

// ---- initialisation --------------------------------------------------------------------------

std::shared_ptr<InitializationOperation> ResourceService::InitPackage(const std::string& packageName) {
    std::string name = ResolveName(packageName);
    auto& slot = _packages[name];
    if (slot && slot->phase == PackageState::Phase::Initialising) return slot->initOp;
    auto op = std::make_shared<InitializationOperation>(name);
    op->MarkProcessing();
    if (slot && slot->phase == PackageState::Phase::Ready) {
        Later([op] { op->Succeed(); });
        return op;
    }

    auto state = std::make_shared<PackageState>();
    state->name = name;
    state->mode = PlayMode();
    state->generation = slot ? slot->generation + 1 : 1;
    state->initOp = op;
    state->builtinDir = engine::AppPaths::StreamingAssetsDir() / "package" / name;
    state->editorRoot = framework::LaunchSettings::Instance().EditorAssetRoot;
    slot = state;

    if (!SafeName::IsSafeFileName(name)) {
        Later([this, state, gen = state->generation] {
            InitResult r;
            r.error = "package name \"" + state->name + "\" is not a safe file name";
            FinishInit(state, gen, r);
        });
        return op;
    }

    int mode = state->mode;
    fs::path builtinDir = state->builtinDir, editorRoot = state->editorRoot;
    fs::path cacheRoot = engine::AppPaths::PersistentDir() / "cache" / name;
    std::string publisherKey = framework::LaunchSettings::Instance().PublisherKey;
    uint64_t gen = state->generation;
    // Worker thread: reads local files only, from the copies above.
    auto work = [mode, name, builtinDir, editorRoot, cacheRoot, publisherKey]() -> base::Result<InitResult> {
        InitResult r;
        [&] {
            if (mode < 0 || mode > 3) {  // Custom and unknown modes: nothing to read
                r.ok = true;
                return;
            }
            if (mode == static_cast<int>(ResourcePlayMode::EditorSimulate)) {
                std::error_code ec;
                if (editorRoot.empty() || !fs::is_directory(editorRoot, ec)) {
                    r.error = "EditorAssetRoot \"" + editorRoot.string() + "\" is not a folder";
                    return;
                }
                auto m = std::make_shared<PackageManifest>();
                m->PackageName = name;
                m->Version = SIMULATE_VERSION;
                for (auto it = fs::recursive_directory_iterator(editorRoot, fs::directory_options::none, ec);
                     !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                    std::string base = it->path().filename().string();
                    if (!base.empty() && base.front() == '.') {
                        if (it->is_directory()) it.disable_recursion_pending();
                        continue;
                    }
                    if (!it->is_regular_file()) continue;
                    std::string address = fs::relative(it->path(), editorRoot, ec).generic_string();
                    if (ec || !SafeName::IsSafeAddress(address)) continue;
                    PackageManifest::Bundle b;
                    b.FileName = address;
                    b.SizeBytes = static_cast<int64_t>(it->file_size(ec));
                    b.Assets.push_back({address, PackageManifest::AssetNameOf(address), 0, b.SizeBytes, ""});
                    m->Bundles.push_back(std::move(b));
                }
                if (auto s = m->BuildIndex(); !s.IsOk()) {
                    r.error = "editor assets: " + s.Text();
                    return;
                }
                r.active = m;
                r.ok = true;
                return;
            }
            // Built-in package (Offline, Host, Web).
            std::string package = name;
            fs::path versionFile = builtinDir / PackageManifest::VersionFileName(package);
            std::error_code ec;
            if (!fs::exists(versionFile, ec)) {
                r.raise = true;
                r.error = "Failed to load the built-in package version file " + versionFile.string() +
                           " Error : HTTP/1.1 404 Not Found";
                return;
            }
            auto versionText = AtomicFile::Read(versionFile, 4096);
            if (!versionText.IsOk()) {
                r.error = "built-in package: " + versionText.GetStatus().Text();
                return;
            }
            std::string version = Trim(versionText.Value());
            if (!SafeName::IsSafeVersion(version)) {
                r.error = "built-in package: " + versionFile.string() + " holds no valid version";
                return;
            }
            auto hashText = AtomicFile::Read(builtinDir / PackageManifest::HashFileName(package, version), 4096);
            if (!hashText.IsOk()) {
                r.error = "built-in package: " + hashText.GetStatus().Text();
                return;
            }
            auto json = AtomicFile::Read(builtinDir / PackageManifest::ManifestFileName(package, version), size_t(1) << 30);
            if (!json.IsOk()) {
                r.error = "built-in package: " + json.GetStatus().Text();
                return;
            }
            // The built-in package ships inside the app: its hash is checked, no signature.
            auto checked = CheckManifest(package, version, hashText.Value(), json.Value(), nullptr, "");
            if (!checked.IsOk()) {
                r.error = "built-in package: " + checked.GetStatus().Text();
                return;
            }
            std::shared_ptr<const PackageManifest> builtin = std::move(checked).Value();
            r.builtin = builtin;
            r.active = builtin;
            if (mode == static_cast<int>(ResourcePlayMode::Host)) {
                auto cache = std::make_shared<PackageCache>(cacheRoot);
                if (auto s = cache->Open(); !s.IsOk()) {
                    r.error = s.Text();
                    return;
                }
                auto checkStored = [&](const PackageCache::StoredManifest& f) -> std::shared_ptr<const PackageManifest> {
                    std::string why;
                    std::shared_ptr<const PackageManifest> m;
                    if (!PublisherSignature::IsPublicKeyText(publisherKey)) {
                        why = "PublisherKey is not a valid Ed25519 public key";
                    } else if (auto checked = CheckManifest(package, f.Version, f.HashText, f.ManifestJson,
                                                            &f.SignatureText, publisherKey);
                               checked.IsOk()) {
                        m = std::move(checked).Value();
                    } else {
                        why = checked.GetStatus().Text();
                    }
                    if (!m) r.warnings.push_back("cached manifest of " + package + " " + f.Version + " is not used: " + why);
                    return m;
                };
                // The version last activated is active again; the newest complete one stays at hand
                // for an offline start (and its files in the cache) until a newer one is complete.
                // Manifest files that are missing or unreadable are no stored manifest: the
                // version is fetched again.
                std::shared_ptr<const PackageManifest> stored, complete;
                if (auto files = cache->LoadStoredManifest(package); files.IsOk()) stored = checkStored(files.Value());
                std::string completeVersion = cache->CompleteVersion(package);
                if (!completeVersion.empty()) {
                    if (stored && stored->Version == completeVersion)
                        complete = stored;
                    else if (auto files = cache->LoadManifestFiles(package, completeVersion); files.IsOk())
                        complete = checkStored(files.Value());
                }
                std::shared_ptr<const PackageManifest> pending = stored != complete ? stored : nullptr;
                if (auto s = cache->Reconcile(CachedBundlesOf(builtin.get(), {complete.get(), pending.get()}));
                    !s.IsOk())
                    r.warnings.push_back("cache check: " + s.Text());
                // A pending version whose files all lie here is complete: its download step would
                // find nothing due (a start that ended before it could record that, or a cache
                // written before completions were recorded).
                if (pending) {
                    bool all = true;
                    for (auto& b : pending->Bundles) all = all && (BuiltinHas(builtin.get(), b) || cache->IsCached(b));
                    // Not recorded (a full disk, say), it stays pending, and the next start tries again.
                    if (all && cache->RecordCompleteVersion(package, pending->Version).IsOk()) {
                        complete = pending;
                        pending = nullptr;
                        if (auto s = cache->PruneManifests(package, {}); !s.IsOk())
                            r.warnings.push_back("cache clearing: " + s.Text());
                    }
                }
                // Copies no kept version lists (a clearing the last start could not finish, or
                // files of a version that was given up) go.
                if (auto removed = cache->RemoveUnneeded(CachedBundlesOf(builtin.get(), {complete.get(), pending.get()}));
                    !removed.Status.IsOk())
                    r.warnings.push_back("cache clearing: " + removed.Status.Text());
                r.active = stored ? stored : complete ? complete : builtin;
                r.complete = complete;
                r.pending = pending;
                r.cache = cache;
            }
            r.ok = true;
        }();
        return r;
    };
    // Main thread.
    auto done = [this, state, gen](base::Result<InitResult> r) {
        if (!r.IsOk()) {
            InitResult failed;
            failed.error = "initialisation of package " + state->name + ": " + r.GetStatus().Text();
            return FinishInit(state, gen, failed);
        }
        LogWarnings(r->warnings);
        FinishInit(state, gen, r.Value());
    };
    _worker->Run(std::move(work), std::move(done), 1000);
    return op;
}

void ResourceService::FinishInit(const std::shared_ptr<PackageState>& state, uint64_t generation, const InitResult& r) {
    auto it = _packages.find(state->name);
    bool current = it != _packages.end() && it->second == state && state->generation == generation;
    auto op = state->initOp;
    if (!current) {
        op->Fail("initialisation of package " + state->name + " was superseded");
        return;
    }
    if (r.ok) {
        state->builtin = r.builtin;
        state->active = r.active;
        state->complete = r.complete;
        state->pending = r.pending;
        state->cache = r.cache;
        state->phase = PackageState::Phase::Ready;
        op->Succeed();
        return;
    }
    state->phase = PackageState::Phase::Failed;
    if (r.raise)
        op->FailWithError(r.error);
    else
        op->Fail(r.error);
}

std::string ResourceService::GetPackageVersion(const std::string& packageName) const {
    auto it = _packages.find(ResolveName(packageName));
    if (it == _packages.end() || it->second->phase != PackageState::Phase::Ready || !it->second->active) return "";
    return it->second->active->Version;
}

std::shared_ptr<PackageCache> ResourceService::Cache(const std::string& packageName) const {
    auto it = _packages.find(ResolveName(packageName));
    return it == _packages.end() ? nullptr : it->second->cache;
}

// ---- resource server -------------------------------------------------------------------------

void ResourceService::FetchRemote(const std::string& fileName, int timeoutSeconds, size_t maxBytes,
                                  std::function<void(FetchOutcome)> done, const std::string& query) {
    std::vector<std::string> urls;
    if (!_hostServerUrl.empty()) urls.push_back(JoinUrl(_hostServerUrl, fileName, query));
    if (!_fallbackHostServerUrl.empty() && _fallbackHostServerUrl != _hostServerUrl)
        urls.push_back(JoinUrl(_fallbackHostServerUrl, fileName, query));
    if (urls.empty()) {
        Later([done] { done(FetchOutcome{false, "no resource server address is set", {}, {}}); });
        return;
    }
    FetchAttempt(std::move(urls), 0, timeoutSeconds, maxBytes, "", std::move(done));
}

void ResourceService::FetchAttempt(std::vector<std::string> urls, size_t index, int timeoutSeconds, size_t maxBytes,
                                   std::string errors, std::function<void(FetchOutcome)> done) {
    const std::string url = urls[index];
    // Main thread: the next address after a failed one, or the outcome.
    auto conclude = [this, urls, index, timeoutSeconds, maxBytes, errors,
                     done](base::Result<net::FileFetcher::Body> r) mutable {
        if (r.IsOk()) {
            done(FetchOutcome{true, "", std::move(r.Value().Bytes), std::move(r.Value().Sha256)});
            return;
        }
        std::string all = errors.empty() ? r.GetStatus().Text() : errors + "; " + r.GetStatus().Text();
        if (index + 1 < urls.size() && !_shutDown) {
            FetchAttempt(std::move(urls), index + 1, timeoutSeconds, maxBytes, std::move(all), std::move(done));
            return;
        }
        done(FetchOutcome{false, std::move(all), {}, {}});
    };
    net::FileFetcher::Request req{url, timeoutSeconds, maxBytes, framework::LaunchSettings::Instance().CaFile, {}};
    auto queue = _queue;
    // Network thread: hands the result to the main thread.
    auto handOver = [queue, conclude](base::Result<net::FileFetcher::Body> r) mutable {
        queue->Post([conclude = std::move(conclude), r = std::move(r)]() mutable { conclude(std::move(r)); });
    };
    if (auto queued = _fetcher->Fetch(std::move(req), std::move(handOver)); !queued.IsOk()) {
        // Refused unsent (not https://): nothing goes in the transcript, and the outcome still
        // comes in a later Update().
        Later([conclude, queued]() mutable { conclude(queued); });
        return;
    }
    engine::Transcript::Record("http", {{"method", "GET"}, {"url", url}});
}

std::shared_ptr<RequestPackageVersionOperation> ResourceService::RequestPackageVersionAsync(
    bool appendTimeTicks, int timeoutSeconds, const std::string& packageName) {
    auto op = std::make_shared<RequestPackageVersionOperation>();
    op->MarkProcessing();
    std::string error;
    auto state = ReadyState(packageName, error);
    if (!state) {
        Later([op, error] { op->Fail(error); });
        return op;
    }
    if (state->mode == static_cast<int>(ResourcePlayMode::EditorSimulate)) {
        Later([op] { op->SucceedWith(SIMULATE_VERSION); });
        return op;
    }
    if (state->mode == static_cast<int>(ResourcePlayMode::Offline)) {
        std::string v = state->builtin->Version;
        Later([op, v] { op->SucceedWith(v); });
        return op;
    }
    std::string query;
    if (appendTimeTicks)
        query = "t=" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
    FetchRemote(PackageManifest::VersionFileName(state->name), timeoutSeconds, 4096, [op](FetchOutcome r) {
        if (!r.Ok) {
            op->Fail(r.Error);
            return;
        }
        std::string v = Trim(r.Body);
        if (!SafeName::IsSafeVersion(v)) {
            op->Fail("the resource server sent an invalid package version \"" + v.substr(0, 64) + "\"");
            return;
        }
        op->SucceedWith(v);
    }, query);
    return op;
}

std::shared_ptr<UpdatePackageManifestOperation> ResourceService::UpdatePackageManifestAsync(
    const std::string& version, int timeoutSeconds, const std::string& packageName) {
    auto op = std::make_shared<UpdatePackageManifestOperation>(version);
    op->MarkProcessing();
    std::string error;
    auto state = ReadyState(packageName, error);
    if (!state) {
        Later([op, error] { op->Fail(error); });
        return op;
    }
    switch (static_cast<ResourcePlayMode>(state->mode)) {
    case ResourcePlayMode::EditorSimulate:
        Later([op] { op->Succeed(); });
        return op;
    case ResourcePlayMode::Offline: {
        std::string have = state->builtin->Version;
        Later([op, have, version] {
            if (have == version)
                op->Succeed();
            else
                op->Fail("the built-in package holds version " + have + ", not " + version);
        });
        return op;
    }
    default:
        break;
    }
    if (!SafeName::IsSafeVersion(version)) {
        Later([op, version] { op->Fail("\"" + version.substr(0, 64) + "\" is not a valid package version"); });
        return op;
    }
    if (state->active && state->active->Version == version) {
        Later([op] { op->Succeed(); });
        return op;
    }
    // A version kept in the cache (checked when the package was initialised) needs no request.
    for (auto& kept : {state->pending, state->complete}) {
        if (!kept || kept->Version != version) continue;
        state->active = kept;
        Later([op] { op->Succeed(); });
        return op;
    }
    if (!PublisherSignature::IsPublicKeyText(framework::LaunchSettings::Instance().PublisherKey)) {
        Later([op] { op->Fail("PublisherKey is not set to a valid Ed25519 public key (hex): manifests cannot be checked"); });
        return op;
    }
    FetchManifestFiles(state, op, timeoutSeconds);
    return op;
}

void ResourceService::FetchManifestFiles(std::shared_ptr<PackageState> state,
                                         std::shared_ptr<UpdatePackageManifestOperation> op, int timeoutSeconds) {
    const std::string package = state->name;
    const std::string version = op->PackageVersion();
    struct Files {
        std::string hash, json, sig;
    };
    auto files = std::make_shared<Files>();
    std::string publisherKey = framework::LaunchSettings::Instance().PublisherKey;
    uint64_t gen = state->generation;

    // Step 3 of 3: check and activate, off the main thread. The new version is pending until its
    // download step is over; the complete one keeps its manifest and its files meanwhile.
    // Main thread (called from the last fetch's completion): the worker gets copies.
    auto verify = [this, state, op, files, package, version, publisherKey, gen] {
        struct Verified {
            std::shared_ptr<const PackageManifest> manifest;
            std::string error;
            std::string engineError;
            Warnings warnings;
        };
        // The fetched files are complete here and nobody writes them again.
        std::shared_ptr<const Files> fetched = std::make_shared<const Files>(std::move(*files));
        auto cache = state->cache;
        auto builtin = state->builtin;
        auto complete = state->complete;
        // Worker thread.
        auto work = [fetched, package, version, publisherKey, cache, builtin, complete]() -> base::Result<Verified> {
            Verified v;
            auto m = CheckManifest(package, version, fetched->hash, fetched->json, &fetched->sig, publisherKey);
            if (!m.IsOk()) {
                v.error = m.GetStatus().Text();
                return v;
            }
            if (cache) {
                if (auto s = cache->StoreManifest(package, version, fetched->hash, fetched->json, fetched->sig);
                    !s.IsOk()) {
                    v.error = "manifest " + PackageManifest::ManifestFileName(package, version) +
                              " could not be stored: " + s.Text();
                    // A local fault (a full disk) that the start may show as "cannot reach the
                    // server": the log keeps the real reason.
                    v.engineError = "package " + package + ": " + v.error;
                    return v;
                }
                std::vector<std::string> keep;
                if (complete) keep.push_back(complete->Version);
                if (auto s = cache->PruneManifests(package, keep); !s.IsOk())
                    v.warnings.push_back("cache clearing: " + s.Text());
                if (auto s = cache->Reconcile(CachedBundlesOf(builtin.get(), {m->get(), complete.get()})); !s.IsOk())
                    v.warnings.push_back("cache check: " + s.Text());
            }
            v.manifest = std::move(m).Value();
            return v;
        };
        // Main thread.
        auto done = [this, state, op, gen](base::Result<Verified> r) {
            if (!r.IsOk()) return op->Fail(r.GetStatus().Text());
            if (!r->engineError.empty()) engine::EngineLog::Error(r->engineError);
            LogWarnings(r->warnings);
            auto it = _packages.find(state->name);
            if (it == _packages.end() || it->second != state || state->generation != gen) {
                op->Fail("package " + state->name + " was initialised again during the manifest update");
                return;
            }
            if (!r->manifest) {
                op->Fail(r->error);
                return;
            }
            state->active = r->manifest;
            if (state->cache) state->pending = r->manifest;
            op->Succeed();
        };
        _worker->Run(std::move(work), std::move(done), 500);
    };
    // Steps 1 and 2: the hash, the manifest and its signature, one after another. Main thread:
    // each step runs in the completion of the fetch before it.
    auto fetchSig = [this, files, op, verify, package, version, timeoutSeconds] {
        FetchRemote(PackageManifest::SignatureFileName(package, version), timeoutSeconds, 4096,
                    [files, op, verify](FetchOutcome r) {
                        if (!r.Ok) return op->Fail(r.Error);
                        files->sig = std::move(r.Body);
                        verify();
                    });
    };
    auto fetchJson = [this, files, op, fetchSig, package, version, timeoutSeconds] {
        FetchRemote(PackageManifest::ManifestFileName(package, version), timeoutSeconds, MAX_MANIFEST_BYTES,
                    [files, op, fetchSig](FetchOutcome r) {
                        if (!r.Ok) return op->Fail(r.Error);
                        files->json = std::move(r.Body);
                        fetchSig();
                    });
    };
    FetchRemote(PackageManifest::HashFileName(package, version), timeoutSeconds, 4096,
                [files, op, fetchJson](FetchOutcome r) {
                    if (!r.Ok) return op->Fail(r.Error);
                    files->hash = std::move(r.Body);
                    fetchJson();
                });
}

// ---- cache -----------------------------------------------------------------------------------

std::vector<DueFile> ResourceService::GetDueFiles(const std::vector<std::string>& tags,
                                                  const std::string& packageName) const {
    std::vector<DueFile> due;
    std::string error;
    auto state = ReadyState(packageName, error);
    if (!state || !state->cache || !state->active) return due;
    for (auto& b : state->active->Bundles) {
        if (!b.Tags.empty() && !b.HasAnyTag(tags)) continue;
        if (BuiltinHas(state->builtin.get(), b) || state->cache->IsCached(b)) continue;
        DueFile f;
        f.FileName = b.FileName;
        f.UrlPrimary = JoinUrl(_hostServerUrl, b.FileName);
        f.UrlFallback = _fallbackHostServerUrl.empty() ? f.UrlPrimary : JoinUrl(_fallbackHostServerUrl, b.FileName);
        f.SizeBytes = b.SizeBytes;
        f.Sha256 = b.Sha256;
        f.Tags = b.Tags;
        due.push_back(std::move(f));
    }
    return due;
}

std::shared_ptr<PatchDownloader> ResourceService::CreateResourceDownloader(const std::vector<std::string>& tags,
                                                                           const std::string& packageName) {
    auto& s = framework::LaunchSettings::Instance();
    PatchDownloaderSettings settings;
    settings.PackageName = ResolveName(packageName);
    settings.MaxParallelDownloads = s.MaxParallelDownloads;
    settings.RetryCount = s.DownloadRetryCount;
    settings.TimeoutSeconds = 60;
    settings.CaFile = s.CaFile;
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
    _currentDownloader = std::make_shared<PatchDownloader>(GetDueFiles(tags, packageName), Cache(packageName), settings);
    // The download step of the active version is over once nothing is due or this downloader
    // has succeeded (seen in Update).
    _downloaderState = state;
    _downloaderManifest = state->active;
    if (_currentDownloader->TotalDownloadCount() == 0) MarkComplete(state, state->active);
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
        return op;
    }
    if (!state->cache) {  // nothing is cached in this play mode
        Later([op] { op->Succeed(); });
        return op;
    }
    // What the active, the complete and the pending version list stays; clearing everything
    // leaves the built-in package as the complete version.
    std::vector<std::shared_ptr<const PackageManifest>> kept;
    if (mode == ClearCacheMode::ClearUnusedBundleFiles) {
        kept = {state->active, state->complete, state->pending};
    } else {
        state->complete = nullptr;
    }
    std::vector<const PackageManifest::Bundle*> needed;
    for (auto& m : kept)
        if (m)
            for (auto& b : m->Bundles) needed.push_back(&b);
    auto cache = state->cache;
    const bool forget = mode != ClearCacheMode::ClearUnusedBundleFiles;
    const std::string package = state->name;
    std::string pendingVersion = state->pending ? state->pending->Version : "";
    // Worker thread: `needed` points into the immutable manifests `kept` keeps alive. The first
    // failure is the operation's; the clearing goes on past it.
    auto work = [cache, kept, needed = std::move(needed), forget, package,
                 pendingVersion]() -> base::Result<PackageCache::RemoveOutcome> {
        base::Status first;
        if (forget) {
            first = cache->RecordCompleteVersion(package, "");
            if (first.IsOk()) first = cache->PruneManifests(package, {pendingVersion});
        }
        auto removed = cache->RemoveUnneeded(needed);
        if (!first.IsOk()) removed.Status = std::move(first);
        return removed;
    };
    // Main thread.
    auto done = [op](base::Result<PackageCache::RemoveOutcome> r) {
        if (!r.IsOk()) return op->Fail(r.GetStatus().Text());
        op->SetRemovedFileCount(r->RemovedCount);
        if (r->Status.IsOk())
            op->Succeed();
        else
            op->Fail(r->Status.Text());
    };
    _worker->Run(std::move(work), std::move(done));
    return op;
}

// ---- assets ----------------------------------------------------------------------------------

std::vector<AssetInfo> ResourceService::GetAssetInfos(const std::string& tag, const std::string& packageName) const {
    std::vector<AssetInfo> out;
    std::string error;
    auto state = ReadyState(packageName, error);
    if (!state || !state->active) return out;
    for (auto& b : state->active->Bundles) {
        if (!b.HasTag(tag)) continue;
        for (auto& a : b.Assets) out.push_back(AssetInfo{a.Address, a.Name, b.FileName, b.Tags, a.SizeBytes, a.Sha256});
    }
    return out;
}

std::string ResourceService::GetAssetSha256(const std::string& location, const std::string& packageName) const {
    std::string error;
    auto state = ReadyState(packageName, error);
    if (!state || !state->active) return "";
    auto [bundle, asset] = state->active->FindAsset(location);
    return asset ? asset->Sha256 : "";
}

std::string ResourceService::LoadedKey(const std::string& package, const std::string& location) const {
    return package + '\n' + location;
}

int ResourceService::LoadAssetAsync(const std::string& location, LoadAssetCallbacks callbacks, int priority,
                                    std::any userData, const std::string& packageName) {
    auto req = std::make_shared<LoadRequest>();
    req->id = _nextLoadId++;
    req->location = location;
    req->package = ResolveName(packageName);
    req->callbacks = std::move(callbacks);
    req->userData = std::move(userData);
    req->priority = priority;
    req->start = Clock::now();
    StartLoad(req);
    return req->id;
}

std::shared_ptr<AssetLoadOperation> ResourceService::LoadTextBlobAsync(const std::string& location,
                                                                       const std::string& packageName) {
    auto op = std::make_shared<AssetLoadOperation>(location);
    op->MarkProcessing();
    LoadAssetCallbacks cb;
    cb.LoadAssetSuccessCallback = [this, op](const std::string& name, std::shared_ptr<engine::TextBlob> asset, float,
                                             const std::any&) {
        std::string sha = ExpectedSha256(asset);
        op->SucceedWith(std::move(asset), std::move(sha));
    };
    cb.LoadAssetFailureCallback = [op](const std::string&, LoadAssetStatus, const std::string& error, const std::any&) {
        op->Fail(error);
    };
    LoadAssetAsync(location, std::move(cb), 0, {}, packageName);
    return op;
}

int ResourceService::LoadTextBlobAsync(const std::string& location,
                                       std::function<void(std::shared_ptr<engine::TextBlob>)> done,
                                       const std::string& packageName) {
    LoadAssetCallbacks cb;
    cb.LoadAssetSuccessCallback = [done](const std::string&, std::shared_ptr<engine::TextBlob> asset, float,
                                         const std::any&) { done(std::move(asset)); };
    cb.LoadAssetFailureCallback = [done](const std::string&, LoadAssetStatus, const std::string&, const std::any&) {
        done(nullptr);
    };
    return LoadAssetAsync(location, std::move(cb), 0, {}, packageName);
}

void ResourceService::StartLoad(std::shared_ptr<LoadRequest> req) {
    auto fail = [this, req](LoadAssetStatus status, std::string error) {
        Later([this, req, status, error] { FinishLoad(req, false, status, error, nullptr, ""); });
    };
    std::string error;
    auto state = ReadyState(req->package, error);
    if (!state) return fail(LoadAssetStatus::NotReady, "cannot load \"" + req->location + "\": " + error);

    if (auto it = _loaded.find(LoadedKey(req->package, req->location)); it != _loaded.end()) {
        auto asset = it->second.asset;
        auto sha = it->second.sha256;
        Later([this, req, asset, sha] { FinishLoad(req, true, LoadAssetStatus::Success, "", asset, sha); });
        return;
    }
    auto [bundle, asset] = state->active ? state->active->FindAsset(req->location)
                                         : std::pair<const PackageManifest::Bundle*, const PackageManifest::Asset*>{};
    if (!asset)
        return fail(LoadAssetStatus::NotExist,
                    "no asset at location \"" + req->location + "\" in package " + req->package);

    auto manifest = state->active;  // immutable; keeps bundle and asset alive for the worker
    // Main thread: hands a worker job's outcome to the load.
    auto done = [this, req](base::Result<LoadOutcome> r) {
        if (!r.IsOk()) return FinishLoad(req, false, LoadAssetStatus::Failed, r.GetStatus().Text(), nullptr, "");
        LogWarnings(r->warnings);
        FinishLoad(req, r->ok, r->status, std::move(r->error), std::move(r->asset), std::move(r->sha256));
    };

    if (state->mode == static_cast<int>(ResourcePlayMode::EditorSimulate)) {
        fs::path file = state->editorRoot / asset->Address;  // the address passed SafeName
        // Worker thread.
        auto work = [manifest, asset = asset, file]() -> base::Result<LoadOutcome> {
            auto bytes = AtomicFile::Read(file, MAX_EDITOR_ASSET_BYTES);
            if (!bytes.IsOk()) return FailedLoad(bytes.GetStatus().Text());
            return Deliver(*asset, std::vector<uint8_t>(bytes->begin(), bytes->end()), false);
        };
        _worker->Run(std::move(work), std::move(done), req->priority);
        return;
    }

    fs::path localFile;
    std::shared_ptr<PackageCache> fromCache;
    if (BuiltinHas(state->builtin.get(), *bundle)) {
        localFile = state->builtinDir / bundle->FileName;
    } else if (state->cache) {
        localFile = state->cache->Locate(*bundle);
        if (!localFile.empty()) fromCache = state->cache;
    }
    if (!localFile.empty()) {
        // Worker thread.
        auto work = [manifest, asset = asset, bundle = bundle, fromCache, localFile]() -> base::Result<LoadOutcome> {
            auto read = ReadRange(localFile, asset->Offset, asset->SizeBytes);
            if (!read.IsOk()) return FailedLoad(read.GetStatus().Text());
            std::vector<uint8_t> bytes = std::move(read).Value();
            // A cached file changed behind the index's back is dropped from the cache, so that
            // the next start finds it due instead of refusing it for good.
            Warnings warnings;
            if (fromCache && Sha256::OfBytes(bytes.data(), bytes.size()) != asset->Sha256) {
                if (auto s = fromCache->Evict(*bundle); !s.IsOk()) warnings.push_back("cache eviction: " + s.Text());
            }
            LoadOutcome out = Deliver(*asset, std::move(bytes), true);
            out.warnings = std::move(warnings);
            return out;
        };
        _worker->Run(std::move(work), std::move(done), req->priority);
        return;
    }

    bool remote = state->mode == static_cast<int>(ResourcePlayMode::Web) ||
                  state->mode == static_cast<int>(ResourcePlayMode::Host);
    if (!remote)
        return fail(LoadAssetStatus::NotReady,
                    "bundle " + bundle->FileName + " of asset \"" + req->location + "\" is not in the package");

    // Not local: fetch the bundle, check it whole, and in the Host mode keep it in the cache.
    auto cache = state->cache;
    FetchRemote(bundle->FileName, 60, static_cast<size_t>(bundle->SizeBytes),
                [this, manifest, bundle = bundle, asset = asset, cache, done, req](FetchOutcome r) {
                    // Main thread. A failure reaches the load in the next drain, as a job's would.
                    auto failLater = [this, done](std::string error) {
                        Later([done, error] { done(FailedLoad(error)); });
                    };
                    if (!r.Ok) return failLater(r.Error);
                    if (r.Sha256 != bundle->Sha256 || static_cast<int64_t>(r.Body.size()) != bundle->SizeBytes)
                        return failLater("bundle " + bundle->FileName + ": sha256 mismatch (expected " +
                                         bundle->Sha256 + ", got " + r.Sha256 + ")");
                    auto body = std::make_shared<const std::string>(std::move(r.Body));
                    // Worker thread. The asset is delivered either way; a bundle that could not be
                    // kept is fetched again by the next load.
                    auto work = [manifest, bundle, asset, cache, body]() -> base::Result<LoadOutcome> {
                        auto keep = [&]() -> base::Status {
                            auto tmp = cache->MakeTempPath(bundle->FileName);
                            if (tmp.empty())
                                return base::Status::Error(base::StatusCode::InvalidArgument,
                                                           "unsafe bundle name \"" + bundle->FileName + "\"");
                            if (auto s = AtomicFile::Write(tmp, *body, false); !s.IsOk()) return s;
                            if (auto s = cache->CommitFile(tmp, bundle->FileName, bundle->SizeBytes, bundle->Sha256,
                                                           bundle->Sha256);
                                !s.IsOk())
                                return s;
                            return cache->CommitIndex();
                        };
                        base::Status kept = cache ? keep() : base::Status::Ok();
                        auto begin = body->begin() + asset->Offset;
                        LoadOutcome out = Deliver(*asset, std::vector<uint8_t>(begin, begin + asset->SizeBytes), true);
                        if (!kept.IsOk())
                            out.warnings.push_back("bundle " + bundle->FileName + " not kept in the cache: " + kept.Text());
                        return out;
                    };
                    _worker->Run(std::move(work), done, req->priority);
                });
}

void ResourceService::FinishLoad(const std::shared_ptr<LoadRequest>& req, bool ok, LoadAssetStatus status,
                                 std::string error, std::shared_ptr<engine::TextBlob> asset, std::string sha256) {
    float duration = std::chrono::duration<float>(Clock::now() - req->start).count();
    if (ok) {
        auto& entry = _loaded[LoadedKey(req->package, req->location)];
        if (!entry.asset) {
            entry.asset = std::move(asset);
            entry.sha256 = std::move(sha256);
        }
        ++entry.refCount;
        if (req->callbacks.LoadAssetSuccessCallback)
            req->callbacks.LoadAssetSuccessCallback(req->location, entry.asset, duration, req->userData);
        return;
    }
    if (req->callbacks.LoadAssetFailureCallback)
        req->callbacks.LoadAssetFailureCallback(req->location, status, error, req->userData);
}

void ResourceService::UnloadAsset(const std::shared_ptr<engine::TextBlob>& asset) {
    if (!asset) return;
    for (auto it = _loaded.begin(); it != _loaded.end(); ++it) {
        if (it->second.asset != asset) continue;
        if (--it->second.refCount <= 0) _loaded.erase(it);
        return;
    }
}

std::string ResourceService::ExpectedSha256(const std::shared_ptr<engine::TextBlob>& asset) const {
    if (!asset) return "";
    for (auto& [key, entry] : _loaded)
        if (entry.asset == asset) return entry.sha256;
    return "";
}

}  // namespace packages
