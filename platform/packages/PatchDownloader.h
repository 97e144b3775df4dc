#pragma once
// Downloads the due resource files of one package into its cache.
//
// Threads. BeginDownload starts the downloader's own threads: the network threads of a
// net::TransferEngine, which write and hash the bytes of the transfers into temporary files of
// the cache as they arrive (each thread in a temporary folder of its own), and a commit thread
// that moves checked files into the cache (PackageCache::CommitFile, whose batched index commits
// sync the files and must not hold up the transfers). The downloader decides what to fetch and
// what to keep: which file next, from which address, how often, and whether what arrived enters
// the cache. Everything the system sees happens on the main thread, in Update(), which the
// ResourceService calls once per frame: the "http" transcript records, at most one progress
// report, and at the end either the one error report or the success.
//
// Durability without an fsync per file on the transfer path: the write-back of each file is
// started when it arrives, the cache commits its index in batches (the batch's files synced
// several at once, then one journal append), and the last commit comes before the outcome, also
// after a failure, so every file that arrived is vouched for.
//
// Checks. A file enters the cache only when the transfer ended with HTTP 200 and exactly the
// manifest's size and SHA-256; anything else (an HTTP error, a reset, a short or long body, wrong
// bytes, no byte for TimeoutSeconds, slower than the low-speed limit, an address that is not
// https://, which is refused before anything is sent) is one failed attempt.
// Attempts alternate between the primary and the fallback URL, up to 1 + RetryCount per file.
// Once a file has failed for good no further transfer starts; the running ones end on their own,
// files that arrived stay cached, and the error report names the first file that failed for
// good. Why each file failed for good goes to the engine log, since the error report's text is
// shown nowhere.
//
// Memory stays bounded whatever the number or size of files: one receive buffer per running
// transfer, no file held in memory.

#include "platform/net/LowSpeedLimit.h"
#include "platform/packages/DueFile.h"
#include "platform/packages/PackageCache.h"
#include "platform/tasks/AsyncOperation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace packages {

struct PatchDownloaderSettings {
    std::string PackageName;
    int MaxParallelDownloads = 8;
    int RetryCount = 3;
    // A transfer that receives no byte for this long (or cannot connect within it) fails.
    int TimeoutSeconds = 60;
    // A transfer slower than this for its window (TimeoutSeconds at most) fails too.
    net::LowSpeedLimit LowSpeed;
    std::string CaFile;  // CA bundle for HTTPS; empty = the system's
};

// A progress report.
struct DownloadUpdateData {
    std::string PackageName;
    float Progress = 0;  // downloaded bytes / total bytes
    int32_t TotalDownloadCount = 0;
    int32_t CurrentDownloadCount = 0;  // files that have arrived
    int64_t TotalDownloadBytes = 0;
    int64_t CurrentDownloadBytes = 0;
};

// The report of the first file that failed for good.
struct DownloadErrorData {
    std::string PackageName;
    std::string FileName;
    std::string ErrorInfo;
};

class PatchDownloader : public tasks::AsyncOperation {
public:
    static constexpr int MAX_PARALLEL_LIMIT = 64;

    using DownloadUpdateCallback = std::function<void(const DownloadUpdateData&)>;
    using DownloadErrorCallback = std::function<void(const DownloadErrorData&)>;

    // `cache` is null in the play modes without a cache (then `files` is empty).
    PatchDownloader(std::vector<DueFile> files, std::shared_ptr<PackageCache> cache, PatchDownloaderSettings settings);
    PatchDownloader(DueList files, std::shared_ptr<PackageCache> cache, PatchDownloaderSettings settings);
    ~PatchDownloader() override;
    PatchDownloader(const PatchDownloader&) = delete;
    PatchDownloader& operator=(const PatchDownloader&) = delete;

    // Fixed when the downloader is made.
    int32_t TotalDownloadCount() const { return _totalCount; }
    int64_t TotalDownloadBytes() const { return _totalBytes; }
    const std::shared_ptr<PackageCache>& Cache() const { return _cache; }
    const PatchDownloaderSettings& Settings() const { return _settings; }

    // One slot each: setting a handler replaces the previous one. Both run on the main thread,
    // inside Update().
    void SetDownloadUpdateCallback(DownloadUpdateCallback callback) { _onUpdate = std::move(callback); }
    void SetDownloadErrorCallback(DownloadErrorCallback callback) { _onError = std::move(callback); }

    // Starts the transfers (main thread). Later calls do nothing. The outcome comes in a later
    // Update(), even when nothing is due.
    void BeginDownload();
    // Stops every transfer and both threads; temporary files are removed. The operation fails
    // with "aborted" unless it had ended. Main thread; also run by the destructor.
    void Abort();

    // The values of the latest progress report (main thread).
    int64_t DownloadedBytes() const { return _downloadedBytes; }
    int32_t CurrentDownloadCount() const { return _currentCount; }
    float Progress() const;

    // Main thread, once per frame.
    void Update();

    // The files of the run, either form (defined in the source file).
    struct DueSet;
    // State shared with the downloader's threads (defined in the source file).
    struct Shared;

private:
    PatchDownloader(std::shared_ptr<const DueSet> files, std::shared_ptr<PackageCache> cache,
                    PatchDownloaderSettings settings);
    void Report();
    void StopThreads();

    std::shared_ptr<const DueSet> _files;
    std::shared_ptr<PackageCache> _cache;
    PatchDownloaderSettings _settings;
    int32_t _totalCount = 0;
    int64_t _totalBytes = 0;

    DownloadUpdateCallback _onUpdate;
    DownloadErrorCallback _onError;
    std::shared_ptr<Shared> _shared;
    std::thread _network;
    bool _begun = false;
    int64_t _downloadedBytes = 0;
    int32_t _currentCount = 0;
};

}  // namespace packages
