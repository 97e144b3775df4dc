#include "platform/packages/PatchDownloader.h"

#include "platform/base/Sha256.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/Transcript.h"
#include "platform/framework/AppLog.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <unordered_map>

namespace packages {
using base::Sha256;

namespace fs = std::filesystem;

namespace {

// Receive buffer of one transfer: large enough that big files need few callbacks, small enough
// that 64 parallel transfers stay at a few MiB.
constexpr long RECEIVE_BUFFER_BYTES = 128 * 1024;
// How long the network thread sleeps in curl_multi_poll when no socket is ready; any socket
// activity, a finished commit or Abort wakes it at once.
constexpr int POLL_TIMEOUT_MS = 200;
constexpr int MAX_NETWORK_THREADS = 4;

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CommitJob {
    size_t Index = 0;
    fs::path Temp;
    std::string Sha256;
};

}  // namespace

struct PatchDownloader::Shared {
    std::vector<DueFile> files;
    std::shared_ptr<PackageCache> cache;
    PatchDownloaderSettings settings;
    int retryCount = 0;
    // One multi handle per network thread; made and freed by the main thread around the threads.
    std::vector<CURLM*> multis;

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
        for (CURLM* m : multis) curl_multi_wakeup(m);
    }

    // The next file to start, if any may start.
    std::optional<size_t> Take() {
        std::lock_guard lock(workMutex);
        if (stopStarting || pending.empty()) return std::nullopt;
        size_t index = pending.front();
        pending.pop_front();
        ++inFlight;
        return index;
    }
    bool AllDone() {
        std::lock_guard lock(workMutex);
        return inFlight == 0 && (pending.empty() || stopStarting);
    }
    void Arrived() {
        finishedCount.fetch_add(1, std::memory_order_relaxed);
        {
            std::lock_guard lock(workMutex);
            --inFlight;
        }
        Wake();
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
                failedForGood.emplace_back(files[index].FileName, why);
                if (!stopStarting) {
                    stopStarting = true;
                    failed = true;
                    failedFile = files[index].FileName;
                    failedError = std::move(why);
                }
            }
        }
        Wake();
    }
    int AttemptOf(size_t index) {
        std::lock_guard lock(workMutex);
        return attempts[index];
    }
};

namespace {

struct Transfer {
    size_t Index = 0;
    std::string Url;
    fs::path Temp;
    int Fd = -1;
    int64_t Expected = 0;
    int64_t Received = 0;
    bool Overflow = false;
    std::string WriteError;
    Sha256 Digest;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    std::atomic<int64_t>* DownloadedBytes = nullptr;
    const std::atomic<bool>* Abort = nullptr;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (t->Abort->load(std::memory_order_relaxed)) return length == 0 ? 1 : 0;
    // Refuse a body longer than the manifest says before a byte of it reaches the disk.
    if (t->Received + static_cast<int64_t>(length) > t->Expected) {
        t->Overflow = true;
        return length == 0 ? 1 : 0;
    }
    size_t written = 0;
    while (written < length) {
        ssize_t n = ::write(t->Fd, data + written, length - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            t->WriteError = "cannot write " + t->Temp.string() + ": " + std::strerror(errno);
            return length == 0 ? 1 : 0;
        }
        written += static_cast<size_t>(n);
    }
    t->Digest.Update(data, length);
    t->Received += static_cast<int64_t>(length);
    t->DownloadedBytes->fetch_add(static_cast<int64_t>(length), std::memory_order_relaxed);
    return length;
}

// The commit thread: renames checked files into the cache in arrival order. CommitFile writes
// the index every few hundred files (one file-system sync), which is why it is kept off the
// network threads.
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
        const DueFile& f = s->files[job.Index];
        std::string error;
        if (s->abort.load()) {
            std::error_code ec;
            fs::remove(job.Temp, ec);
            error = "aborted";
        } else {
            error = s->cache->CommitFile(job.Temp, f.FileName, f.SizeBytes, f.Sha256, job.Sha256).Text();
        }
        if (error.empty()) {
            s->Arrived();
        } else {
            s->downloadedBytes.fetch_sub(f.SizeBytes, std::memory_order_relaxed);
            s->Failed(job.Index, std::move(error));
        }
    }
}

// One network thread: up to `limit` transfers on its own multi handle, polled continuously.
class NetworkRun {
public:
    NetworkRun(PatchDownloader::Shared* s, CURLM* multi, int limit) : _s(s), _multi(multi), _limit(limit) {
        _timeoutSeconds = std::max(1, s->settings.TimeoutSeconds);
    }
    ~NetworkRun() {
        for (CURL* easy : _pool) curl_easy_cleanup(easy);
    }

    void Run() {
        while (!_s->abort.load()) {
            while (_active.size() < static_cast<size_t>(_limit)) {
                auto index = _s->Take();
                if (!index) break;
                Start(*index);
            }
            if (_active.empty() && _s->AllDone()) break;
            int running = 0;
            curl_multi_perform(_multi, &running);
            if (!DrainFinished()) curl_multi_poll(_multi, nullptr, 0, POLL_TIMEOUT_MS, nullptr);
        }
        DropActive();
    }

private:
    CURL* TakeHandle() {
        if (!_pool.empty()) {
            CURL* easy = _pool.back();
            _pool.pop_back();
            curl_easy_reset(easy);  // keeps the handle's session cache
            return easy;
        }
        return curl_easy_init();
    }

    void Start(size_t index) {
        const DueFile& f = _s->files[index];
        const int attempt = _s->AttemptOf(index);
        auto t = std::make_unique<Transfer>();
        t->Index = index;
        t->Url = (attempt % 2 == 0 || f.UrlFallback.empty()) ? f.UrlPrimary : f.UrlFallback;
        t->Expected = f.SizeBytes;
        t->DownloadedBytes = &_s->downloadedBytes;
        t->Abort = &_s->abort;
        if (!_s->cache) return _s->Failed(index, "GET " + t->Url + " failed: the package has no cache");
        t->Temp = _s->cache->MakeTempPath(f.FileName);
        if (t->Temp.empty()) return _s->Failed(index, "GET " + t->Url + " failed: not a safe file name");
        t->Fd = ::open(t->Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (t->Fd < 0)
            return _s->Failed(index, "GET " + t->Url + " failed: cannot create " + t->Temp.string() + ": " +
                                         std::strerror(errno));
        CURL* easy = TakeHandle();
        if (!easy) {
            ::close(t->Fd);
            std::error_code ec;
            fs::remove(t->Temp, ec);
            return _s->Failed(index, "GET " + t->Url + " failed: no transfer handle");
        }
        const auto& st = _s->settings;
        curl_easy_setopt(easy, CURLOPT_URL, t->Url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->ErrorBuffer);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_BYTES);
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(f.SizeBytes));
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(_timeoutSeconds));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, st.LowSpeed.BytesPerSecond));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         std::clamp(st.LowSpeed.Seconds, 1L, static_cast<long>(_timeoutSeconds)));
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        if (!st.CaFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, st.CaFile.c_str());
        {
            std::lock_guard lock(_s->mutex);
            _s->startedUrls.push_back(t->Url);
        }
        curl_multi_add_handle(_multi, easy);
        _active.emplace(easy, std::move(t));
    }

    // Handles every transfer that has ended; returns whether there was one.
    bool DrainFinished() {
        bool any = false;
        int queued = 0;
        while (CURLMsg* m = curl_multi_info_read(_multi, &queued)) {
            if (m->msg != CURLMSG_DONE) continue;
            any = true;
            CURL* easy = m->easy_handle;
            CURLcode rc = m->data.result;
            auto it = _active.find(easy);
            curl_multi_remove_handle(_multi, easy);
            if (it == _active.end()) {
                curl_easy_cleanup(easy);
                continue;
            }
            std::unique_ptr<Transfer> t = std::move(it->second);
            _active.erase(it);
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            _pool.push_back(easy);
            Finish(*t, rc, status);
        }
        return any;
    }

    void Finish(Transfer& t, CURLcode rc, long status) {
        // Starts the write-back of the file now, without waiting for it, so that the index
        // commit's sync later finds little left to write.
        if (rc == CURLE_OK && t.Received > 0) ::sync_file_range(t.Fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        ::close(t.Fd);
        t.Fd = -1;
        const DueFile& f = _s->files[t.Index];
        std::string why;
        std::string sha;
        // The status before the size: a 404 whose error page is longer than the file is a 404.
        if (!t.WriteError.empty()) {
            why = t.WriteError;
        } else if (status != 0 && status != 200) {
            why = "HTTP status " + std::to_string(status);
        } else if (t.Overflow || rc == CURLE_FILESIZE_EXCEEDED) {
            why = "the body is longer than the " + std::to_string(t.Expected) + " bytes the manifest lists";
        } else if (rc != CURLE_OK) {
            why = t.ErrorBuffer[0] ? std::string(t.ErrorBuffer) : std::string(curl_easy_strerror(rc));
        } else if (status != 200) {
            why = "HTTP status " + std::to_string(status);
        } else if (t.Received != t.Expected) {
            why = "size mismatch (expected " + std::to_string(t.Expected) + ", got " + std::to_string(t.Received) + ")";
        } else if ((sha = t.Digest.FinalHex()) != f.Sha256) {
            why = "sha256 mismatch (expected " + f.Sha256 + ", got " + sha + ")";
        }
        if (!why.empty()) {
            std::error_code ec;
            fs::remove(t.Temp, ec);
            _s->downloadedBytes.fetch_sub(t.Received, std::memory_order_relaxed);
            return _s->Failed(t.Index, "GET " + t.Url + " failed: " + why);
        }
        {
            std::lock_guard lock(_s->commitMutex);
            _s->commitJobs.push_back(CommitJob{t.Index, t.Temp, sha});
        }
        _s->commitCv.notify_one();
    }

    void DropActive() {
        for (auto& [easy, t] : _active) {
            curl_multi_remove_handle(_multi, easy);
            curl_easy_cleanup(easy);
            ::close(t->Fd);
            std::error_code ec;
            fs::remove(t->Temp, ec);
        }
        _active.clear();
    }

    PatchDownloader::Shared* _s;
    CURLM* _multi;
    int _limit;
    int _timeoutSeconds = 60;
    std::vector<CURL*> _pool;
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> _active;
};

// The downloader's coordinating thread: runs the network threads and the commit thread, commits
// the cache index, then reports the end.
void RunAll(PatchDownloader::Shared* s) {
    std::thread committer(CommitMain, s);
    const int parallel = std::clamp(s->settings.MaxParallelDownloads, 1, PatchDownloader::MAX_PARALLEL_LIMIT);
    const int threads = static_cast<int>(s->multis.size());
    std::vector<std::thread> workers;
    for (int i = 1; i < threads; ++i) {
        int limit = parallel / threads + (i < parallel % threads ? 1 : 0);
        workers.emplace_back([s, i, limit] { NetworkRun(s, s->multis[i], limit).Run(); });
    }
    NetworkRun(s, s->multis[0], parallel / threads + (0 < parallel % threads ? 1 : 0)).Run();
    for (auto& w : workers) w.join();
    {
        std::lock_guard lock(s->commitMutex);
        s->commitStop = true;
    }
    s->commitCv.notify_all();
    committer.join();
    // Files that arrived become durable and vouched for, whatever the outcome of the run. The
    // sync is cheap here: every file's write-back was started when it arrived.
    std::string indexError = s->cache ? s->cache->CommitIndex().Text() : "";
    std::lock_guard lock(s->mutex);
    s->indexError = std::move(indexError);
    s->ended = true;
}

}  // namespace

PatchDownloader::PatchDownloader(std::vector<DueFile> files, std::shared_ptr<PackageCache> cache,
                                 PatchDownloaderSettings settings)
    : _files(std::move(files)), _cache(std::move(cache)), _settings(std::move(settings)) {
    // A checked manifest's sizes add up within int64; files listed by hand stop at its end
    // instead of wrapping.
    for (auto& f : _files)
        if (__builtin_add_overflow(_totalBytes, f.SizeBytes, &_totalBytes))
            _totalBytes = std::numeric_limits<int64_t>::max();
}

PatchDownloader::~PatchDownloader() { StopThreads(); }

void PatchDownloader::StopThreads() {
    if (!_shared) return;
    _shared->abort.store(true);
    _shared->Wake();
    if (_network.joinable()) _network.join();
    for (CURLM* m : _shared->multis) curl_multi_cleanup(m);
    _shared->multis.clear();
}

void PatchDownloader::BeginDownload() {
    if (_begun) return;
    _begun = true;
    MarkProcessing();
    InitCurlOnce();
    _shared = std::make_shared<Shared>();
    _shared->files = _files;
    _shared->cache = _cache;
    _shared->settings = _settings;
    _shared->retryCount = std::max(0, _settings.RetryCount);
    _shared->attempts.assign(_files.size(), 0);
    for (size_t i = 0; i < _files.size(); ++i) _shared->pending.push_back(i);
    // Hashing and writing cost about as much as receiving: spread the transfers over a few
    // network threads, two transfers each.
    const int parallel = std::clamp(_settings.MaxParallelDownloads, 1, MAX_PARALLEL_LIMIT);
    const int threads = std::clamp((parallel + 1) / 2, 1, MAX_NETWORK_THREADS);
    for (int i = 0; i < threads; ++i) {
        CURLM* m = curl_multi_init();
        if (!m) break;
        _shared->multis.push_back(m);
    }
    if (_shared->multis.empty()) {
        std::lock_guard lock(_shared->mutex);
        _shared->failed = true;
        _shared->failedFile = _files.empty() ? "" : _files.front().FileName;
        _shared->failedError = "cannot create a transfer handle";
        _shared->ended = true;
        return;
    }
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
        engine::EngineLog::Error("PatchDownloader: " + _settings.PackageName + ": " + file + " failed for good: " + why);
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
