// Owners destroyed with work in flight: a downloader whose transfers are stalled, whose files are
// being committed or whose index commit is syncing, and a package manager with network requests,
// worker jobs and a downloader running. Whatever was in flight, no callback runs once the owner
// is gone, every thread it started has ended when its destructor returns (the process's thread
// count is back where it was), nothing it made is kept alive by what it left behind, and no
// temporary file stays in the cache. Leaks show under `make test SANITIZE=1`.

#include "platform/base/Sha256.h"
#include "platform/engine/Transcript.h"
#include "platform/framework/LaunchSettings.h"
#include "platform/packages/PackageCache.h"
#include "platform/packages/PackageManifest.h"
#include "platform/packages/PatchDownloader.h"
#include "platform/tasks/Scheduler.h"
#include "tests/packages/PackagesTestEnv.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TestHttpsServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace packages_test {
namespace {

using packages::PatchDownloader;
using testing_support::TestHttpsServer;

constexpr double STALL_SECONDS = 120;  // cut short when the server stops

size_t ThreadCount() {
    size_t n = 0;
    for (auto it = fs::directory_iterator("/proc/self/task"); it != fs::directory_iterator(); ++it) ++n;
    return n;
}

// One request answered by a server: its threads exist from then on (the HTTP library starts its
// worker threads after it reports running), so a thread count taken afterwards stays put.
void Answered(const std::string& url) {
    CURL* curl = curl_easy_init();
    ASSERT_TRUE(curl);
    const std::string ca = testing_support::TestCa::Shared().CaFile();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    ASSERT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
}

// Waits in real time for what other threads do (bounded); returns done().
template <class F, class Step>
bool WaitFor(F done, Step step, double seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Counts callbacks by the owner's life phase. Callbacks run on the main thread; the counters are
// atomic so that one run from another thread is counted too, not a race.
struct CallbackLog {
    enum Phase { Alive, Destroying, Gone };
    std::atomic<int> phase{Alive};
    std::atomic<int> counts[3] = {0, 0, 0};
    void Note() { ++counts[phase.load()]; }
    int After() const { return counts[Gone].load(); }
};

// ---------------------------------------------------------------------------------------------
// The downloader.

enum class InFlight { EveryTransferStalled, SomeCommittedOthersStalled, IndexSyncBlocked };

struct DownloaderCase {
    const char* name;
    InFlight what;
};

void PrintTo(const DownloaderCase& c, std::ostream* os) { *os << c.name; }

class DownloaderDestroyedTest : public ::testing::TestWithParam<DownloaderCase> {
protected:
    void SetUp() override {
        engine::Transcript::ResetForTests();
        _server.Start();
        _cache = std::make_shared<packages::PackageCache>(_dir.Path() / "cache");
        ASSERT_EQ(_cache->Open().Text(), "");
    }

    // Serves "f<i>.bundle" at /res/, stalled or not.
    packages::DueFile Serve(int i, bool stalled) {
        packages::DueFile f;
        f.FileName = "f" + std::to_string(i) + ".bundle";
        std::string content(30000 + i, static_cast<char>('a' + i));
        f.SizeBytes = static_cast<int64_t>(content.size());
        f.Sha256 = base::Sha256::OfBytes(content);
        f.UrlPrimary = f.UrlFallback = _server.BaseUrl() + "/res/" + f.FileName;
        _server.Route("/res/" + f.FileName, [content, stalled](const TestHttpsServer::Request&) {
            TestHttpsServer::Response r;
            r.Body = content;
            r.ContentType = "application/octet-stream";
            if (stalled) r.DelaySeconds = STALL_SECONDS;
            return r;
        });
        return f;
    }

    std::shared_ptr<PatchDownloader> Make(std::vector<packages::DueFile> files) {
        packages::PatchDownloaderSettings s;
        s.PackageName = "DefaultPackage";
        s.MaxParallelDownloads = 4;
        s.RetryCount = 0;
        s.CaFile = testing_support::TestCa::Shared().CaFile();
        auto d = std::make_shared<PatchDownloader>(std::move(files), _cache, s);
        d->SetDownloadUpdateCallback([this](const packages::DownloadUpdateData&) { _log.Note(); });
        d->SetDownloadErrorCallback([this](const packages::DownloadErrorData&) { _log.Note(); });
        d->OnCompleted([this] { _log.Note(); });
        return d;
    }

    testing_support::TempDir _dir;
    TestHttpsServer _server;
    std::shared_ptr<packages::PackageCache> _cache;
    CallbackLog _log;
};

TEST_P(DownloaderDestroyedTest, NoCallbackAfterItThreadsJoinedAndNoTemporaryFileLeft) {
    const InFlight what = GetParam().what;
    std::vector<packages::DueFile> files;
    std::vector<std::string> arriving;
    for (int i = 0; i < 6; ++i) {
        const bool stalled =
            what == InFlight::EveryTransferStalled || (what == InFlight::SomeCommittedOthersStalled && i >= 2);
        files.push_back(Serve(i, stalled));
        if (!stalled) arriving.push_back(files.back().FileName);
    }

    // The index commit's sync waits until the test lets it go.
    std::mutex syncMutex;
    std::condition_variable syncCv;
    bool syncEntered = false, syncReleased = false;
    std::atomic<bool> syncReturned{false};
    if (what == InFlight::IndexSyncBlocked) {
        _cache->SetSyncForTests([&](const fs::path&) {
            std::unique_lock lock(syncMutex);
            syncEntered = true;
            syncCv.notify_all();
            syncCv.wait(lock, [&] { return syncReleased; });
            syncReturned = true;
            return base::Status::Ok();
        });
    }

    ASSERT_NO_FATAL_FAILURE(Answered(_server.BaseUrl() + "/nothing-here"));
    const size_t threadsBefore = ThreadCount();
    auto downloader = Make(files);
    std::weak_ptr<PatchDownloader> weak = downloader;
    downloader->BeginDownload();
    auto update = [&] { downloader->Update(); };
    switch (what) {
        case InFlight::EveryTransferStalled:
            ASSERT_TRUE(WaitFor([&] { return _server.RequestCount() >= 1 + 4; }, update))
                << "four transfers are running";
            break;
        case InFlight::SomeCommittedOthersStalled:
            ASSERT_TRUE(WaitFor(
                [&] { return _cache->VerifiedCount() == arriving.size() && _server.RequestCount() >= 1 + 4; }, update));
            break;
        case InFlight::IndexSyncBlocked:
            ASSERT_TRUE(WaitFor(
                [&] {
                    std::lock_guard lock(syncMutex);
                    return syncEntered;
                },
                update));
            break;
    }
    ASSERT_FALSE(downloader->IsDone());

    std::thread releaser;
    if (what == InFlight::IndexSyncBlocked) {
        releaser = std::thread([&] {
            // A pause, so that a destructor that does not wait for the sync returns before it ends.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard lock(syncMutex);
            syncReleased = true;
            syncCv.notify_all();
        });
    }
    _log.phase = CallbackLog::Destroying;
    downloader.reset();
    _log.phase = CallbackLog::Gone;
    if (what == InFlight::IndexSyncBlocked) {
        EXPECT_TRUE(syncReturned) << "the destructor returned while its thread synced";
    }
    if (releaser.joinable()) releaser.join();

    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(ThreadCount(), threadsBefore) << "a thread of the downloader outlived it";
    EXPECT_EQ(_log.counts[CallbackLog::Destroying], 0) << "the destructor ran a callback";
    EXPECT_EQ(_log.After(), 0);
    EXPECT_TRUE(fs::is_empty(_cache->TempDir()));

    // The files that arrived were committed on the way out: the index vouches for them.
    std::string index = fs::exists(_cache->IndexFile()) ? ReadText(_cache->IndexFile()) : "";
    for (auto& name : arriving) EXPECT_NE(index.find(" " + name + "\n"), std::string::npos) << name;
    packages::PackageCache reopened(_cache->Root());
    ASSERT_EQ(reopened.Open().Text(), "");
    std::vector<packages::PackageManifest::Bundle> bundles;
    for (auto& f : files) bundles.push_back({f.FileName, f.SizeBytes, f.Sha256, {}, {}});
    std::vector<const packages::PackageManifest::Bundle*> listed;
    for (auto& b : bundles) listed.push_back(&b);
    ASSERT_EQ(reopened.Reconcile(listed).Text(), "");
    EXPECT_EQ(reopened.VerifiedCount(), arriving.size());
}

INSTANTIATE_TEST_SUITE_P(
    InFlight, DownloaderDestroyedTest,
    ::testing::Values(DownloaderCase{"EveryTransferStalled", InFlight::EveryTransferStalled},
                      DownloaderCase{"SomeCommittedOthersStalled", InFlight::SomeCommittedOthersStalled},
                      DownloaderCase{"IndexSyncBlocked", InFlight::IndexSyncBlocked}),
    [](const ::testing::TestParamInfo<DownloaderCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The package manager.

class ServiceDestroyedTest : public PackagesTest {};

TEST_F(ServiceDestroyedTest, NoCallbackAfterItThreadsJoinedAndWhatItMadeIsFreed) {
    framework::LaunchSettings::Instance().PlayMode = 2;
    MakeStandardPackages();
    ResourceServer good(ServerDir());
    // The same files, each answered only after STALL_SECONDS.
    TestHttpsServer stalled;
    for (auto& e : fs::directory_iterator(ServerDir())) {
        std::string content = ReadText(e.path());
        stalled.Route("/res/" + e.path().filename().string(), [content](const TestHttpsServer::Request&) {
            TestHttpsServer::Response r;
            r.Body = content;
            r.ContentType = "application/octet-stream";
            r.DelaySeconds = STALL_SECONDS;
            return r;
        });
    }
    stalled.Start();

    ASSERT_NO_FATAL_FAILURE(Answered(good.Base() + "/nothing-here"));
    ASSERT_NO_FATAL_FAILURE(Answered(stalled.BaseUrl() + "/nothing-here"));
    const size_t threadsBefore = ThreadCount();
    auto svc = std::make_shared<packages::ResourceService>();
    std::weak_ptr<packages::ResourceService> weakService = svc;
    auto pump = [&] {
        svc->Update(1.0f / 60, 1.0f / 60);
        tasks::Scheduler::Instance()->Update(1.0f / 60, 1.0f / 60);
    };
    svc->SetRemoteServices(good.Base(), good.Base());
    {
        auto init = svc->InitPackage("DefaultPackage");
        ASSERT_TRUE(WaitFor([&] { return init->IsDone(); }, pump));
        ASSERT_EQ(init->Status(), tasks::OperationStatus::Succeeded) << init->Error().value_or("");
        auto version = svc->RequestPackageVersionAsync(false, 60);
        ASSERT_TRUE(WaitFor([&] { return version->IsDone(); }, pump));
        auto manifest = svc->UpdatePackageManifestAsync(version->PackageVersion(), 60);
        ASSERT_TRUE(WaitFor([&] { return manifest->IsDone(); }, pump));
        ASSERT_EQ(manifest->Status(), tasks::OperationStatus::Succeeded) << manifest->Error().value_or("");
    }

    // From here on the resource server stalls: everything that goes to it stays in flight.
    svc->SetRemoteServices(stalled.BaseUrl() + "/res", stalled.BaseUrl() + "/res");
    CallbackLog log;
    auto downloader = svc->CreateResourceDownloader({"Base"});
    ASSERT_EQ(downloader->TotalDownloadCount(), 3);
    downloader->SetDownloadUpdateCallback([&](const packages::DownloadUpdateData&) { log.Note(); });
    downloader->SetDownloadErrorCallback([&](const packages::DownloadErrorData&) { log.Note(); });
    downloader->OnCompleted([&] { log.Note(); });
    downloader->BeginDownload();
    auto version = svc->RequestPackageVersionAsync(false, 60);
    version->OnCompleted([&] { log.Note(); });
    // "Other/D.txt" lies neither in the built-in package nor in the cache: fetched.
    packages::LoadAssetCallbacks callbacks;
    callbacks.LoadAssetSuccessCallback = [&](const std::string&, std::shared_ptr<engine::TextBlob>, float,
                                             const std::any&) { log.Note(); };
    callbacks.LoadAssetFailureCallback = [&](const std::string&, packages::LoadAssetStatus, const std::string&,
                                             const std::any&) { log.Note(); };
    svc->LoadAssetAsync("Other/D.txt", callbacks);
    ASSERT_TRUE(WaitFor([&] { return stalled.RequestCount() >= 1 + 5; }, pump))
        << "three transfers, the version file and the bundle load are running";

    // Worker jobs queued right before the end, never pumped: some run, some wait.
    std::vector<std::weak_ptr<packages::AssetLoadOperation>> loads;
    for (int i = 0; i < 200; ++i) {
        auto op = svc->LoadTextBlobAsync(i % 2 ? "Config/A.json" : "Base/B.txt");
        op->OnCompleted([&] { log.Note(); });
        loads.push_back(op);
        svc->LoadTextBlobAsync("Misc/C.txt", [&](std::shared_ptr<engine::TextBlob>) { log.Note(); });
    }
    std::weak_ptr<PatchDownloader> weakDownloader = downloader;
    std::weak_ptr<packages::RequestPackageVersionOperation> weakVersion = version;
    auto cache = svc->Cache();
    ASSERT_TRUE(cache);
    EXPECT_EQ(log.counts[CallbackLog::Alive], 0);

    log.phase = CallbackLog::Destroying;
    svc.reset();
    log.phase = CallbackLog::Gone;

    EXPECT_TRUE(weakService.expired());
    EXPECT_EQ(ThreadCount(), threadsBefore) << "a thread of the package manager outlived it";
    // The downloader the manager made is ended by it (its completion runs then), and stays ended.
    EXPECT_EQ(downloader->Status(), tasks::OperationStatus::Failed);
    EXPECT_EQ(downloader->Error().value_or(""), "aborted");
    downloader->Update();
    for (int i = 0; i < 10; ++i) tasks::Scheduler::Instance()->Update(1.0f / 60, 1.0f / 60);
    EXPECT_EQ(log.After(), 0);
    EXPECT_TRUE(fs::is_empty(cache->TempDir()));

    // What the manager made is freed once the caller lets go of it: nothing it left holds it.
    downloader.reset();
    version.reset();
    EXPECT_TRUE(weakDownloader.expired());
    EXPECT_TRUE(weakVersion.expired());
    for (auto& w : loads) EXPECT_TRUE(w.expired());
    EXPECT_EQ(log.After(), 0);
}

}  // namespace
}  // namespace packages_test
