#include "platform/net/FileFetcher.h"

#include "platform/base/Sha256.h"
#include "platform/base/TextPadding.h"
#include "platform/net/Curl.h"
#include "platform/net/TransferPolicy.h"
#include "platform/net/WorkerContext.h"
#include "platform/net/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace net {
using base::Sha256;

namespace {

struct Transfer {
    CURL* handle = nullptr;
    std::string body;
    Sha256 hash;
    size_t maxBytes = 0;
    bool overflow = false;
    std::string statusLine;
    long status = 0;  // of statusLine
};

bool IsHttpError(long status) { return status != 0 && (status < 200 || status >= 300); }

size_t OnBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    // An error page is not read: the status is the reason, whatever the page's size.
    if (IsHttpError(t->status)) return 0;
    // The cap is enforced here: this libcurl does not stop an unannounced body at MAXFILESIZE.
    if (t->body.size() + len > t->maxBytes) {
        t->overflow = true;
        return 0;
    }
    // A body announced with its length is read into one buffer of that size (with a parser's
    // padding past its end) instead of growing by doubling: a manifest of tens of megabytes would
    // otherwise peak at up to twice its size.
    if (t->body.empty()) {
        curl_off_t announced = -1;
        if (curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0)
            t->body.reserve(std::min(static_cast<size_t>(announced), t->maxBytes) + base::TEXT_PADDING_BYTES);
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
    std::string line = curl::StatusLineOf(data, size * n);
    if (!line.empty()) {
        t->statusLine = line;  // the last one wins (after "100 Continue")
        auto space = line.find(' ');
        t->status = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
    }
    return size * n;
}

base::Status Failure(const std::string& url, const std::string& reason) {
    return base::Status::Error(base::StatusCode::IoError, "GET " + url + " failed: " + reason);
}

// Pool thread.
base::Result<FileFetcher::Body> Perform(WorkerContext& context, const FileFetcher::Request& req) {
    base::Status why;
    CURL* h = context.Easy(why);
    if (!h) return Failure(req.Url, why.Text());
    TransferPolicy policy;
    policy.CaFile = req.CaFile;
    policy.LowSpeed = req.LowSpeed;
    policy.TimeoutMs = 1000L * (req.TimeoutSeconds > 0 ? req.TimeoutSeconds : 60);
    policy.MaxBytes = static_cast<int64_t>(req.MaxBytes);
    if (auto applied = curl::ApplyPolicy(h, req.Url, policy); !applied.IsOk()) return Failure(req.Url, applied.Text());
    Transfer t;
    t.handle = h;
    t.maxBytes = req.MaxBytes;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&context.Stopping()));
    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // The status first: a 404 whose error page is larger than the file is still a 404.
    if (IsHttpError(status))
        return Failure(req.Url, t.statusLine.empty() ? "HTTP status " + std::to_string(status) : t.statusLine);
    if (t.overflow || rc == CURLE_FILESIZE_EXCEEDED)
        return base::Status::Error(base::StatusCode::TooLarge, "GET " + req.Url + " failed: the body exceeds " +
                                                                   std::to_string(req.MaxBytes) + " bytes");
    if (rc != CURLE_OK) return Failure(req.Url, errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc));
    if (status < 200 || status >= 300) return Failure(req.Url, "HTTP status " + std::to_string(status));
    return FileFetcher::Body{status, std::move(t.body), t.hash.FinalHex()};
}

}  // namespace

FileFetcher::FileFetcher(int threadCount) : _pool(std::make_shared<WorkerPool>(threadCount)) {}

FileFetcher::FileFetcher(std::shared_ptr<WorkerPool> pool) : _pool(std::move(pool)) {}

FileFetcher::~FileFetcher() { Stop(); }

base::Status FileFetcher::Fetch(Request request, Done done) {
    if (auto refused = TransferPolicy::CheckUrl(request.Url); !refused.IsOk())
        return base::Status::Error(refused.Code(), "GET " + request.Url + " failed: " + refused.Text());
    // Shared by the two ends of the job: exactly one of them runs.
    auto job = std::make_shared<std::pair<Request, Done>>(std::move(request), std::move(done));
    // Pool thread.
    auto run = [job](WorkerContext& context) { job->second(Perform(context, job->first)); };
    // The thread that stops the pool.
    auto abandon = [job] {
        job->second(base::Status::Error(base::StatusCode::ShutDown, "GET " + job->first.Url + " failed: shut down"));
    };
    _pool->Post(std::move(run), std::move(abandon));
    return base::Status::Ok();
}

void FileFetcher::Stop() { _pool->Stop(); }

}  // namespace net
