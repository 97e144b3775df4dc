#pragma once
// Keeps a Host-mode package's versions on disk: records a version as complete once its download
// step is over and then removes the cached copies that no kept version (active, complete,
// pending) lists; clears the cache on request. Until a newer version is complete, the previous
// complete one keeps its manifest and its files.
//
// Main thread: calls and completions; the disk work runs as worker jobs on copies (immutable
// manifests, the thread-safe cache).

#include "platform/packages/BackgroundWorker.h"
#include "platform/packages/ClearCacheMode.h"
#include "platform/packages/ClearCacheOperation.h"
#include "platform/packages/PackageState.h"

#include <memory>

namespace packages {

class VersionKeeper {
public:
    explicit VersionKeeper(BackgroundWorker& worker) : _worker(worker) {}

    // The download step of `manifest` is over. Nothing happens outside the Host mode, or when it
    // is already the complete version.
    void MarkComplete(PackageState& state, const std::shared_ptr<const PackageManifest>& manifest);
    // Removes what the kept versions do not list; ClearAllBundleFiles forgets the complete
    // version too, leaving the built-in package as the complete one. `state` has a cache.
    void ClearCache(PackageState& state, ClearCacheMode mode, std::shared_ptr<ClearCacheOperation> op);

private:
    BackgroundWorker& _worker;
};

}  // namespace packages
