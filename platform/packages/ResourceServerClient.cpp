#include "platform/packages/ResourceServerClient.h"

#include "platform/engine/Transcript.h"

namespace packages {

namespace {

// A file name as one URL path segment: everything but the unreserved characters is
// percent-encoded, so a space, '%', '?' or '#' in a name reaches the server as that name.
std::string EncodePathSegment(const std::string& name) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
        }
    }
    return out;
}

}  // namespace

// One fetch across its addresses. Main thread only.
struct ResourceServerClient::Attempt {
    std::vector<std::string> urls;
    size_t index = 0;
    int timeoutSeconds = 60;
    size_t maxBytes = 0;
    std::string errors;
    Done done;
};

ResourceServerClient::ResourceServerClient(std::shared_ptr<base::MainThreadQueue> queue,
                                           std::shared_ptr<net::FileFetcher> fetcher, std::string caFile)
    : _queue(std::move(queue)), _fetcher(std::move(fetcher)), _caFile(std::move(caFile)) {}

void ResourceServerClient::SetAddresses(std::string primary, std::string fallback) {
    _primary = std::move(primary);
    _fallback = std::move(fallback);
}

std::string ResourceServerClient::UrlOf(const std::string& base, const std::string& fileName,
                                        const std::string& query) {
    std::string b = base;
    while (!b.empty() && b.back() == '/') b.pop_back();
    return b + "/" + EncodePathSegment(fileName) + (query.empty() ? "" : "?" + query);
}

void ResourceServerClient::Fetch(const std::string& fileName, int timeoutSeconds, size_t maxBytes, Done done,
                                 const std::string& query) {
    auto attempt = std::make_shared<Attempt>();
    if (!_primary.empty()) attempt->urls.push_back(UrlOf(_primary, fileName, query));
    if (!_fallback.empty() && _fallback != _primary) attempt->urls.push_back(UrlOf(_fallback, fileName, query));
    attempt->timeoutSeconds = timeoutSeconds;
    attempt->maxBytes = maxBytes;
    attempt->done = std::move(done);
    if (attempt->urls.empty()) {
        // Main thread, in the next drain.
        _queue->Post([attempt] { attempt->done(Outcome{false, "no resource server address is set", {}, {}}); });
        return;
    }
    Send(std::move(attempt));
}

// Main thread.
void ResourceServerClient::Send(std::shared_ptr<Attempt> attempt) {
    const std::string url = attempt->urls[attempt->index];
    net::FileFetcher::Request request{url, attempt->timeoutSeconds, attempt->maxBytes, _caFile, {}};
    auto queue = _queue;
    // Pool thread: hands the result to the main thread.
    auto handOver = [this, queue, attempt](base::Result<net::FileFetcher::Body> r) {
        queue->Post([this, attempt, r = std::move(r)]() mutable { Conclude(attempt, std::move(r)); });
    };
    if (auto queued = _fetcher->Fetch(std::move(request), std::move(handOver)); !queued.IsOk()) {
        // Refused unsent (not https://): nothing goes in the transcript, and the outcome still
        // comes in a later drain.
        _queue->Post([this, attempt, queued] { Conclude(attempt, queued); });
        return;
    }
    engine::Transcript::Record("http", {{"method", "GET"}, {"url", url}});
}

// Main thread: the next address after a failed one, or the outcome.
void ResourceServerClient::Conclude(std::shared_ptr<Attempt> attempt, base::Result<net::FileFetcher::Body> r) {
    if (r.IsOk()) {
        attempt->done(Outcome{true, "", std::move(r.Value().Bytes), std::move(r.Value().Sha256)});
        return;
    }
    attempt->errors = attempt->errors.empty() ? r.GetStatus().Text() : attempt->errors + "; " + r.GetStatus().Text();
    if (attempt->index + 1 < attempt->urls.size() && !_stopped) {
        ++attempt->index;
        Send(std::move(attempt));
        return;
    }
    attempt->done(Outcome{false, std::move(attempt->errors), {}, {}});
}

}  // namespace packages
