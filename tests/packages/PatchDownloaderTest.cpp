// The downloader against a real HTTPS server on 127.0.0.1 and a real cache in a temporary
// folder: verified files only, progress at most once per frame, retries and the fallback
// address, and a file that fails for good while others are still running.

#include "platform/engine/EngineLog.h"
#include "platform/engine/Transcript.h"
#include "platform/packages/PackageCache.h"
#include "platform/packages/PatchDownloader.h"
#include "tests/support/DownloadTestEnv.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/Poll.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace download_test {
namespace {

using packages::DownloadErrorData;
using packages::DownloadUpdateData;
using packages::PatchDownloader;
using tasks::OperationStatus;

// One progress report, together with the downloader's own getters read inside the callback, so a
// test can compare the two as they stood at that moment. Make fills it by position, so the field
// order matters.
struct ProgressSeen {
    int update;  // index of the Update() call that delivered it
    DownloadUpdateData data;
    int64_t downloaderBytes;
    float downloaderProgress;
    int32_t downloaderCount;
    OperationStatus status;
};

// Gives each test its own cache folder, HTTPS server and record of callbacks. Make wires a
// downloader to them and Run drives it. The callbacks write into the fixture's members, so several
// downloaders in one test add to the same lists unless the test clears them.
class PatchDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The transcript is shared by the whole process, so listeners and records of an earlier
        // test must not reach this one.
        engine::Transcript::ResetForTests();
        _cache = std::make_shared<packages::PackageCache>(_dir.Path() / "cache");
        ASSERT_EQ(_cache->Open().Text(), "");
    }

    // `retries` counts the attempts after the first: 0 means one attempt at the primary address, 1
    // adds one at the fallback.
    std::shared_ptr<PatchDownloader> Make(std::vector<packages::DueFile> files, int parallel = 4, int retries = 0,
                                          int timeoutSeconds = 60, net::LowSpeedLimit lowSpeed = {}) {
        packages::PatchDownloaderSettings s;
        s.PackageName = "DefaultPackage";
        s.MaxParallelDownloads = parallel;
        s.RetryCount = retries;
        s.TimeoutSeconds = timeoutSeconds;
        s.LowSpeed = lowSpeed;
        s.CaFile = _server.CaFile();
        auto d = std::make_shared<PatchDownloader>(std::move(files), _cache, s);
        // The callback is stored in the downloader, so capturing the shared_ptr would make it own
        // itself and never be freed. The raw pointer is valid whenever the downloader calls back.
        d->SetDownloadUpdateCallback([this, raw = d.get()](const DownloadUpdateData& data) {
            _progress.push_back(
                {_updates, data, raw->DownloadedBytes(), raw->Progress(), raw->CurrentDownloadCount(), raw->Status()});
        });
        d->SetDownloadErrorCallback([this](const DownloadErrorData& data) {
            _errors.push_back(data);
            // Taken inside the callback, because by the time a test looks, a transfer that ended
            // after the report would be counted as well.
            _cachedAtError = _cache->VerifiedCount();
        });
        return d;
    }

    // Frames of the main loop until the downloader is done (bounded in real time).
    bool Run(PatchDownloader& d, double realSeconds = 30) {
        d.BeginDownload();
        return testing_support::PollUntil([&] { return d.IsDone(); }, realSeconds,
                                          [&] {
                                              // Counted before Update, so a report delivered
                                              // inside that call carries its index. Two reports
                                              // with the same index came from one frame.
                                              ++_updates;
                                              d.Update();
                                          },
                                          testing_support::PollPause::Fixed(std::chrono::milliseconds(2)));
    }

    // Asks the cache's index first and then reads the file itself, so an entry whose file is cut
    // short doesn't pass. The read happens only once the index has the file.
    bool Cached(const packages::DueFile& f) const {
        packages::PackageManifest::Bundle b;
        b.FileName = f.FileName;
        b.SizeBytes = f.SizeBytes;
        b.Sha256 = f.Sha256;
        return _cache->IsCached(b) &&
               testing_support::ReadFile(_cache->PathOf(f.FileName)).size() == size_t(f.SizeBytes);
    }
    // is_empty throws if the folder doesn't exist, so this also needs the cache to keep its
    // temporary folder.
    bool TempEmpty() const { return fs::is_empty(_cache->TempDir()); }

    // Declared before the cache and so destroyed after it: the folder is still there while the
    // cache goes away.
    testing_support::TempDir _dir;
    FileServer _server;
    std::shared_ptr<packages::PackageCache> _cache;
    std::vector<ProgressSeen> _progress;
    std::vector<DownloadErrorData> _errors;
    size_t _cachedAtError = 0;
    int _updates = 0;
};

TEST_F(PatchDownloaderTest, EveryFileArrivesVerifiedWithProgressAtMostOncePerFrame) {
    std::vector<size_t> sizes;
    // The sizes are spread but fixed: file 0 has 1000 bytes, file 1 has 1000 + 7919 = 8919, and
    // file 38 wraps to 1000 + 300922 % 300000 = 1922. File 7 is empty, the case where no body byte
    // arrives.
    for (size_t i = 0; i < 40; ++i) sizes.push_back(i == 7 ? 0 : 1000 + i * 7919 % 300000);
    auto files = ServeDueFiles(_server, sizes);
    auto d = Make(files, 4);
    EXPECT_EQ(d->TotalDownloadCount(), 40);
    int64_t total = 0;
    for (auto& f : files) total += f.SizeBytes;
    EXPECT_EQ(d->TotalDownloadBytes(), total);
    // Making a downloader starts nothing; that takes BeginDownload, which Run calls.
    EXPECT_EQ(d->Status(), OperationStatus::None);

    ASSERT_TRUE(Run(*d));
    EXPECT_EQ(d->Status(), OperationStatus::Succeeded);
    EXPECT_TRUE(_errors.empty());
    for (auto& f : files) EXPECT_TRUE(Cached(f)) << f.FileName;
    EXPECT_TRUE(TempEmpty());
    EXPECT_EQ(_cache->PendingCommitCount(), 0u) << "the index is committed before success";

    // Without this, an empty list would pass the loop below unchecked, and back() on it would be
    // undefined.
    ASSERT_FALSE(_progress.empty());
    for (size_t i = 0; i < _progress.size(); ++i) {
        const auto& p = _progress[i];
        // The downloader's own counters already hold the reported values.
        EXPECT_EQ(p.data.CurrentDownloadBytes, p.downloaderBytes);
        EXPECT_EQ(p.data.CurrentDownloadCount, p.downloaderCount);
        EXPECT_FLOAT_EQ(p.data.Progress, p.downloaderProgress);
        EXPECT_EQ(p.data.TotalDownloadCount, 40);
        EXPECT_EQ(p.data.TotalDownloadBytes, total);
        EXPECT_EQ(p.status, OperationStatus::Processing) << "success comes after the last report";
        if (i > 0) {
            EXPECT_LT(_progress[i - 1].update, p.update) << "two reports in one frame";
            // Either counter may move alone: bytes while a file is on its way, the count when the
            // empty file arrives.
            EXPECT_TRUE(p.data.CurrentDownloadBytes != _progress[i - 1].data.CurrentDownloadBytes ||
                        p.data.CurrentDownloadCount != _progress[i - 1].data.CurrentDownloadCount)
                << "a report without a change";
        }
    }
    EXPECT_EQ(_progress.back().data.CurrentDownloadCount, 40);
    EXPECT_EQ(_progress.back().data.CurrentDownloadBytes, total);
    EXPECT_FLOAT_EQ(_progress.back().downloaderProgress, 1.0f);
    // Forty requests for forty files: the empty one is asked for too, and none is fetched twice.
    EXPECT_EQ(_server.RequestedPaths().size(), 40u);
}

// The faults cover a missing file, wrong bytes and wrong lengths. Each has to end the same way:
// one report, nothing in the cache, no temporary file and no bytes counted.
TEST_F(PatchDownloaderTest, EachKindOfBadTransferIsAFailedAttemptAndNeverEntersTheCache) {
    for (Fault fault : {Fault::NotFound, Fault::Corrupt, Fault::Cut, Fault::Short, Fault::Long}) {
        SCOPED_TRACE(FaultName(fault));
        // The fixture's lists live for the whole test, so each round starts them afresh; otherwise
        // the check for exactly one error would fail from the second round on.
        _progress.clear();
        _errors.clear();
        // For good: both addresses give the fault.
        auto bad = ServeDueFiles(_server, {50000}, std::string("bad-") + FaultName(fault)[0] + "-");
        // Five faults at each address outlast the file's three attempts, so none of them can meet
        // a good answer.
        _server.AddFault("/res/" + bad[0].FileName, fault, 5);
        _server.AddFault("/alt/" + bad[0].FileName, fault, 5);
        auto d = Make(bad, 1, 2);
        ASSERT_TRUE(Run(*d));
        EXPECT_EQ(d->Status(), OperationStatus::Failed);
        ASSERT_EQ(_errors.size(), 1u);
        EXPECT_EQ(_errors[0].FileName, bad[0].FileName);
        EXPECT_EQ(_errors[0].PackageName, "DefaultPackage");
        EXPECT_NE(_errors[0].ErrorInfo.find("GET https://127.0.0.1"), std::string::npos) << _errors[0].ErrorInfo;
        EXPECT_FALSE(Cached(bad[0]));
        // Cached() would also be false for a file that lies in place but isn't in the index, so
        // the path is checked on its own.
        EXPECT_FALSE(fs::exists(_cache->PathOf(bad[0].FileName)));
        EXPECT_TRUE(TempEmpty());
        // 1 + 2 retries, alternating primary and fallback.
        EXPECT_EQ(_server.RequestsOf("/res/" + bad[0].FileName), 2u);
        EXPECT_EQ(_server.RequestsOf("/alt/" + bad[0].FileName), 1u);
        EXPECT_EQ(d->DownloadedBytes(), 0) << "failed attempts take their bytes back";
    }
}

// Three files fail in three different ways at the primary address, and the fallback is left
// without faults. With one retry, each file uses exactly one request at each address.
TEST_F(PatchDownloaderTest, ARetrySucceedsOnTheSecondAttemptFromTheFallbackAddress) {
    auto files = ServeDueFiles(_server, {70000, 3000, 123456});
    _server.AddFault("/res/" + files[0].FileName, Fault::Corrupt);
    _server.AddFault("/res/" + files[1].FileName, Fault::Cut);
    _server.AddFault("/res/" + files[2].FileName, Fault::NotFound);
    auto d = Make(files, 3, 1);
    ASSERT_TRUE(Run(*d));
    EXPECT_EQ(d->Status(), OperationStatus::Succeeded);
    EXPECT_TRUE(_errors.empty());
    for (auto& f : files) {
        EXPECT_TRUE(Cached(f)) << f.FileName;
        EXPECT_EQ(_server.RequestsOf("/res/" + f.FileName), 1u);
        EXPECT_EQ(_server.RequestsOf("/alt/" + f.FileName), 1u);
    }
    // The sum is 196456, each file counted once. Bytes that the corrupt or cut first attempt had
    // already added would push it higher if they weren't taken back.
    EXPECT_EQ(_progress.back().data.CurrentDownloadBytes, 70000 + 3000 + 123456);
}

TEST_F(PatchDownloaderTest, AStalledTransferTimesOutAndIsRetried) {
    auto files = ServeDueFiles(_server, {4096});
    _server.AddFault("/res/" + files[0].FileName, Fault::Stall, 1, 10);
    // The server would hold the answer for 10 s and the timeout is 1 s, so the first attempt ends
    // early and the second goes to the fallback, which has no fault.
    auto d = Make(files, 1, 1, /*timeoutSeconds=*/1);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Run(*d, 8));
    EXPECT_EQ(d->Status(), OperationStatus::Succeeded);
    // Six seconds is less than the 10 s stall, so a downloader that simply waited for the answer
    // would fail here. It still leaves slow machines room beyond the 1 s timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_EQ(_server.RequestsOf("/alt/" + files[0].FileName), 1u);
}

TEST_F(PatchDownloaderTest, ATricklingServerFailsAtTheLowSpeedLimitIsRetriedAndEndsInBoundedTime) {
    // 3 bytes a second would hold the 4 KiB file for over 20 minutes. With the low-speed limit
    // (a 1 s window here, half a minute in the app) each attempt ends, the retry comes from the
    // fallback address, and the file fails for good.
    auto files = ServeDueFiles(_server, {4096});
    _server.AddFault("/res/" + files[0].FileName, Fault::Trickle);
    _server.AddFault("/alt/" + files[0].FileName, Fault::Trickle);
    // The ordinary timeout stays at 60 s, far beyond the 10 s allowed below, so it can't be what
    // ends the two attempts.
    auto d = Make(files, 1, 1, 60, {1024, 1});
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Run(*d, 15));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(d->Status(), OperationStatus::Failed);
    ASSERT_EQ(_errors.size(), 1u);
    // The reason in the text tells the low-speed limit apart from a timeout or a cut connection.
    EXPECT_NE(_errors[0].ErrorInfo.find("too slow"), std::string::npos) << _errors[0].ErrorInfo;
    EXPECT_EQ(_server.RequestsOf("/res/" + files[0].FileName), 1u);
    EXPECT_EQ(_server.RequestsOf("/alt/" + files[0].FileName), 1u);
    EXPECT_FALSE(Cached(files[0]));
    EXPECT_TRUE(TempEmpty());
}

TEST_F(PatchDownloaderTest, AnErrorPageLongerThanTheFileIsReportedByItsStatus) {
    // The 404 page ("not found", 9 bytes) is longer than the 4-byte file: the status is the reason.
    auto files = ServeDueFiles(_server, {4});
    // A fault at the primary address is enough: with no retries, the fallback is never asked.
    _server.AddFault("/res/" + files[0].FileName, Fault::NotFound);
    auto d = Make(files, 1, 0);
    ASSERT_TRUE(Run(*d));
    ASSERT_EQ(_errors.size(), 1u);
    EXPECT_NE(_errors[0].ErrorInfo.find("HTTP status 404"), std::string::npos) << _errors[0].ErrorInfo;
}

TEST_F(PatchDownloaderTest, AFileFailingForGoodStopsNewStartsAndIsReportedOnceAfterTheRunningOnesEnd) {
    // Two slots: "bad" fails at once for good while "slow" is still running; none of the
    // waiting files may start, "slow" still arrives, then one report names "bad".
    auto bad = ServeDueFiles(_server, {1000}, "bad");
    auto slow = ServeDueFiles(_server, {200000}, "slow");
    auto waiting = ServeDueFiles(_server, {1000, 1000, 1000, 1000}, "wait");
    // Half a second keeps "slow" in its slot well past the immediate 404 of "bad", so the failure
    // falls while a transfer is running.
    _server.AddFault("/res/" + slow[0].FileName, Fault::Stall, 1, 0.5);
    _server.AddFault("/res/" + bad[0].FileName, Fault::NotFound, 1);
    // "slow" and "bad" lead the list to take the two slots. A waiting file among the first two
    // would start before anything had failed, and the check for zero requests below would break.
    std::vector<packages::DueFile> files{slow[0], bad[0]};
    files.insert(files.end(), waiting.begin(), waiting.end());
    auto d = Make(files, 2, 0);
    ASSERT_TRUE(Run(*d));
    EXPECT_EQ(d->Status(), OperationStatus::Failed);
    ASSERT_EQ(_errors.size(), 1u);
    EXPECT_EQ(_errors[0].FileName, bad[0].FileName);
    EXPECT_NE(_errors[0].ErrorInfo.find("404"), std::string::npos) << _errors[0].ErrorInfo;
    EXPECT_TRUE(Cached(slow[0]));
    // The one verified file is "slow". A report sent at the moment "bad" failed would have seen 0
    // here.
    EXPECT_EQ(_cachedAtError, 1u) << "the report waits for the running transfer";
    EXPECT_EQ(_cache->PendingCommitCount(), 0u) << "files that arrived are vouched for after a failure too";
    for (auto& w : waiting) EXPECT_EQ(_server.RequestsOf("/res/" + w.FileName), 0u) << w.FileName;
    // Count and bytes both come from "slow" alone: 1 file and its 200000 bytes. The failed file
    // adds to neither.
    EXPECT_EQ(d->CurrentDownloadCount(), 1);
    EXPECT_EQ(d->DownloadedBytes(), 200000);
}

TEST_F(PatchDownloaderTest, SeveralFailuresGiveOneReportNamingTheFirstAndTheEngineLogGivesEachReason) {
    auto first = ServeDueFiles(_server, {1000}, "first");
    auto later = ServeDueFiles(_server, {1000}, "later");
    _server.AddFault("/res/" + first[0].FileName, Fault::NotFound, 1);
    // "later" fails too, after "first" has failed, and is not reported.
    _server.AddFault("/res/" + later[0].FileName, Fault::Corrupt, 1, 0.4);
    engine::EngineLogCapture engineLog;
    // "later" is put first in the list on purpose: a report that went by list order instead of by
    // time of failure would name the wrong file.
    auto d = Make({later[0], first[0]}, 2, 0);
    ASSERT_TRUE(Run(*d));
    ASSERT_EQ(_errors.size(), 1u);
    EXPECT_EQ(_errors[0].FileName, first[0].FileName);
    // Further updates after the end must not deliver the report again.
    for (int i = 0; i < 10; ++i) d->Update();
    EXPECT_EQ(_errors.size(), 1u);

    // The report's text is shown nowhere: each file that failed for good is logged with its reason.
    ASSERT_EQ(engineLog.Errors().size(), 2u) << ::testing::PrintToString(engineLog.Errors());
    // The log follows the order of failure too, so the first entry belongs to "first", although it
    // stands second in the list.
    EXPECT_EQ(engineLog.Errors()[0], "PatchDownloader: DefaultPackage: " + first[0].FileName +
                                         " failed for good: GET " + first[0].UrlPrimary + " failed: HTTP status 404");
    EXPECT_TRUE(engineLog.ContainsPart(later[0].FileName + " failed for good: GET " + later[0].UrlPrimary +
                                       " failed: sha256 mismatch"))
        << engineLog.Errors()[1];
}

TEST_F(PatchDownloaderTest, APlainHttpAddressIsRefusedUnsentAsAFailedAttemptNamingIt) {
    std::vector<std::string> urls;
    auto listener = engine::Transcript::AddListener([&](const nlohmann::ordered_json& r) {
        if (r["event"] == "http") urls.push_back(r["url"]);
    });
    auto files = ServeDueFiles(_server, {3000, 4000}, "plain");
    // substr(5) drops the "https" of the server's address and leaves "://" with host and port, so
    // the plain address differs in its scheme alone.
    const std::string plainBase = "http" + _server.Base().substr(5);
    // Only the primary address is plain: the retry takes the HTTPS fallback.
    auto fallback = files[0];
    fallback.UrlPrimary = plainBase + "/res/" + fallback.FileName;
    // Both plain: the file fails for good, each attempt refused.
    auto plainOnly = files[1];
    plainOnly.UrlPrimary = plainBase + "/res/" + plainOnly.FileName;
    plainOnly.UrlFallback = plainBase + "/alt/" + plainOnly.FileName;

    // One retry is needed here: the refused primary address uses up the first attempt, and the
    // second goes to the fallback.
    auto d = Make({fallback}, 1, 1);
    ASSERT_TRUE(Run(*d));
    EXPECT_EQ(d->Status(), OperationStatus::Succeeded) << d->Error().value_or("");
    EXPECT_TRUE(Cached(fallback));

    engine::EngineLogCapture engineLog;
    auto bad = Make({plainOnly}, 1, 1);
    ASSERT_TRUE(Run(*bad));
    listener.Reset();
    EXPECT_EQ(bad->Status(), OperationStatus::Failed);
    ASSERT_EQ(_errors.size(), 1u);
    EXPECT_EQ(_errors[0].FileName, plainOnly.FileName);
    // The report carries the text of the last attempt. With one retry that is the fallback
    // address, though the primary was refused in the same way before it.
    EXPECT_EQ(_errors[0].ErrorInfo, "GET " + plainOnly.UrlFallback + " failed: refused: not an https:// address");
    EXPECT_TRUE(engineLog.ContainsPart(plainOnly.FileName + " failed for good: GET " + plainOnly.UrlFallback +
                                       " failed: refused"));
    EXPECT_FALSE(Cached(plainOnly));
    EXPECT_TRUE(TempEmpty());
    EXPECT_EQ(bad->DownloadedBytes(), 0);

    // Only what was sent is recorded, and nothing was sent in clear text.
    EXPECT_EQ(urls, (std::vector<std::string>{fallback.UrlFallback}));
    EXPECT_EQ(_server.RequestedPaths(), (std::vector<std::string>{"/alt/" + fallback.FileName}));
}

TEST_F(PatchDownloaderTest, NothingDueSucceedsInALaterUpdateAndRequestsAreRecorded) {
    auto d = Make({}, 4);
    d->BeginDownload();
    // Even with nothing to fetch, BeginDownload doesn't finish the operation; success comes from
    // an Update. Run then calls BeginDownload a second time, which must do no harm.
    EXPECT_EQ(d->Status(), OperationStatus::Processing);
    ASSERT_TRUE(Run(*d));
    EXPECT_EQ(d->Status(), OperationStatus::Succeeded);
    // With no files there is no change to report, so code that waits for a progress callback would
    // wait for ever; the status is what tells the end.
    EXPECT_TRUE(_progress.empty());

    std::vector<std::string> urls;
    auto listener = engine::Transcript::AddListener([&](const nlohmann::ordered_json& r) {
        if (r["event"] == "http") urls.push_back(r["url"]);
    });
    auto files = ServeDueFiles(_server, {10, 20}, "rec");
    auto d2 = Make(files, 4);
    ASSERT_TRUE(Run(*d2));
    listener.Reset();
    // Two transfers in parallel may be recorded in either order, so the list is sorted. The
    // comparison then relies on the served names sorting in index order.
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, (std::vector<std::string>{files[0].UrlPrimary, files[1].UrlPrimary}));
}

TEST_F(PatchDownloaderTest, AbortStopsTheTransfersAndLeavesNoTemporaryFile) {
    auto files = ServeDueFiles(_server, {5000, 5000});
    _server.AddFault("/res/" + files[0].FileName, Fault::Stall, 1, 5);
    _server.AddFault("/res/" + files[1].FileName, Fault::Stall, 1, 5);
    // Three retries are still open when the abort comes, so it also has to keep the file from
    // being tried again.
    auto d = Make(files, 2, 3);
    d->BeginDownload();
    // Waits until both requests have reached the server, so that Abort meets transfers that are
    // really under way and not ones still to be started.
    testing_support::PollUntil([&] { return _server.RequestedPaths().size() >= 2; }, 5, [&] { d->Update(); });
    auto start = std::chrono::steady_clock::now();
    d->Abort();
    // The stalls last 5 s, so returning within 2 s shows that Abort doesn't wait for the answers.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(d->Status(), OperationStatus::Failed);
    // The status turns to Failed, but the error callback stays silent: an abort is not reported as
    // a file's failure.
    EXPECT_TRUE(_errors.empty());
    EXPECT_TRUE(TempEmpty());
    EXPECT_EQ(_cache->VerifiedCount(), 0u);
}

TEST_F(PatchDownloaderTest, ABodyWithoutALengthIsCutOffAtTheFileSize) {
    // This libcurl does not stop an unannounced body at its size limit: the downloader must.
    auto files = ServeDueFiles(_server, {50000}, "chunked");
    _server.AddFault("/res/" + files[0].FileName, Fault::Unannounced);
    auto d = Make(files, 1, 0);
    ASSERT_TRUE(Run(*d));
    EXPECT_EQ(d->Status(), OperationStatus::Failed);
    ASSERT_EQ(_errors.size(), 1u);
    // The response announces no length to compare beforehand, so the excess shows only when bytes
    // arrive past the 50000 the file should have.
    EXPECT_NE(_errors[0].ErrorInfo.find("longer than the 50000 bytes"), std::string::npos) << _errors[0].ErrorInfo;
    // What the server got out before the client hung up is socket buffers, not the whole body.
    EXPECT_LT(_server.StreamedBodyBytes(), UNANNOUNCED_BODY_BYTES / 4);
    EXPECT_FALSE(Cached(files[0]));
    EXPECT_TRUE(TempEmpty());
}

TEST_F(PatchDownloaderTest, NeverMoreTransfersAtOnceThanTheParallelLimit) {
    // Each answer waits a while at the server, so the transfers that run together overlap there.
    for (int parallel : {1, 3, 5}) {
        SCOPED_TRACE("MaxParallelDownloads " + std::to_string(parallel));
        // A server for each round, because MaxConcurrentRequests would otherwise keep the peak of
        // an earlier round. Make still passes the CA file of the fixture's server, so both
        // certificates must come from the same CA.
        FileServer server;
        auto files =
            ServeDueFiles(server, std::vector<size_t>(3 * parallel, 2000), "par" + std::to_string(parallel) + "-");
        for (auto& f : files) server.AddFault("/res/" + f.FileName, Fault::Stall, 1, 0.2);
        auto d = Make(files, parallel, 0);
        ASSERT_TRUE(Run(*d));
        EXPECT_EQ(d->Status(), OperationStatus::Succeeded);
        // Equality checks both directions: more than `parallel` would break the limit, and fewer
        // would mean that slots stay empty while files wait.
        EXPECT_EQ(server.MaxConcurrentRequests(), static_cast<size_t>(parallel));
    }
}

TEST_F(PatchDownloaderTest, AFailedIndexBatchIsAFailedAttemptOfTheFileThatFilledIt) {
    const size_t batch = packages::PackageCache::COMMIT_BATCH_FILES;
    // 40 files more than one batch, so that files are still to come after the first batch has
    // filled and its commit has failed.
    auto files = ServeDueFiles(_server, std::vector<size_t>(batch + 40, 64), "batch-");
    // Atomic, so that the count holds even if the hook is called from more than one thread.
    std::atomic<int> syncs{0};
    _cache->SetSyncForTests([&](const fs::path&) {
        // The first sync fails and every later one succeeds, so exactly one batch commit is hit.
        return syncs++ == 0 ? base::Status::Error(base::StatusCode::IoError, "cannot sync: test") : base::Status::Ok();
    });
    // One retry is what lets the run succeed: the failed commit costs the file that filled the
    // batch its first attempt.
    auto d = Make(files, 8, 1);
    ASSERT_TRUE(Run(*d));
    EXPECT_EQ(d->Status(), OperationStatus::Succeeded) << d->Error().value_or("");
    for (auto& f : files) EXPECT_TRUE(Cached(f)) << f.FileName;
    EXPECT_EQ(_cache->PendingCommitCount(), 0u);
    EXPECT_TRUE(TempEmpty());
    // That file was fetched again; the batch's other files stayed in and were committed later.
    EXPECT_EQ(_server.RequestedPaths().size(), files.size() + 1);
}

}  // namespace
}  // namespace download_test
