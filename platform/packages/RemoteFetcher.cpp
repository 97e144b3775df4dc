/*
 * Runs HTTP GETs on a small pool of worker threads that share one job queue. Fetch queues a
 * request, a worker performs it with its own curl handle, and the body is collected in memory and
 * hashed as it arrives. The outcome goes to the request's callback on that worker thread. Stop
 * drops what is queued, interrupts running transfers and joins the workers.
 */
#include "platform/packages/RemoteFetcher.h"

#include "platform/base/Sha256.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace packages {
using base::Sha256;

namespace {

void EnsureCurl() {
    // curl_global_init must come before any easy handle exists; the constructor calls this, ahead
    // of the first worker.
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)rc;
}

struct Transfer {
    std::string body;
    Sha256 hash;
    size_t maxBytes = 0;
    bool overflow = false;
    std::string statusLine;
    long status = 0;  // of statusLine
};

// Zero means no status is known yet and is not counted as an error. Redirects are not followed, so
// a 302 counts as one.
bool IsHttpError(long status) { return status != 0 && (status < 200 || status >= 300); }

size_t OnBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    // An error page is not read: the status is the reason, whatever the page's size.
    if (IsHttpError(t->status)) return 0;
    // The cap is enforced here: this libcurl does not stop an unannounced body at MAXFILESIZE.
    if (t->body.size() + len > t->maxBytes) {
        // Returning less than len makes curl end with a generic write error; the flag lets Run
        // name the real cause. With a cap of 10 and 8 bytes held, a chunk of 4 is refused whole.
        t->overflow = true;
        return 0;
    }
    t->body.append(data, len);
    t->hash.Update(data, len);
    return len;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A stalled server must not hold up shutdown until its time-out.
    return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string line(data, size * n);
    if (line.rfind("HTTP/", 0) == 0) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        t->statusLine = line;  // the last one wins (after "100 Continue")
        auto space = line.find(' ');
        // For "HTTP/1.1 404 Not Found" the space is at index 8, and strtol reads 404 from index 9,
        // stopping at the next space.
        t->status = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
    }
    // Any other count would make curl abort the transfer.
    return size * n;
}

}  // namespace

RemoteFetcher::RemoteFetcher(int threadCount) : _threadCount(threadCount < 1 ? 1 : threadCount) { EnsureCurl(); }

RemoteFetcher::~RemoteFetcher() { Stop(); }

void RemoteFetcher::Fetch(Request request, std::function<void(Result)> done) {
    std::lock_guard lock(_mutex);
    // A request made after Stop is dropped, and its callback does not run.
    if (_stopping) return;
    _jobs.push_back(Job{std::move(request), std::move(done)});
    // Workers start with the first request, so an unused fetcher costs no threads.
    if (_threads.empty())
        for (int i = 0; i < _threadCount; ++i) _threads.emplace_back([this] { Run(); });
    _cv.notify_one();
}

void RemoteFetcher::Stop() {
    {
        // The flags change under the mutex so that a worker between testing its condition and
        // sleeping cannot miss the wake-up. The lock is released before the joins because waking
        // workers need it.
        std::lock_guard lock(_mutex);
        _stopping = true;
        _abort = true;
        // Callbacks of these queued jobs are not run; a transfer already running still reports,
        // usually as aborted.
        _jobs.clear();
    }
    _cv.notify_all();
    for (auto& t : _threads)
        if (t.joinable()) t.join();
    _threads.clear();
}

void RemoteFetcher::Run() {
    // One handle serves all jobs of this thread, which lets curl reuse open connections.
    std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
    while (true) {
        Job job;
        {
            std::unique_lock lock(_mutex);
            _cv.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            if (_stopping) return;
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        Result r;
        const auto& req = job.request;
        if (!easy) {
            r.Error = "GET " + req.Url + " failed: libcurl could not be initialised";
            job.done(std::move(r));
            continue;
        }
        CURL* h = easy.get();
        // Clears the previous job's options and its pointers to that job's locals, but keeps live
        // connections.
        curl_easy_reset(h);
        Transfer t;
        t.maxBytes = req.MaxBytes;
        char errbuf[CURL_ERROR_SIZE] = {0};
        curl_easy_setopt(h, CURLOPT_URL, req.Url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps curl from using signals for time-outs, which is unsuitable in a multi-threaded
        // process.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(req.TimeoutSeconds > 0 ? req.TimeoutSeconds : 60));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, req.LowSpeed.BytesPerSecond);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, req.LowSpeed.Seconds);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!req.CaFile.empty()) {
            curl_easy_setopt(h, CURLOPT_CAINFO, req.CaFile.c_str());
            // Clears the default certificate directory, so that the given bundle alone decides
            // which authorities are accepted.
            curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
        }
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
        // curl calls the progress function only when this is 0, and OnProgress is how Stop reaches
        // a running transfer.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &_abort);
        CURLcode rc = curl_easy_perform(h);
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.HttpStatus);
        // The status first: a 404 whose error page is larger than the file is still a 404.
        if (IsHttpError(r.HttpStatus)) {
            r.Error = "GET " + req.Url + " failed: " +
                      (t.statusLine.empty() ? "HTTP status " + std::to_string(r.HttpStatus) : t.statusLine);
        } else if (t.overflow) {
            r.Error = "GET " + req.Url + " failed: the body exceeds " + std::to_string(req.MaxBytes) + " bytes";
        } else if (rc != CURLE_OK) {
            r.Error = "GET " + req.Url + " failed: " + (errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc));
        } else if (r.HttpStatus < 200 || r.HttpStatus >= 300) {
            // Reached when curl succeeds but the status is 0, which IsHttpError lets through.
            r.Error = "GET " + req.Url + " failed: HTTP status " + std::to_string(r.HttpStatus);
        } else {
            r.Ok = true;
            r.Sha256 = t.hash.FinalHex();
            r.Body = std::move(t.body);
        }
        // Runs without the mutex, so the callback may call Fetch. It must not call Stop, which
        // would join the thread it is running on.
        job.done(std::move(r));
    }
}

}  // namespace packages
