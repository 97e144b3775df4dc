/*
 * Turns a location into a shared TextBlob and counts its users. A load starts on the main thread,
 * where Start picks the source: an asset already loaded, the editor folder, the built-in files,
 * the cache, or a bundle fetched from the server. Reading and cutting out the bytes run on the
 * worker, which hands an Outcome back to the main thread; there Finish records it in _loaded and
 * calls the caller. No lock guards _loaded, so the public methods belong on the main thread too.
 * Each successful load needs its own UnloadAsset, or the entry stays.
 */
#include "platform/packages/AssetLoader.h"

#include "platform/base/AtomicFile.h"
#include "platform/base/Sha256.h"
#include "platform/framework/AppLog.h"

#include <fstream>
#include <tuple>

namespace packages {
using base::AtomicFile;
using base::Sha256;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Largest single asset read from the editor source folder.
constexpr size_t MAX_EDITOR_ASSET_BYTES = size_t(1) << 30;

// Returns the whole range or an error, never a part: 10 bytes asked at offset 95 of a 100-byte
// file yield 5, which sets the stream's fail bit.
base::Result<std::vector<uint8_t>> ReadRange(const fs::path& file, int64_t offset, int64_t size) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return base::Status::Error(base::StatusCode::IoError, "cannot open " + file.string());
    in.seekg(offset);
    std::vector<uint8_t> out(static_cast<size_t>(size));
    // An empty asset skips the read; gcount() is then still 0 and equals `size`, so the result is
    // an empty vector and not an error.
    if (size > 0) in.read(reinterpret_cast<char*>(out.data()), size);
    if (!in || in.gcount() != size)
        return base::Status::Error(base::StatusCode::IoError, "cannot read " + std::to_string(size) + " bytes at " +
                                                                  std::to_string(offset) + " of " + file.string());
    return out;
}

}  // namespace

// What a load produced, built on the worker or the main thread and consumed by Finish. A default
// one counts as failed, so success has to be set explicitly.
struct AssetLoader::Outcome {
    bool ok = false;
    LoadAssetStatus status = LoadAssetStatus::Failed;
    std::string error;
    std::shared_ptr<engine::TextBlob> asset;
    std::string sha256;
    std::vector<std::string> warnings;  // for the log, written on the main thread

    static Outcome Failed(std::string error, LoadAssetStatus status = LoadAssetStatus::Failed) {
        Outcome out;
        out.status = status;
        out.error = std::move(error);
        return out;
    }
    // Checks and wraps the bytes of one asset. Worker thread.
    static Outcome Deliver(const PackageManifest::Asset& a, std::vector<uint8_t> bytes, bool checkHash) {
        std::string sha = Sha256::OfBytes(bytes.data(), bytes.size());
        // Compared as text, so the manifest's hash must use the same letter case as OfBytes.
        if (checkHash && sha != a.Sha256)
            return Failed("asset \"" + a.Address + "\": sha256 mismatch (expected " + a.Sha256 + ", got " + sha + ")");
        // The hash kept with the asset is the manifest's, and only where the bytes were checked
        // against it: the editor folder has no manifest, so nothing vouches for its bytes.
        Outcome out;
        out.ok = true;
        out.status = LoadAssetStatus::Success;
        out.asset = std::make_shared<engine::TextBlob>(a.Name, std::move(bytes));
        out.sha256 = checkHash ? a.Sha256 : "";
        return out;
    }
};

// One load. Main thread; `manifest` (immutable) keeps `bundle` and `asset` alive for the worker.
struct AssetLoader::Request {
    int id = 0;
    std::string location;
    // The name after Resolve; together with `location` it forms the key in _loaded.
    std::string package;
    LoadAssetCallbacks callbacks;
    std::any userData;
    int priority = 0;
    // Taken before the load is queued, so the duration reported to the caller includes waiting for
    // the worker or the server.
    Clock::time_point start;
    std::shared_ptr<const PackageManifest> manifest;
    // Null until Start has found the location, as is `asset`; both point into `manifest`.
    const PackageManifest::Bundle* bundle = nullptr;
    const PackageManifest::Asset* asset = nullptr;
};

AssetLoader::AssetLoader(std::shared_ptr<base::MainThreadQueue> queue, BackgroundWorker& worker,
                         ResourceServerClient& server, const PackageTable& packages)
    : _queue(std::move(queue)), _worker(worker), _server(server), _packages(packages) {}

// Lists one entry per asset of each bundle carrying the tag: a tagged bundle with three assets
// gives three entries that share BundleName and Tags. A package that is not ready, or has no
// active manifest, gives an empty list and the reason is dropped.
std::vector<AssetInfo> AssetLoader::GetAssetInfos(const std::string& tag, const std::string& packageName) const {
    std::vector<AssetInfo> out;
    std::string error;
    auto state = _packages.Ready(packageName, error);
    if (!state || !state->active) return out;
    for (auto& b : state->active->Bundles) {
        if (!b.HasTag(tag)) continue;
        for (auto& a : b.Assets) out.push_back(AssetInfo{a.Address, a.Name, b.FileName, b.Tags, a.SizeBytes, a.Sha256});
    }
    return out;
}

// The callbacks do not receive the returned id; `userData` is what lets a caller tell its loads
// apart there.
int AssetLoader::LoadAssetAsync(const std::string& location, LoadAssetCallbacks callbacks, int priority,
                                std::any userData, const std::string& packageName) {
    auto req = std::make_shared<Request>();
    req->id = _nextLoadId++;
    req->location = location;
    req->package = _packages.Resolve(packageName);
    req->callbacks = std::move(callbacks);
    req->userData = std::move(userData);
    req->priority = priority;
    req->start = Clock::now();
    Start(req);
    return req->id;
}

// Wraps the callback form in an operation. Both callbacks hold `op`, so it lives until the load
// has ended even if the caller lets go of it.
std::shared_ptr<AssetLoadOperation> AssetLoader::LoadTextBlobAsync(const std::string& location,
                                                                   const std::string& packageName) {
    auto op = std::make_shared<AssetLoadOperation>(location);
    op->MarkProcessing();
    LoadAssetCallbacks cb;
    cb.LoadAssetSuccessCallback = [this, op](const std::string&, std::shared_ptr<engine::TextBlob> asset, float,
                                             const std::any&) {
        // Works because Finish enters the asset in _loaded before it runs this callback; looked up
        // earlier, the hash would be "".
        std::string sha = ExpectedSha256(asset);
        op->SucceedWith(std::move(asset), std::move(sha));
    };
    cb.LoadAssetFailureCallback = [op](const std::string&, LoadAssetStatus, const std::string& error, const std::any&) {
        op->Fail(error);
    };
    LoadAssetAsync(location, std::move(cb), 0, {}, packageName);
    return op;
}

// For callers that need only the asset: `done` gets null on failure, and the status and error text
// are dropped.
int AssetLoader::LoadTextBlobAsync(const std::string& location,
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

// Main thread: finds where the bytes lie and reads them on the worker (or fetches them).
void AssetLoader::Start(std::shared_ptr<Request> req) {
    // Failures found here go through Later and not straight to Finish, so LoadAssetAsync has
    // returned its id before the caller's callback runs.
    auto fail = [this, req](LoadAssetStatus status, std::string error) {
        Later([this, req, status, error] { Finish(req, Outcome::Failed(error, status)); });
    };
    std::string error;
    auto state = _packages.Ready(req->package, error);
    if (!state) return fail(LoadAssetStatus::NotReady, "cannot load \"" + req->location + "\": " + error);

    // An asset still in use is shared without another read or a look at the manifest. This comes
    // after the readiness check, so a package that is not ready fails even for a loaded asset.
    if (auto it = _loaded.find(KeyOf(req->package, req->location)); it != _loaded.end()) {
        // A copy, because the last user may unload the entry before Finish runs; Finish then
        // enters the asset again from this Outcome.
        Outcome again;
        again.ok = true;
        again.status = LoadAssetStatus::Success;
        again.asset = it->second.asset;
        again.sha256 = it->second.sha256;
        Later([this, req, again] { Finish(req, again); });
        return;
    }
    // Without an active manifest both pointers stay null, and the load ends as NotExist just like
    // an unknown location.
    if (state->active) std::tie(req->bundle, req->asset) = state->active->FindAsset(req->location);
    if (!req->asset)
        return fail(LoadAssetStatus::NotExist,
                    "no asset at location \"" + req->location + "\" in package " + req->package);
    req->manifest = state->active;
    // Copied out of the request so that the worker closures need not touch it; they capture
    // `manifest` as well, since these raw pointers are valid only while it lives.
    const PackageManifest::Bundle* bundle = req->bundle;
    const PackageManifest::Asset* asset = req->asset;
    auto manifest = req->manifest;
    // Main thread.
    auto done = [this, req](base::Result<Outcome> r) { Finish(req, std::move(r)); };

    // The editor folder holds each asset as a file of its own, so neither the bundle nor the
    // asset's offset plays a part.
    if (state->mode == ResourcePlayMode::EditorSimulate) {
        fs::path file = state->editorRoot / asset->Address;  // the address passed SafeName
        // Worker thread.
        auto work = [manifest, asset, file]() -> base::Result<Outcome> {
            auto bytes = AtomicFile::Read(file, MAX_EDITOR_ASSET_BYTES);
            // A read error travels as a failed Outcome inside an ok Result. Finish also accepts a
            // failed Result, so either form reaches the failure callback.
            if (!bytes.IsOk()) return Outcome::Failed(bytes.GetStatus().Text());
            return Outcome::Deliver(*asset, std::vector<uint8_t>(bytes->begin(), bytes->end()), false);
        };
        _worker.Run(std::move(work), std::move(done), req->priority);
        return;
    }

    fs::path localFile;
    std::shared_ptr<PackageCache> fromCache;
    // The built-in copy wins over the cached one. `fromCache` is set only when the cache supplied
    // the path, so a damaged built-in file never leads to an eviction.
    if (PackageState::BuiltinHas(state->builtin.get(), *bundle)) {
        localFile = state->builtinDir / bundle->FileName;
    } else if (state->cache) {
        localFile = state->cache->Locate(*bundle);
        if (!localFile.empty()) fromCache = state->cache;
    }
    if (!localFile.empty()) {
        // Worker thread.
        auto work = [manifest, asset, bundle, fromCache, localFile]() -> base::Result<Outcome> {
            // Only the asset's own part of the bundle is read: offset 4096 and size 100 give bytes
            // 4096 to 4195.
            auto read = ReadRange(localFile, asset->Offset, asset->SizeBytes);
            if (!read.IsOk()) return Outcome::Failed(read.GetStatus().Text());
            std::vector<uint8_t> bytes = std::move(read).Value();
            // A cached file changed behind the index's back is dropped from the cache, so that
            // the next start finds it due instead of refusing it for good.
            std::vector<std::string> warnings;
            // Hashed here because Deliver takes the bytes away and reports a mismatch only as
            // text. Evicting does not rescue this load: Deliver finds the same mismatch and fails
            // it.
            if (fromCache && Sha256::OfBytes(bytes.data(), bytes.size()) != asset->Sha256) {
                if (auto s = fromCache->Evict(*bundle); !s.IsOk()) warnings.push_back("cache eviction: " + s.Text());
            }
            Outcome out = Outcome::Deliver(*asset, std::move(bytes), true);
            // Attached last, since Deliver returns a fresh Outcome whether it succeeds or fails.
            out.warnings = std::move(warnings);
            return out;
        };
        _worker.Run(std::move(work), std::move(done), req->priority);
        return;
    }

    // Only Web and Host may go to the server; in another mode a bundle found neither built in nor
    // cached ends the load.
    if (state->mode != ResourcePlayMode::Web && state->mode != ResourcePlayMode::Host)
        return fail(LoadAssetStatus::NotReady,
                    "bundle " + bundle->FileName + " of asset \"" + req->location + "\" is not in the package");
    FetchBundle(std::move(req), std::move(state));
}

// Main thread: a bundle that is not local is fetched whole.
void AssetLoader::FetchBundle(std::shared_ptr<Request> req, std::shared_ptr<PackageState> state) {
    // The reference stays valid during the fetch because `fetched` holds the request, which holds
    // the manifest.
    const auto& bundle = *req->bundle;
    // Main thread.
    auto fetched = [this, req, state](ResourceServerClient::Outcome r) { KeepAndDeliver(req, state, std::move(r)); };
    _server.Fetch(bundle.FileName, 60, static_cast<size_t>(bundle.SizeBytes), std::move(fetched));
}

// Main thread: checks the fetched bundle whole, then keeps it (Host) and cuts the asset out on
// the worker.
void AssetLoader::KeepAndDeliver(std::shared_ptr<Request> req, std::shared_ptr<PackageState> state,
                                 ResourceServerClient::Outcome r) {
    const PackageManifest::Bundle* bundle = req->bundle;
    const PackageManifest::Asset* asset = req->asset;
    // A failure reaches the load in the next drain, as a job's would.
    auto failLater = [this, req](std::string error) {
        Later([this, req, error] { Finish(req, Outcome::Failed(error)); });
    };
    if (!r.Ok) return failLater(r.Error);
    // The whole bundle is checked before any work is posted, so bytes that do not match the
    // manifest reach neither the cache nor the caller.
    if (r.Sha256 != bundle->Sha256 || static_cast<int64_t>(r.Body.size()) != bundle->SizeBytes)
        return failLater("bundle " + bundle->FileName + ": sha256 mismatch (expected " + bundle->Sha256 + ", got " +
                         r.Sha256 + ")");
    // Shared, so that copying the closure does not copy the bundle.
    auto body = std::make_shared<const std::string>(std::move(r.Body));
    auto cache = state->cache;
    auto manifest = req->manifest;
    // Worker thread. The asset is delivered either way; a bundle that could not be kept is
    // fetched again by the next load.
    auto work = [manifest, bundle, asset, cache, body]() -> base::Result<Outcome> {
        // The order matters: the bytes go to a temporary file, CommitFile takes that file over,
        // and the index is committed last, once the file is in place. The first step that fails
        // ends the sequence.
        auto keep = [&]() -> base::Status {
            auto tmp = cache->MakeTempPath(bundle->FileName);
            if (tmp.empty())
                return base::Status::Error(base::StatusCode::InvalidArgument,
                                           "unsafe bundle name \"" + bundle->FileName + "\"");
            if (auto s = AtomicFile::Write(tmp, *body, false); !s.IsOk()) return s;
            if (auto s = cache->CommitFile(tmp, bundle->FileName, bundle->SizeBytes, bundle->Sha256, bundle->Sha256);
                !s.IsOk())
                return s;
            return cache->CommitIndex();
        };
        // Without a cache there is nothing to keep, which counts as success and gives no warning.
        base::Status kept = cache ? keep() : base::Status::Ok();
        // Offsets count from the start of the bundle: offset 200 and size 50 cut out bytes 200 to
        // 249. The asset is then checked against its own hash, separate from the bundle's.
        auto begin = body->begin() + asset->Offset;
        Outcome out = Outcome::Deliver(*asset, std::vector<uint8_t>(begin, begin + asset->SizeBytes), true);
        if (!kept.IsOk())
            out.warnings.push_back("bundle " + bundle->FileName + " not kept in the cache: " + kept.Text());
        return out;
    };
    // Main thread.
    auto done = [this, req](base::Result<Outcome> outcome) { Finish(req, std::move(outcome)); };
    _worker.Run(std::move(work), std::move(done), req->priority);
}

// Main thread: counts the load and runs exactly one of its callbacks.
void AssetLoader::Finish(const std::shared_ptr<Request>& req, base::Result<Outcome> r) {
    Outcome out = r.IsOk() ? std::move(r).Value() : Outcome::Failed(r.GetStatus().Text());
    for (auto& w : out.warnings) framework::AppLog::Warning(w);
    float duration = std::chrono::duration<float>(Clock::now() - req->start).count();
    if (out.ok) {
        // Creates the entry on the first success for this key and finds it on later ones.
        auto& entry = _loaded[KeyOf(req->package, req->location)];
        // Two loads of one location can be under way at once, each with its own blob. The first to
        // finish is kept; the second's is dropped and its caller gets the first, so one key never
        // has two blobs.
        if (!entry.asset) {
            entry.asset = std::move(out.asset);
            entry.sha256 = std::move(out.sha256);
        }
        // Counted per load and not per blob, and before the callback, which therefore sees a
        // complete entry.
        ++entry.refCount;
        if (req->callbacks.LoadAssetSuccessCallback)
            req->callbacks.LoadAssetSuccessCallback(req->location, entry.asset, duration, req->userData);
        return;
    }
    if (req->callbacks.LoadAssetFailureCallback)
        req->callbacks.LoadAssetFailureCallback(req->location, out.status, out.error, req->userData);
}

// Gives back one load, found by the blob's identity and not its content. Null or a blob not in
// _loaded is ignored.
void AssetLoader::UnloadAsset(const std::shared_ptr<engine::TextBlob>& asset) {
    if (!asset) return;
    for (auto it = _loaded.begin(); it != _loaded.end(); ++it) {
        if (it->second.asset != asset) continue;
        // After two loads the first unload only lowers the count and the second erases the entry.
        // The blob itself lives on while someone still holds the pointer. The return follows at
        // once because erasing invalidates `it`.
        if (--it->second.refCount <= 0) _loaded.erase(it);
        return;
    }
}

// Gives "" for null, for an asset no longer loaded, and for one from the editor folder, whose
// bytes were not checked against a hash.
std::string AssetLoader::ExpectedSha256(const std::shared_ptr<engine::TextBlob>& asset) const {
    if (!asset) return "";
    for (auto& [key, entry] : _loaded)
        if (entry.asset == asset) return entry.sha256;
    return "";
}

}  // namespace packages
