/*
 * Answers version requests and brings a package to a named manifest version. What the package
 * state can settle is answered through the queue; the rest runs as a chain of server callbacks
 * sharing one Fetch, each storing its text and starting the next request. The last one hands the
 * texts to a worker job, whose result returns to Activate, where a fetched manifest enters the
 * package state. A step that fails ends the operation and leaves the active version as it was.
 */
#include "platform/packages/ManifestUpdater.h"

#include "platform/base/SafeName.h"
#include "platform/engine/EngineLog.h"
#include "platform/framework/AppLog.h"
#include "platform/packages/LocalPackageReader.h"
#include "platform/packages/ManifestVerifier.h"
#include "platform/packages/PublisherSignature.h"

#include <chrono>
#include <vector>

namespace packages {
using base::SafeName;

// One manifest update: what it was asked for and the files fetched so far. Main thread.
struct ManifestUpdater::Fetch {
    std::shared_ptr<PackageState> state;
    std::shared_ptr<UpdatePackageManifestOperation> op;
    std::string package;
    std::string version;
    int timeoutSeconds = 60;
    // Each text is filled by its own step and moved out by Verify, so none can be read from here
    // afterwards.
    std::string hash, json, sig;
};

// What the worker's check hands back.
struct ManifestUpdater::Verified {
    // Null when the check refused the files or the cache could not store them; error then says
    // why.
    std::shared_ptr<const PackageManifest> manifest;
    std::string error;
    std::string engineError;
    // Trouble while clearing or checking the cache. It is logged but does not stop the new version
    // from becoming active.
    std::vector<std::string> warnings;
};

// The worker and the server client are held by reference and the callbacks below capture this, so
// all three must outlive any running request or job.
ManifestUpdater::ManifestUpdater(std::shared_ptr<base::MainThreadQueue> queue, BackgroundWorker& worker,
                                 ResourceServerClient& server, std::string publisherKey, IsCurrent isCurrent)
    : _queue(std::move(queue)),
      _worker(worker),
      _server(server),
      _publisherKey(std::move(publisherKey)),
      _isCurrent(std::move(isCurrent)) {}

void ManifestUpdater::RequestVersion(const std::shared_ptr<PackageState>& state, bool appendTimeTicks,
                                     int timeoutSeconds, std::shared_ptr<RequestPackageVersionOperation> op) {
    if (state->mode == ResourcePlayMode::EditorSimulate) {
        Later([op] { op->SucceedWith(LocalPackageReader::SIMULATE_VERSION); });
        return;
    }
    if (state->mode == ResourcePlayMode::Offline) {
        std::string v = state->builtin->Version;
        Later([op, v] { op->SucceedWith(v); });
        return;
    }
    // With the time in milliseconds in the query, the address changes from one request to a later
    // one, so an HTTP cache keyed by address does not answer with an old version file. Without
    // appendTimeTicks the query stays empty.
    std::string query;
    if (appendTimeTicks)
        query = "t=" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
    // Main thread.
    auto done = [op](ResourceServerClient::Outcome r) {
        if (!r.Ok) return op->Fail(r.Error);
        // Trimmed before the check, so "1.2.0" followed by a line break is judged and reported as
        // "1.2.0". The text comes from the server and may later become part of file names, hence
        // the check; the error quotes at most 64 characters of it.
        std::string v = ManifestVerifier::Trim(r.Body);
        if (!SafeName::IsSafeVersion(v))
            return op->Fail("the resource server sent an invalid package version \"" + v.substr(0, 64) + "\"");
        op->SucceedWith(v);
    };
    _server.Fetch(PackageManifest::VersionFileName(state->name), timeoutSeconds, MAX_SMALL_FILE_BYTES, std::move(done),
                  query);
}

void ManifestUpdater::UpdateManifest(const std::shared_ptr<PackageState>& state, int timeoutSeconds,
                                     std::shared_ptr<UpdatePackageManifestOperation> op) {
    // A copy, because op is moved into the fetch further down while the version is still needed.
    const std::string version = op->PackageVersion();
    switch (state->mode) {
        case ResourcePlayMode::EditorSimulate: Later([op] { op->Succeed(); }); return;
        case ResourcePlayMode::Offline: {
            std::string have = state->builtin->Version;
            Later([op, have, version] {
                if (have == version) op->Succeed();
                else op->Fail("the built-in package holds version " + have + ", not " + version);
            });
            return;
        }
        default: break;
    }
    if (!SafeName::IsSafeVersion(version)) {
        Later([op, version] { op->Fail("\"" + version.substr(0, 64) + "\" is not a valid package version"); });
        return;
    }
    if (state->active && state->active->Version == version) {
        Later([op] { op->Succeed(); });
        return;
    }
    // A version kept in the cache (checked when the package was initialised) needs no request.
    for (auto& kept : {state->pending, state->complete}) {
        // Either manifest may be null. With 1.2 pending and 1.1 complete, asking for 1.1 makes it
        // active again and leaves 1.2 pending.
        if (!kept || kept->Version != version) continue;
        state->active = kept;
        Later([op] { op->Succeed(); });
        return;
    }
    // Tested before the first request, so nothing is downloaded that could not be checked. The
    // kept versions above need no key here, as they are already loaded.
    if (!PublisherSignature::IsPublicKeyText(_publisherKey)) {
        Later([op] {
            op->Fail("PublisherKey is not set to a valid Ed25519 public key (hex): manifests cannot be checked");
        });
        return;
    }
    auto fetch = std::make_shared<Fetch>();
    fetch->state = state;
    fetch->op = std::move(op);
    fetch->package = state->name;
    fetch->version = version;
    fetch->timeoutSeconds = timeoutSeconds;
    FetchHash(std::move(fetch));
}

// Main thread: step 1 of 4, the hash.
void ManifestUpdater::FetchHash(std::shared_ptr<Fetch> fetch) {
    auto name = PackageManifest::HashFileName(fetch->package, fetch->version);
    // Main thread.
    auto done = [this, fetch](ResourceServerClient::Outcome r) {
        if (!r.Ok) return fetch->op->Fail(r.Error);
        fetch->hash = std::move(r.Body);
        FetchJson(fetch);
    };
    // The full timeout goes to each of the three requests, so an update given 60 seconds may take
    // longer than that in total.
    _server.Fetch(name, fetch->timeoutSeconds, MAX_SMALL_FILE_BYTES, std::move(done));
}

// Main thread: step 2 of 4, the manifest.
void ManifestUpdater::FetchJson(std::shared_ptr<Fetch> fetch) {
    auto name = PackageManifest::ManifestFileName(fetch->package, fetch->version);
    // Main thread.
    auto done = [this, fetch](ResourceServerClient::Outcome r) {
        if (!r.Ok) return fetch->op->Fail(r.Error);
        fetch->json = std::move(r.Body);
        FetchSignature(fetch);
    };
    _server.Fetch(name, fetch->timeoutSeconds, MAX_MANIFEST_BYTES, std::move(done));
}

// Main thread: step 3 of 4, the signature.
void ManifestUpdater::FetchSignature(std::shared_ptr<Fetch> fetch) {
    auto name = PackageManifest::SignatureFileName(fetch->package, fetch->version);
    // Main thread.
    auto done = [this, fetch](ResourceServerClient::Outcome r) {
        if (!r.Ok) return fetch->op->Fail(r.Error);
        fetch->sig = std::move(r.Body);
        Verify(fetch);
    };
    _server.Fetch(name, fetch->timeoutSeconds, MAX_SMALL_FILE_BYTES, std::move(done));
}

// Main thread: step 4 of 4, check and store off the main thread. The new version is pending
// until its download step is over; the complete one keeps its manifest and its files meanwhile.
void ManifestUpdater::Verify(std::shared_ptr<Fetch> fetch) {
    // All the worker needs, so that it never reads PackageState, which the main thread may change
    // meanwhile. The shared pointers keep the cache and both manifests alive until the job ends.
    struct Files {
        std::string package, version, hash, json, sig, publisherKey;
        std::shared_ptr<PackageCache> cache;
        std::shared_ptr<const PackageManifest> builtin, complete;
    };
    // The worker gets copies; the fetched texts are complete here and only the worker touches
    // them from now on.
    auto files = std::make_shared<Files>(Files{fetch->package, fetch->version, std::move(fetch->hash),
                                               std::move(fetch->json), std::move(fetch->sig), _publisherKey,
                                               fetch->state->cache, fetch->state->builtin, fetch->state->complete});
    // Worker thread.
    auto work = [files]() -> base::Result<Verified> {
        Files& f = *files;
        Verified v;
        // Passing a signature text makes the signature mandatory. A refusal returns before the
        // cache is touched, so files that fail the check are never stored.
        auto m = ManifestVerifier::Check(f.package, f.version, f.hash, f.json, &f.sig, f.publisherKey);
        if (!m.IsOk()) {
            v.error = m.GetStatus().Text();
            return v;
        }
        // A package without a cache skips storing and clearing; its manifest is only made active.
        if (f.cache) {
            if (auto s = f.cache->StoreManifest(f.package, f.version, f.hash, f.json, f.sig); !s.IsOk()) {
                v.error = "manifest " + PackageManifest::ManifestFileName(f.package, f.version) +
                          " could not be stored: " + s.Text();
                // A local fault (a full disk) that the start may show as "cannot reach the
                // server": the log keeps the real reason.
                v.engineError = "package " + f.package + ": " + v.error;
                return v;
            }
            // Parsed and stored: the text (tens of megabytes for a large package) is not needed
            // for the cache check below.
            std::string().swap(f.json);
            // The new version need not be listed: StoreManifest has just written it to the version
            // file, and PruneManifests keeps whatever that file names. Pruning before storing
            // would lose this protection.
            std::vector<std::string> keep;
            if (f.complete) keep.push_back(f.complete->Version);
            if (auto s = f.cache->PruneManifests(f.package, keep); !s.IsOk())
                v.warnings.push_back("cache clearing: " + s.Text());
            // The complete manifest is passed along with the new one because Reconcile deletes a
            // copy the index does not vouch for when its digest is not among those listed for its
            // name. Copies already on disk that the new version shares are marked verified here.
            if (auto s =
                    f.cache->Reconcile(PackageState::CachedBundlesOf(f.builtin.get(), {m->get(), f.complete.get()}));
                !s.IsOk())
                v.warnings.push_back("cache check: " + s.Text());
        }
        // Moved out only now, since the cache check above still reads the manifest through m.
        v.manifest = std::move(m).Value();
        return v;
    };
    // Main thread.
    auto done = [this, fetch](base::Result<Verified> r) { Activate(fetch, std::move(r)); };
    _worker.Run(std::move(work), std::move(done), 500);
}

// Main thread.
void ManifestUpdater::Activate(const std::shared_ptr<Fetch>& fetch, base::Result<Verified> r) {
    auto& op = fetch->op;
    auto& state = fetch->state;
    if (!r.IsOk()) return op->Fail(r.GetStatus().Text());
    if (!r->engineError.empty()) engine::EngineLog::Error(r->engineError);
    for (auto& w : r->warnings) framework::AppLog::Warning(w);
    // If the package was initialised again meanwhile, this state is no longer the one in use, and
    // success would be reported for a version the current state does not have. The logging above
    // comes first, so a storage fault is recorded even then.
    if (!_isCurrent(state))
        return op->Fail("package " + state->name + " was initialised again during the manifest update");
    if (!r->manifest) return op->Fail(r->error);
    state->active = r->manifest;
    // The complete manifest is left alone, so both versions are kept from here on.
    if (state->cache) state->pending = r->manifest;
    // Comes last, so whatever reacts to the success finds the new version already in place.
    op->Succeed();
}

}  // namespace packages
