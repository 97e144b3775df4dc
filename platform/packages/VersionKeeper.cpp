#include "platform/packages/VersionKeeper.h"

#include "platform/framework/AppLog.h"

#include <string>
#include <vector>

namespace packages {

void VersionKeeper::MarkComplete(PackageState& state, const std::shared_ptr<const PackageManifest>& manifest) {
    if (!state.cache || !manifest) return;
    const bool builtin = manifest == state.builtin;
    if (state.complete == manifest || (builtin && !state.complete)) return;
    state.complete = builtin ? nullptr : manifest;
    if (state.pending == manifest) state.pending = nullptr;
    // Recorded durably (every file the step brought is already vouched for by the committed
    // index), then the copies that no kept version lists any more go.
    auto cache = state.cache;
    std::string package = state.name;
    std::string version = builtin ? "" : manifest->Version;
    std::string pendingVersion = state.pending ? state.pending->Version : "";
    // Worker thread: the manifests are immutable, and the list of what they need (one entry per
    // bundle, tens of thousands in a large package) is made here rather than in the frame.
    auto work = [cache, active = state.active, complete = state.complete, pending = state.pending,
                 shipped = state.builtin, package, version,
                 pendingVersion]() -> base::Result<std::vector<std::string>> {
        auto needed = PackageState::CachedBundlesOf(shipped.get(), {active.get(), complete.get(), pending.get()});
        std::vector<std::string> warnings;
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
    auto done = [](base::Result<std::vector<std::string>> r) {
        if (r.IsOk()) {
            for (auto& w : r.Value()) framework::AppLog::Warning(w);
        } else if (r.GetStatus().Code() != base::StatusCode::ShutDown) {
            framework::AppLog::Warning("complete version not recorded: " + r.GetStatus().Text());
        }
    };
    _worker.Run(std::move(work), std::move(done));
}

void VersionKeeper::ClearCache(PackageState& state, ClearCacheMode mode, std::shared_ptr<ClearCacheOperation> op) {
    // What the active, the complete and the pending version list stays; clearing everything
    // leaves the built-in package as the complete version.
    std::vector<std::shared_ptr<const PackageManifest>> kept;
    if (mode == ClearCacheMode::ClearUnusedBundleFiles) {
        kept = {state.active, state.complete, state.pending};
    } else {
        state.complete = nullptr;
    }
    std::vector<const PackageManifest::Bundle*> needed;
    for (auto& m : kept)
        if (m)
            for (auto& b : m->Bundles) needed.push_back(&b);
    auto cache = state.cache;
    const bool forget = mode != ClearCacheMode::ClearUnusedBundleFiles;
    const std::string package = state.name;
    std::string pendingVersion = state.pending ? state.pending->Version : "";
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
        if (r->Status.IsOk()) op->Succeed();
        else op->Fail(r->Status.Text());
    };
    _worker.Run(std::move(work), std::move(done));
}

}  // namespace packages
