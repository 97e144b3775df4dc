#include "platform/packages/PatchDownloader.h"

#include "platform/engine/EngineLog.h"
#include "platform/engine/Transcript.h"
#include "platform/framework/AppLog.h"
#include "platform/net/TransferEngine.h"

#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

namespace packages {

namespace fs = std::filesystem;

namespace {

struct CommitJob {
    size_t Index = 0;
    fs::path Temp;
    std::string Sha256;
};

}  // namespace

struct PatchDownloader::DueSet {
    std::vector<DueFile> listed;
    DueList places;  // used when it names a manifest

    size_t Count() const { return places.Manifest ? places.Bundles.size() : listed.size(); }
    const PackageManifest::Bundle& BundleAt(size_t i) const { return places.Manifest->Bundles[places.Bundles[i]]; }
    const std::string& Name(size_t i) const { return places.Manifest ? BundleAt(i).FileName : listed[i].FileName; }
    int64_t Size(size_t i) const { return places.Manifest ? BundleAt(i).SizeBytes : listed[i].SizeBytes; }
    const std::string& Sha256(size_t i) const { return places.Manifest ? BundleAt(i).Sha256 : listed[i].Sha256; }
    // Attempts alternate between the primary and the fallback address.
    std::string Url(size_t i, int attempt) const {
        const bool primary = attempt % 2 == 0;
        if (places.Manifest) return places.Url(i, primary);
        const DueFile& f = listed[i];
        return primary || f.UrlFallback.empty() ? f.UrlPrimary : f.UrlFallback;
    }
};

// What to fetch and what to keep; the engine (net::TransferEngine) moves the bytes and calls the
// JobSource members on its network threads.
struct PatchDownloader::Shared : net::TransferEngine::JobSource {
    std::shared_ptr<const DueSet> files;
    std::shared_ptr<PackageCache> cache;
    PatchDownloaderSettings settings;
    int retryCount = 0;
    // Made and freed by the main thread around the downloader's threads.
    std::unique_ptr<net::TransferEngine> engine;
    // The temporary files of each network thread go to a folder of its own (made by that thread
    // when it first needs it, removed when the run is over), or to temp/ when it cannot be made.
    std::vector<std::optional<fs::path>> tempFolders;

    const fs::path& TempFolder(int lane) {
        auto& folder = tempFolders[static_cast<size_t>(lane)];
        if (!folder) {
            folder = cache->MakeTempFolder();
            if (folder->empty()) folder = cache->TempDir();
        }
        return *folder;
    }

    std::atomic<bool> abort{false};
    // Bytes of the files that arrived plus the bytes received so far by running attempts; a
    // failed attempt takes its bytes back.
    std::atomic<int64_t> downloadedBytes{0};
    std::atomic<int32_t> finishedCount{0};

    // The work shared by the network threads and the commit thread, under `workMutex`.
    std::mutex workMutex;
    std::deque<size_t> pending;
    std::vector<int> attempts;
    size_t inFlight = 0;  // files taken and not yet in the cache or back in `pending`
    bool stopStarting = false;

    // Threads -> main thread, under `mutex`.
    std::mutex mutex;
    std::vector<std::string> startedUrls;
    bool ended = false;
    bool failed = false;
    std::string failedFile;
    std::string failedError;
    std::string indexError;
    // Every file that failed for good with its reason, for the engine log (taken by Update).
    std::vector<std::pair<std::string, std::string>> failedForGood;

    // Network threads -> commit thread, under `commitMutex`.
    std::mutex commitMutex;
    std::condition_variable commitCv;
    std::deque<CommitJob> commitJobs;
    bool commitStop = false;

    void Wake() {
        if (engine) engine->Wake();
    }

    // The next file to start, if any may start: its attempt alternates between the primary and
    // the fallback address. A file that cannot get a temporary name fails the attempt at once.
    std::optional<net::TransferEngine::Job> NextJob(int lane) override {
        for (;;) {
            size_t index = 0;
            int attempt = 0;
            {
                std::lock_guard lock(workMutex);
                if (stopStarting || pending.empty()) return std::nullopt;
                index = pending.front();
                pending.pop_front();
                ++inFlight;
                attempt = attempts[index];
            }
            net::TransferEngine::Job job;
            job.Id = index;
            job.Url = files->Url(index, attempt);
            job.MaxBytes = files->Size(index);
            if (!cache) {
                Failed(index, "GET " + job.Url + " failed: the package has no cache");
                continue;
            }
            job.File = cache->MakeTempPath(files->Name(index), TempFolder(lane));
            if (job.File.empty()) {
                Failed(index, "GET " + job.Url + " failed: not a safe file name");
                continue;
            }
            return job;
        }
    }
    bool Exhausted() override {
        std::lock_guard lock(workMutex);
        return inFlight == 0 && (pending.empty() || stopStarting);
    }
    void Started(const net::TransferEngine::Job& job) override {
        std::lock_guard lock(mutex);
        startedUrls.push_back(job.Url);
    }
    void Received(const net::TransferEngine::Job&, int64_t bytes) override {
        downloadedBytes.fetch_add(bytes, std::memory_order_relaxed);
    }
    // A file enters the cache only with exactly the manifest's size and SHA-256; the commit
    // thread moves it in.
    void Ended(const net::TransferEngine::Job& job, net::TransferEngine::Outcome outcome) override {
        const size_t index = static_cast<size_t>(job.Id);
        const int64_t size = files->Size(index);
        const std::string& sha256 = files->Sha256(index);
        std::string why;
        if (outcome.Status.Code() == base::StatusCode::TooLarge)
            why = "the body is longer than the " + std::to_string(size) + " bytes the manifest lists";
        else if (!outcome.Status.IsOk()) why = outcome.Status.Text();
        else if (outcome.ReceivedBytes != size)
            why = "size mismatch (expected " + std::to_string(size) + ", got " + std::to_string(outcome.ReceivedBytes) +
                  ")";
        else if (outcome.Sha256 != sha256)
            why = "sha256 mismatch (expected " + sha256 + ", got " + outcome.Sha256 + ")";
        if (!why.empty()) {
            if (outcome.Status.IsOk()) {
                std::error_code ec;
                fs::remove(job.File, ec);
            }
            downloadedBytes.fetch_sub(outcome.ReceivedBytes, std::memory_order_relaxed);
            return Failed(index, "GET " + job.Url + " failed: " + why);
        }
        {
            std::lock_guard lock(commitMutex);
            commitJobs.push_back(CommitJob{index, job.File, outcome.Sha256});
        }
        commitCv.notify_one();
    }

    void Commit(const CommitJob& job) {
        std::string error;
        if (abort.load()) {
            std::error_code ec;
            fs::remove(job.Temp, ec);
            error = "aborted";
        } else {
            error = cache
                        ->CommitFile(job.Temp, files->Name(job.Index), files->Size(job.Index), files->Sha256(job.Index),
                                     job.Sha256)
                        .Text();
        }
        if (error.empty()) {
            Arrived();
        } else {
            downloadedBytes.fetch_sub(files->Size(job.Index), std::memory_order_relaxed);
            Failed(job.Index, std::move(error));
        }
    }

    // A committed file frees no transfer slot (its network thread took the next job when the
    // transfer ended): the network threads are woken only when the run may now be over.
    void Arrived() {
        finishedCount.fetch_add(1, std::memory_order_relaxed);
        bool exhausted = false;
        {
            std::lock_guard lock(workMutex);
            --inFlight;
            exhausted = inFlight == 0 && (pending.empty() || stopStarting);
        }
        if (exhausted) Wake();
    }
    // One failed attempt: the file goes to the front of the queue while it has attempts left and
    // nothing has failed for good; otherwise it has failed for good, and only the first such
    // file is reported.
    void Failed(size_t index, std::string why) {
        {
            std::lock_guard lock(workMutex);
            --inFlight;
            if (!stopStarting && ++attempts[index] <= retryCount) {
                pending.push_front(index);
            } else if (!abort.load()) {
                std::lock_guard lock2(mutex);
                failedForGood.emplace_back(files->Name(index), why);
                if (!stopStarting) {
                    stopStarting = true;
                    failed = true;
                    failedFile = files->Name(index);
                    failedError = std::move(why);
                }
            }
        }
        Wake();
    }
};

namespace {

// The commit thread: renames checked files into the cache in arrival order. CommitFile commits
// a batch every few hundred files (the files' syncs and one journal append), which is why it is
// kept off the network threads.
void CommitMain(PatchDownloader::Shared* s) {
    for (;;) {
        CommitJob job;
        {
            std::unique_lock lock(s->commitMutex);
            s->commitCv.wait(lock, [&] { return s->commitStop || !s->commitJobs.empty(); });
            if (s->commitJobs.empty()) return;
            job = std::move(s->commitJobs.front());
            s->commitJobs.pop_front();
        }
        s->Commit(job);
    }
}

// The downloader's coordinating thread: runs the transfers (this thread is one of the network
// threads) beside the commit thread, commits the cache index, then reports the end.
void RunAll(PatchDownloader::Shared* s) {
    std::thread committer(CommitMain, s);
    s->engine->Run(*s);
    {
        std::lock_guard lock(s->commitMutex);
        s->commitStop = true;
    }
    s->commitCv.notify_all();
    committer.join();
    for (auto& folder : s->tempFolders)
        if (folder && *folder != s->cache->TempDir()) s->cache->RemoveTempFolder(*folder);
    // What the run's threads freed goes back to the system: the fold below and the clearing after
    // a complete download would otherwise add their peak to it.
    ::malloc_trim(0);
    // Files that arrived become durable and vouched for, whatever the outcome of the run, and the
    // journal is folded into the base index. The syncs are cheap here: every file's write-back
    // was started when it arrived.
    std::string indexError = s->cache ? s->cache->CommitIndex().Text() : "";
    std::lock_guard lock(s->mutex);
    s->indexError = std::move(indexError);
    s->ended = true;
}

}  // namespace

namespace {

std::shared_ptr<const PatchDownloader::DueSet> Listed(std::vector<DueFile> files) {
    auto set = std::make_shared<PatchDownloader::DueSet>();
    set->listed = std::move(files);
    return set;
}

std::shared_ptr<const PatchDownloader::DueSet> Placed(DueList files) {
    auto set = std::make_shared<PatchDownloader::DueSet>();
    if (files.Manifest) set->places = std::move(files);
    return set;
}

}  // namespace

PatchDownloader::PatchDownloader(std::vector<DueFile> files, std::shared_ptr<PackageCache> cache,
                                 PatchDownloaderSettings settings)
    : PatchDownloader(Listed(std::move(files)), std::move(cache), std::move(settings)) {}

PatchDownloader::PatchDownloader(DueList files, std::shared_ptr<PackageCache> cache, PatchDownloaderSettings settings)
    : PatchDownloader(Placed(std::move(files)), std::move(cache), std::move(settings)) {}

PatchDownloader::PatchDownloader(std::shared_ptr<const DueSet> files, std::shared_ptr<PackageCache> cache,
                                 PatchDownloaderSettings settings)
    : _files(std::move(files)), _cache(std::move(cache)), _settings(std::move(settings)) {
    _totalCount = static_cast<int32_t>(_files->Count());
    // A checked manifest's sizes add up within int64; files listed by hand stop at its end
    // instead of wrapping.
    for (size_t i = 0; i < _files->Count(); ++i)
        if (__builtin_add_overflow(_totalBytes, _files->Size(i), &_totalBytes))
            _totalBytes = std::numeric_limits<int64_t>::max();
}

PatchDownloader::~PatchDownloader() { StopThreads(); }

void PatchDownloader::StopThreads() {
    if (!_shared) return;
    _shared->abort.store(true);
    if (_shared->engine) _shared->engine->Abort();
    if (_network.joinable()) _network.join();
    _shared->engine.reset();
}

void PatchDownloader::BeginDownload() {
    if (_begun) return;
    _begun = true;
    MarkProcessing();
    _shared = std::make_shared<Shared>();
    _shared->files = _files;
    _shared->cache = _cache;
    _shared->settings = _settings;
    _shared->retryCount = std::max(0, _settings.RetryCount);
    _shared->attempts.assign(_files->Count(), 0);
    for (size_t i = 0; i < _files->Count(); ++i) _shared->pending.push_back(i);
    // A transfer fails when it cannot connect within the time-out, or stays under the low-speed
    // limit for its window (the time-out at most, so that a silent server is caught in time).
    const long timeoutSeconds = std::max(1, _settings.TimeoutSeconds);
    net::TransferEngine::Settings transfer;
    transfer.MaxParallel = std::clamp(_settings.MaxParallelDownloads, 1, MAX_PARALLEL_LIMIT);
    transfer.Policy.CaFile = _settings.CaFile;
    transfer.Policy.ConnectTimeoutSeconds = timeoutSeconds;
    transfer.Policy.LowSpeed.BytesPerSecond = std::max(1L, _settings.LowSpeed.BytesPerSecond);
    transfer.Policy.LowSpeed.Seconds = std::clamp(_settings.LowSpeed.Seconds, 1L, timeoutSeconds);
    auto engine = net::TransferEngine::Create(std::move(transfer));
    if (!engine.IsOk()) {
        std::lock_guard lock(_shared->mutex);
        _shared->failed = true;
        _shared->failedFile = _files->Count() == 0 ? "" : _files->Name(0);
        _shared->failedError = engine.GetStatus().Text();
        _shared->ended = true;
        return;
    }
    _shared->engine = std::move(engine).Value();
    _shared->tempFolders.resize(static_cast<size_t>(_shared->engine->Lanes()));
    Shared* s = _shared.get();
    _network = std::thread([s] { RunAll(s); });
}

void PatchDownloader::Abort() {
    if (!_shared || IsDone()) return;
    StopThreads();
    Fail("aborted");
}

float PatchDownloader::Progress() const {
    if (_totalBytes <= 0) return 1.0f;
    return static_cast<float>(static_cast<double>(_downloadedBytes) / static_cast<double>(_totalBytes));
}

void PatchDownloader::Report() {
    const int64_t bytes = _shared->downloadedBytes.load(std::memory_order_relaxed);
    const int32_t count = _shared->finishedCount.load(std::memory_order_relaxed);
    if (bytes == _downloadedBytes && count == _currentCount) return;
    _downloadedBytes = bytes;
    _currentCount = count;
    if (!_onUpdate) return;
    auto handler = _onUpdate;  // the handler may replace the slot
    // A throwing handler must not unwind through the frame's module updates.
    try {
        handler(DownloadUpdateData{_settings.PackageName, Progress(), TotalDownloadCount(), _currentCount, _totalBytes,
                                   _downloadedBytes});
    } catch (const std::exception& e) {
        framework::AppLog::Error("PatchDownloader: progress handler failed: {0}", std::string(e.what()));
    }
}

void PatchDownloader::Update() {
    if (!_begun || IsDone()) return;
    auto keep = shared_from_this();
    std::vector<std::string> urls;
    std::vector<std::pair<std::string, std::string>> failures;
    bool ended = false;
    {
        std::lock_guard lock(_shared->mutex);
        urls.swap(_shared->startedUrls);
        failures.swap(_shared->failedForGood);
        ended = _shared->ended;
    }
    for (auto& url : urls) engine::Transcript::Record("http", {{"method", "GET"}, {"url", url}});
    for (auto& [file, why] : failures)
        engine::EngineLog::Error("PatchDownloader: " + _settings.PackageName + ": " + file +
                                 " failed for good: " + why);
    // Read after `ended`, so that the last report of a finished run carries the final counts.
    Report();
    if (!ended) return;
    if (!_shared->indexError.empty())
        framework::AppLog::Warning("PatchDownloader: cache index not committed: {0}", _shared->indexError);
    if (_shared->failed) {
        DownloadErrorData data{_settings.PackageName, _shared->failedFile, _shared->failedError};
        if (_onError) {
            auto handler = _onError;
            try {
                handler(data);
            } catch (const std::exception& e) {
                framework::AppLog::Error("PatchDownloader: error handler failed: {0}", std::string(e.what()));
            }
        }
        Fail(data.FileName + ": " + data.ErrorInfo);
        return;
    }
    Succeed();
}

}  // namespace packages
