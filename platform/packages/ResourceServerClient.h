#pragma once
// GETs of package files from the resource server, to the primary address first and to the
// fallback address when the primary fails. A file is at "<address>/<file name>", the name
// percent-encoded as one path segment. Each request sent is recorded in the transcript; an
// address that is not https:// is refused unsent, as a failed attempt that names it.
//
// Main thread: Fetch is called there and `done` runs there, in a later drain of the queue, never
// inside Fetch. The transfers run on the file fetcher's pool threads.

#include "platform/base/MainThreadQueue.h"
#include "platform/net/FileFetcher.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace packages {

class ResourceServerClient {
public:
    struct Outcome {
        bool Ok = false;
        std::string Error;  // every address's error, "; "-separated
        std::string Body;
        std::string Sha256;
    };
    using Done = std::function<void(Outcome)>;

    ResourceServerClient(std::shared_ptr<base::MainThreadQueue> queue, std::shared_ptr<net::FileFetcher> fetcher,
                         std::string caFile);

    // The addresses the version check hands out. A fallback of "" means none.
    void SetAddresses(std::string primary, std::string fallback);
    const std::string& Primary() const { return _primary; }
    const std::string& Fallback() const { return _fallback; }
    // "<base>/<encoded name>[?query]".
    static std::string UrlOf(const std::string& base, const std::string& fileName, const std::string& query = "");

    // `fileName` is the plain name, `query` an already encoded query or "".
    void Fetch(const std::string& fileName, int timeoutSeconds, size_t maxBytes, Done done,
               const std::string& query = "");
    // Attempts that end from now on go to no further address.
    void Stop() { _stopped = true; }

private:
    struct Attempt;
    void Send(std::shared_ptr<Attempt> attempt);
    void Conclude(std::shared_ptr<Attempt> attempt, base::Result<net::FileFetcher::Body> result);

    std::shared_ptr<base::MainThreadQueue> _queue;
    std::shared_ptr<net::FileFetcher> _fetcher;
    std::string _caFile;
    std::string _primary;
    std::string _fallback;
    bool _stopped = false;
};

}  // namespace packages
