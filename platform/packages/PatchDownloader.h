#pragma once
// Downloader of the due resource files of a package into its cache.
//
// Placeholder shape: ResourceService::CreateResourceDownloader makes it from the due list; the
// transfers themselves (network thread, retries, progress and error callbacks, awaitable
// completion) are built on this class against the PackageCache API:
//   cache->MakeTempPath(name), write + hash bytes there, then
//   cache->CommitFile(temp, name, size, sha256, actualSha256), and cache->CommitIndex() after
//   a batch / at the end. Any thread may call these.
// ResourceService::Update calls Update() once per frame on the main thread.

#include "platform/packages/DueFile.h"
#include "platform/packages/PackageCache.h"
#include "platform/tasks/AsyncOperation.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace packages {

struct PatchDownloaderSettings {
    std::string PackageName;
    int MaxParallelDownloads = 8;
    int RetryCount = 3;
    int TimeoutSeconds = 60;
    std::string CaFile;
};

class PatchDownloader : public tasks::AsyncOperation {
public:
    // `cache` is null in the play modes without a cache (then `files` is empty).
    PatchDownloader(std::vector<DueFile> files, std::shared_ptr<PackageCache> cache, PatchDownloaderSettings settings);

    int32_t TotalDownloadCount() const { return static_cast<int32_t>(_files.size()); }
    int64_t TotalDownloadBytes() const { return _totalBytes; }
    const std::vector<DueFile>& Files() const { return _files; }
    const std::shared_ptr<PackageCache>& Cache() const { return _cache; }
    const PatchDownloaderSettings& Settings() const { return _settings; }

    // Main thread, once per frame.
    void Update();

private:
    std::vector<DueFile> _files;
    std::shared_ptr<PackageCache> _cache;
    PatchDownloaderSettings _settings;
    int64_t _totalBytes = 0;
};

}  // namespace packages
