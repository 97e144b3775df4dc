#pragma once
// Test environment of the downloads: an in-process HTTPS file server on 127.0.0.1 whose files
// can be made to fail for a number of requests (an HTTP error, wrong bytes, a cut connection, a
// short or long body, a long body sent without a length, a stall, a body trickled at 3 bytes a
// second), and helpers for due files with random content.

#include "platform/packages/DueFile.h"
#include "tests/support/TestHttpsServer.h"

#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace download_test {

namespace fs = std::filesystem;

// Unannounced: UNANNOUNCED_BODY_BYTES of filler, chunked, so the client learns no length.
enum class Fault { NotFound, Corrupt, Cut, Short, Long, Stall, Trickle, Unannounced };
constexpr size_t UNANNOUNCED_BODY_BYTES = size_t(64) << 20;
const char* FaultName(Fault fault);

class FileServer {
public:
    FileServer();
    ~FileServer();

    // Serves `content` at `path` ("/res/a.bundle").
    void Serve(const std::string& path, std::string content);
    // Serves every regular file of `dir` at `prefix` + its name.
    void ServeFolder(const fs::path& dir, const std::string& prefix = "/res/");
    // The next `attempts` requests of `path` get `fault` (after any faults added before), each
    // answered after `delaySeconds` (a stall: 5 s unless given).
    void AddFault(const std::string& path, Fault fault, int attempts = 1, double delaySeconds = -1);

    std::string Base() const { return _server.BaseUrl(); }
    std::string CaFile() const;
    std::vector<std::string> RequestedPaths() const;
    size_t RequestsOf(const std::string& path) const;
    size_t MaxConcurrentRequests() const { return _server.MaxConcurrentRequests(); }
    size_t StreamedBodyBytes() const { return _server.StreamedBodyBytes(); }

private:
    struct Planned {
        Fault fault;
        double stallSeconds;
    };
    testing_support::TestHttpsServer::Response Answer(const std::string& path);

    testing_support::TestHttpsServer _server;
    mutable std::mutex _mutex;
    std::map<std::string, std::string> _files;
    std::map<std::string, std::deque<Planned>> _faults;
};

// Bytes that differ from file to file (a fixed seed per name).
std::string RandomBytes(size_t size, const std::string& seed);

// Due files "f<i>.bundle" served at /res/ (primary) and /alt/ (fallback) of `server`.
std::vector<packages::DueFile> ServeDueFiles(FileServer& server, const std::vector<size_t>& sizes,
                                             const std::string& prefix = "f");

// Builds a package version with the real launcher-pack: the assets of the build's built-in
// package (so those bundles are not due) plus `extras` (address -> content), with the build's
// rules and "Other/**" tagged "Other", signed with the build's development key.
// Returns "" or the tool's output.
std::string MakeServerPackage(const fs::path& out, const std::string& version,
                              const std::map<std::string, std::string>& extras, bool withBuiltinAssets = true);
// The hex public key of the build's development key.
std::string DevPublisherKey();

}  // namespace download_test
