#pragma once
// Test environment of the package manager: temporary data and persistent folders, packages made
// by the real launcher-pack binary, an HTTPS resource server on 127.0.0.1 (in-process, ephemeral
// port, a certificate of the test CA, which the LaunchSettings' CaFile names) serving a folder
// under "/res", and a frame pump for thread results.

#include "platform/base/Subscription.h"
#include "platform/packages/PackageCache.h"
#include "platform/packages/PackageManifest.h"
#include "platform/packages/ResourceService.h"
#include "tests/support/TestHttpsServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace packages_test {

namespace fs = std::filesystem;

// A resource server: "/res/<file>" serves files of Root(); "/dead/<file>" always answers 503.
class ResourceServer {
public:
    explicit ResourceServer(fs::path root);
    std::string Base() const { return _server.BaseUrl() + "/res"; }
    std::string DeadBase() const { return _server.BaseUrl() + "/dead"; }
    std::vector<std::string> RequestedPaths() const;

private:
    testing_support::TestHttpsServer _server;
};

class PackagesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    fs::path Tmp() const { return _tmp; }
    fs::path BuiltinDir() const { return _tmp / "data/StreamingAssets/package/DefaultPackage"; }
    fs::path ServerDir() const { return _tmp / "server"; }
    fs::path CacheDir() const { return _tmp / "persistent/cache/DefaultPackage"; }

    // Runs launcher-pack; returns its exit status and fills `output` with stdout+stderr.
    int RunPack(const std::string& args, std::string* output = nullptr);
    // Writes `files` (address -> content) into a fresh source folder and packs them into `out`
    // as `version`, with the standard rules (Config/** PRELOAD, Base/** Base, Other/** Other).
    void MakePackage(const fs::path& out, const std::string& version, const std::map<std::string, std::string>& files,
                     const std::string& keyFile = "");
    // The standard built-in package 1.0.0 and the server's 2.0.0 (B and C changed, D and E new).
    void MakeStandardPackages();
    // Rewrites the manifest of `version` in `dir` through `change` and signs it again with the
    // test's key (new hash and signature files), as a publisher's other tools might have made it.
    void ResignManifest(const fs::path& dir, const std::string& version,
                        const std::function<void(nlohmann::ordered_json& manifest)>& change);

    std::shared_ptr<packages::ResourceService> NewService();
    // Updates the service (and the task scheduler) until `done` or about 10 s have passed.
    bool Pump(const std::function<bool()>& done);
    bool InitDefault(packages::ResourceService& svc);
    // Shuts every service down (closing their connections).
    void ShutdownServices();
    std::vector<std::string> HttpUrls() const { return _httpUrls; }

    std::string _secretKey, _publicKey;
    std::shared_ptr<packages::ResourceService> _svc;

private:
    fs::path _tmp;
    base::Subscription _listener;
    std::vector<std::string> _httpUrls;
    std::vector<std::shared_ptr<packages::ResourceService>> _services;
};

void WriteText(const fs::path& file, const std::string& text);
std::string ReadText(const fs::path& file);

// A bundle of no tags and no assets whose size and digest are those of `bytes`.
packages::PackageManifest::Bundle BundleWith(const std::string& name, const std::string& bytes);
// Writes `bytes` to a temporary file of the cache and commits it as `name` with its own digest;
// "" or the commit's error text.
std::string Commit(packages::PackageCache& cache, const std::string& name, const std::string& bytes);

}  // namespace packages_test
