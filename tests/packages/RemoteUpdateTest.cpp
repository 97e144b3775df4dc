// Version request and manifest update against a real resource server, the due set, the cache
// across starts, and the refusal of tampered or unsigned manifests.

#include "platform/base/Sha256.h"
#include "platform/engine/EngineLog.h"
#include "platform/framework/LaunchSettings.h"
#include "platform/packages/PackageCache.h"
#include "platform/packages/PackageManifest.h"
#include "tests/packages/PackagesTestEnv.h"

#include <algorithm>
#include <limits>

namespace packages_test {
namespace {

using tasks::OperationStatus;
using packages::PackageManifest;

// Takes the package service through whole starts against an HTTPS resource server that publishes
// version 2.0.0 while 1.0.0 is built in, and checks which version is active, which files are due
// and what lies in the cache. SetUp() publishes the packages and starts the server; a test may
// then change files in ServerDir(), make a service with ReadyService() and drive it with Update().
// A second ReadyService() in a test stands for the next start, because both work on the same cache
// folder. Operations finish while Pump() runs, so a result is read only after pumping until
// IsDone().
class RemoteTest : public PackagesTest {
protected:
    void SetUp() override {
        PackagesTest::SetUp();
        // Host mode, in which bundles are downloaded into the cache. It is set before a service
        // exists; the web mode test overrides it before making its own.
        framework::LaunchSettings::Instance().PlayMode = 2;
        MakeStandardPackages();
        // The server reads the folder when asked: several tests rewrite files there after this
        // point and expect the new bytes to be served.
        _server = std::make_unique<ResourceServer>(ServerDir());
    }
    void TearDown() override {
        // The services end before the server they talk to, and the base fixture cleans up last,
        // the reverse of SetUp().
        ShutdownServices();
        _server.reset();
        PackagesTest::TearDown();
    }
    std::shared_ptr<packages::ResourceService> ReadyService() {
        auto svc = NewService();
        // The addresses are primary and fallback, here the same server. They are set before the
        // package is initialized.
        svc->SetRemoteServices(_server->Base(), _server->Base());
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(InitDefault(*svc));
        return svc;
    }
    // Version request then manifest update; returns the update's error ("" on success).
    std::string Update(packages::ResourceService& svc) {
        auto v = svc.RequestPackageVersionAsync(false, 60);
        EXPECT_TRUE(Pump([&] { return v->IsDone(); }));
        // The prefix tells a failed version request from a failed manifest update, whose text is
        // returned as it is.
        if (v->Status() != OperationStatus::Succeeded) return "version: " + v->Error().value_or("");
        auto m = svc.UpdatePackageManifestAsync(v->PackageVersion(), 60);
        // The update must not finish inside the call itself; its outcome arrives while pumping.
        EXPECT_EQ(m->Status(), OperationStatus::Processing);
        EXPECT_TRUE(Pump([&] { return m->IsDone(); }));
        return m->Status() == OperationStatus::Succeeded ? "" : m->Error().value_or("(no text)");
    }
    // Sorted, so that a comparison does not depend on the order in which the service lists the
    // files. Expected lists have to be sorted too.
    std::vector<std::string> DueNames(packages::ResourceService& svc, std::vector<std::string> tags) {
        std::vector<std::string> names;
        for (auto& f : svc.GetDueFiles(tags)) names.push_back(f.FileName);
        std::sort(names.begin(), names.end());
        return names;
    }
    // Looks the name up in the 2.0.0 manifest now in ServerDir(), not in the service, so the
    // answer changes once a test re-signs that manifest with other names. The manifest must parse
    // and list the address, since both results are used unchecked.
    std::string BundleOf(const std::string& address) {
        auto m =
            PackageManifest::Parse(ReadText(ServerDir() / PackageManifest::ManifestFileName("DefaultPackage", "2.0.0")),
                                   "", "");
        return m.Value()->FindAsset(address).first->FileName;
    }
    // Stands for the downloader: fetches nothing, commits server files into the cache.
    void CacheFromServer(packages::ResourceService& svc, const std::vector<std::string>& names) {
        auto cache = svc.Cache();
        ASSERT_TRUE(cache);
        // Only due files can be committed here, so Update() must have made 2.0.0 active first. A
        // name that is not due is passed over silently.
        for (auto& f : svc.GetDueFiles({"Base", "Other"})) {
            if (std::find(names.begin(), names.end(), f.FileName) == names.end()) continue;
            auto tmp = cache->MakeTempPath(f.FileName);
            fs::copy_file(ServerDir() / f.FileName, tmp);
            // CommitFile gets the size and hash the manifest demands together with the hash of the
            // bytes actually copied, so the cache can compare them. A failed ASSERT leaves only
            // this helper, not the test that called it.
            std::string sha = base::Sha256::OfBytes(ReadText(tmp));
            ASSERT_EQ(cache->CommitFile(tmp, f.FileName, f.SizeBytes, f.Sha256, sha).Text(), "");
        }
        // One commit after all files: it is the committed index that lets the next start vouch for
        // them.
        ASSERT_EQ(cache->CommitIndex().Text(), "");
    }

    std::unique_ptr<ResourceServer> _server;
};

TEST_F(RemoteTest, HostModeFetchesVersionAndManifestAndComputesTheDueSet) {
    auto svc = ReadyService();
    // Initializing alone sends nothing; the first request belongs to the update.
    EXPECT_TRUE(HttpUrls().empty());
    EXPECT_EQ(Update(*svc), "");
    EXPECT_EQ(svc->GetPackageVersion(), "2.0.0");
    ASSERT_FALSE(HttpUrls().empty());
    EXPECT_EQ(HttpUrls()[0], _server->Base() + "/PackageManifest_DefaultPackage.version")
        << "the first request is the version request, without a time stamp";

    // Tagged "Base" plus untagged, changed or new; not A (built in, unchanged), not D (Other).
    auto expected = std::vector<std::string>{BundleOf("Base/B.txt"), BundleOf("Misc/C.txt"), BundleOf("Misc/E.txt")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(DueNames(*svc, {"Base"}), expected);
    auto due = svc->GetDueFiles({"Base"});
    ASSERT_FALSE(due.empty());
    // The address is the primary base, a slash and the file name.
    EXPECT_EQ(due[0].UrlPrimary, _server->Base() + "/" + due[0].FileName);

    auto downloader = svc->CreateResourceDownloader({"Base"});
    EXPECT_EQ(svc->CurrentDownloader(), downloader);
    EXPECT_EQ(downloader->TotalDownloadCount(), 3);
    // "bee two" and the text of C have 7 bytes each and "eee" has 3, so the total is 17.
    EXPECT_EQ(downloader->TotalDownloadBytes(), 7 + 7 + 3);
}

// Each case breaks one link of the chain from hash to signature to version, and the expected text
// shows which check refused it. The cases run one after another on the same cache folder, so a
// manifest wrongly stored by one would show up in the next.
TEST_F(RemoteTest, RefusedManifestsLeaveTheActiveManifestAsItWas) {
    const std::string json = PackageManifest::ManifestFileName("DefaultPackage", "2.0.0");
    const std::string sig = PackageManifest::SignatureFileName("DefaultPackage", "2.0.0");
    const std::string hash = PackageManifest::HashFileName("DefaultPackage", "2.0.0");
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* errorPart;
    } cases[] = {
        {"tampered manifest",
         [&] {
             auto text = ReadText(ServerDir() / json);
             auto at = text.find("\"Other\"");
             ASSERT_NE(at, std::string::npos);
             // Seven characters are the word with its two quotes, so the text stays valid JSON.
             // The hash file is left alone, and the hash comparison is what fails.
             text.replace(at, 7, "\"Base\"");
             WriteText(ServerDir() / json, text);
         },
         "sha256 mismatch"},
        {"signature by another key",
         [&] {
             std::string out;
             RunPack("keygen --secret-out " + (Tmp() / "other.key").string(), &out);
             // The package is published whole with the other key, so its hash file fits its
             // manifest and only the signature is wrong.
             MakePackage(ServerDir(), "2.0.0", {{"Base/B.txt", "evil"}}, (Tmp() / "other.key").string());
         },
         "signature refused"},
        {"signature missing", [&] { fs::remove(ServerDir() / sig); }, "404"},
        {"garbage hash", [&] { WriteText(ServerDir() / hash, "00"); }, "sha256 mismatch"},
        {"signed manifest of another version under this version's names",
         [&] {
             // Made with the usual key, so hash and signature both hold after the renaming. Only
             // the version written inside the manifest gives it away.
             const fs::path older = Tmp() / "older";
             MakePackage(older, "1.5.0", {{"Base/B.txt", "bee old"}});
             const std::pair<std::string, std::string> renames[] = {
                 {PackageManifest::ManifestFileName("DefaultPackage", "1.5.0"), json},
                 {PackageManifest::HashFileName("DefaultPackage", "1.5.0"), hash},
                 {PackageManifest::SignatureFileName("DefaultPackage", "1.5.0"), sig},
             };
             for (auto& [from, to] : renames)
                 fs::copy_file(older / from, ServerDir() / to, fs::copy_options::overwrite_existing);
         },
         "for version \"1.5.0\", not \"2.0.0\""},
    };
    for (auto& c : cases) {
        // Removes what the previous case spoiled, so that each one starts from a correctly
        // published 2.0.0.
        fs::remove_all(ServerDir());
        MakeStandardPackages();
        c.spoil();
        auto svc = ReadyService();
        auto error = Update(*svc);
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(svc->GetPackageVersion(), "1.0.0") << c.name;
        // A later start does not pick the refused manifest up either.
        auto again = ReadyService();
        EXPECT_EQ(again->GetPackageVersion(), "1.0.0") << c.name;
    }
}

TEST_F(RemoteTest, ASignedManifestWhoseSizesOverflowSixtyFourBitsIsRefused) {
    // Each size is a valid int64 and the asset ranges stay inside; only the sum does not fit.
    // Accepted, the due total would wrap ("2 files, 0.1MB") in every count downstream.
    ResignManifest(ServerDir(), "2.0.0", [](nlohmann::ordered_json& m) {
        // Each size becomes 9223372036854775797, which fits, while the sum of just two is
        // 18446744073709551594 and would wrap to -22. The manifest is signed again after the
        // change, so the refusal comes from the size check and not from the hash or the signature.
        for (auto& b : m["bundles"]) b["size"] = std::numeric_limits<int64_t>::max() - 10;
    });
    auto svc = ReadyService();
    auto error = Update(*svc);
    EXPECT_NE(error.find("invalid manifest: the bundle sizes add up to more than 9223372036854775807 bytes"),
              std::string::npos)
        << error;
    EXPECT_EQ(svc->GetPackageVersion(), "1.0.0");
}

TEST_F(RemoteTest, AManifestThatCannotBeStoredIsLoggedAsALocalFault) {
    auto svc = ReadyService();
    // The cache's manifest folder takes no file, as on a full disk.
    fs::remove_all(CacheDir() / "manifest");
    // A plain file under the folder's name makes any attempt to create a file beneath it fail.
    // This happens after ReadyService(), so initialization is not affected, only the storing of
    // the fetched manifest.
    WriteText(CacheDir() / "manifest", "not a folder");
    // Capturing starts after the service is ready, so the count below covers the update alone.
    engine::EngineLogCapture engineLog;
    auto error = Update(*svc);
    EXPECT_NE(error.find(" could not be stored: cannot write "), std::string::npos) << error;
    EXPECT_EQ(error.find("GET "), std::string::npos) << "it must not read as a network failure: " << error;
    // The start may show this as "cannot reach the resource server"; the engine log keeps why.
    EXPECT_EQ(engineLog.Count("package DefaultPackage: " + error), 1u) << ::testing::PrintToString(engineLog.Errors());
    EXPECT_EQ(svc->GetPackageVersion(), "1.0.0");
}

TEST_F(RemoteTest, BundleNamesGoIntoRequestUrlsPercentEncoded) {
    // Names another publishing tool may give: one with a space, and one holding an encoded "../"
    // that must reach the server as those very characters, never as a path step.
    const std::string spaced = "base b.bundle", odd = "%2e%2e%2fe.bundle";
    // Read before the manifest is changed, because BundleOf() would return the new names
    // afterwards.
    const std::string oldB = BundleOf("Base/B.txt"), oldE = BundleOf("Misc/E.txt");
    fs::rename(ServerDir() / oldB, ServerDir() / spaced);
    fs::rename(ServerDir() / oldE, ServerDir() / odd);
    // Files and manifest entries are renamed together, and the manifest is signed again so that it
    // is still accepted.
    ResignManifest(ServerDir(), "2.0.0", [&](nlohmann::ordered_json& m) {
        for (auto& b : m["bundles"]) {
            if (b["name"] == oldB) b["name"] = spaced;
            if (b["name"] == oldE) b["name"] = odd;
        }
    });
    auto svc = ReadyService();
    ASSERT_EQ(Update(*svc), "");

    // Loaded on demand (the package manager's own fetch), then the rest through the downloader.
    auto e = svc->LoadTextBlobAsync("Misc/E.txt");
    ASSERT_TRUE(Pump([&] { return e->IsDone(); }));
    ASSERT_TRUE(e->Asset()) << e->Error().value_or("");
    EXPECT_EQ(e->Asset()->Text(), "eee");
    auto downloader = svc->CreateResourceDownloader({"Base"});
    ASSERT_EQ(downloader->TotalDownloadCount(), 2);  // "base b.bundle" and the untagged C
    downloader->BeginDownload();
    ASSERT_TRUE(Pump([&] { return downloader->IsDone(); }));
    EXPECT_EQ(downloader->Status(), OperationStatus::Succeeded) << downloader->Error().value_or("");
    auto b = svc->LoadTextBlobAsync("Base/B.txt");
    ASSERT_TRUE(Pump([&] { return b->IsDone(); }));
    ASSERT_TRUE(b->Asset()) << b->Error().value_or("");
    EXPECT_EQ(b->Asset()->Text(), "bee two");

    // The client's transcript shows the encoded form that was sent; the server's list of paths
    // shows what it decoded. Checking both covers the whole way.
    auto urls = HttpUrls();
    EXPECT_NE(std::find(urls.begin(), urls.end(), _server->Base() + "/%252e%252e%252fe.bundle"), urls.end())
        << ::testing::PrintToString(urls);
    EXPECT_NE(std::find(urls.begin(), urls.end(), _server->Base() + "/base%20b.bundle"), urls.end())
        << ::testing::PrintToString(urls);
    auto paths = _server->RequestedPaths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/res/" + odd), paths.end()) << ::testing::PrintToString(paths);
}

// A version fetched but not downloaded yet stays pending: an offline fallback makes the built-in
// version active, and asking for the pending one again takes it from what is kept, unrequested.
TEST_F(RemoteTest, APendingVersionIsKeptAndActivatedAgainWithoutARequest) {
    auto svc = ReadyService();
    ASSERT_EQ(Update(*svc), "");
    ASSERT_EQ(svc->GetPackageVersion(), "2.0.0");
    svc->UseNewestCompleteVersion();
    EXPECT_EQ(svc->GetPackageVersion(), "1.0.0") << "no complete version is recorded: the built-in one";
    // Taken after the fallback, so any request made by the second activation would raise the
    // count.
    const size_t requests = HttpUrls().size();
    auto again = svc->UpdatePackageManifestAsync("2.0.0", 60);
    ASSERT_TRUE(Pump([&] { return again->IsDone(); }));
    EXPECT_EQ(again->Status(), OperationStatus::Succeeded) << again->Error().value_or("");
    EXPECT_EQ(svc->GetPackageVersion(), "2.0.0");
    EXPECT_EQ(HttpUrls().size(), requests) << ::testing::PrintToString(HttpUrls());
}

// A manifest that cannot be checked against a publisher key is refused like a badly signed one:
// the error names the launch setting, and the built-in version stays active.
TEST_F(RemoteTest, NoPublisherKeyRefusesRemoteManifests) {
    framework::LaunchSettings::Instance().PublisherKey = "";
    auto svc = ReadyService();
    EXPECT_NE(Update(*svc).find("PublisherKey"), std::string::npos);
    EXPECT_EQ(svc->GetPackageVersion(), "1.0.0");
}

TEST_F(RemoteTest, FallbackAddressServesWhenThePrimaryFails) {
    auto svc = NewService();
    svc->SetRemoteServices(_server->DeadBase(), _server->Base());
    ASSERT_TRUE(InitDefault(*svc));
    EXPECT_EQ(Update(*svc), "");
    EXPECT_EQ(svc->GetPackageVersion(), "2.0.0");
    auto urls = HttpUrls();
    // Guards the two index accesses below. Failed attempts are recorded as well, so the dead
    // address comes first and the fallback second.
    ASSERT_GE(urls.size(), 2u);
    EXPECT_EQ(urls[0], _server->DeadBase() + "/PackageManifest_DefaultPackage.version");
    EXPECT_EQ(urls[1], _server->Base() + "/PackageManifest_DefaultPackage.version");

    // Both failing: one failed operation naming both attempts.
    auto dead = NewService();
    // The added digit makes the second address differ from the first, so "/dead/" and "/dead2/"
    // can each be found in the error and prove that both were tried.
    dead->SetRemoteServices(_server->DeadBase(), _server->DeadBase() + "2");
    ASSERT_TRUE(InitDefault(*dead));
    auto v = dead->RequestPackageVersionAsync();
    ASSERT_TRUE(Pump([&] { return v->IsDone(); }));
    EXPECT_EQ(v->Status(), OperationStatus::Failed);
    EXPECT_NE(v->Error().value_or("").find("/dead/"), std::string::npos);
    EXPECT_NE(v->Error().value_or("").find("/dead2/"), std::string::npos);
}

TEST_F(RemoteTest, APlainHttpResourceAddressIsRefusedUnsentWithAnErrorNamingIt) {
    // The resource server's own address with http://: reachable, were it ever asked.
    const std::string plain = "http" + _server->Base().substr(5);
    // Builds the complete error text. Most checks below compare for equality, so the refusal must
    // stand alone, without a second attempt or a network error added to it.
    auto refused = [](const std::string& url) { return "GET " + url + " failed: refused: not an https:// address"; };
    auto svc = NewService();
    svc->SetRemoteServices(plain, plain);
    ASSERT_TRUE(InitDefault(*svc));

    auto version = svc->RequestPackageVersionAsync(false, 60);
    ASSERT_TRUE(Pump([&] { return version->IsDone(); }));
    EXPECT_EQ(version->Status(), OperationStatus::Failed);
    EXPECT_EQ(version->Error().value_or(""), refused(plain + "/PackageManifest_DefaultPackage.version"));

    // The manifest of a version learnt over HTTPS, asked for over plain HTTP.
    svc->SetRemoteServices(_server->Base(), "");
    auto v = svc->RequestPackageVersionAsync(false, 60);
    ASSERT_TRUE(Pump([&] { return v->IsDone(); }));
    ASSERT_EQ(v->PackageVersion(), "2.0.0") << v->Error().value_or("");
    svc->SetRemoteServices(plain, "");
    auto manifest = svc->UpdatePackageManifestAsync("2.0.0", 60);
    ASSERT_TRUE(Pump([&] { return manifest->IsDone(); }));
    EXPECT_EQ(manifest->Status(), OperationStatus::Failed);
    // The hash file is the first of the manifest's files to be asked for, so it is the one the
    // error names.
    EXPECT_EQ(manifest->Error().value_or(""), refused(plain + "/PackageManifest_DefaultPackage_2.0.0.hash"));
    EXPECT_EQ(svc->GetPackageVersion(), "1.0.0");

    // A refused primary address is one failed attempt: the HTTPS fallback serves.
    svc->SetRemoteServices(plain, _server->Base());
    manifest = svc->UpdatePackageManifestAsync("2.0.0", 60);
    ASSERT_TRUE(Pump([&] { return manifest->IsDone(); }));
    ASSERT_EQ(manifest->Status(), OperationStatus::Succeeded) << manifest->Error().value_or("");

    // Downloads and on-demand loads of the bundles.
    svc->SetRemoteServices(plain, "");
    auto downloader = svc->CreateResourceDownloader({"Base"});
    ASSERT_GT(downloader->TotalDownloadCount(), 0);
    std::vector<packages::DownloadErrorData> errors;
    // Set before BeginDownload(), so that an error reported early is not lost.
    downloader->SetDownloadErrorCallback([&](const packages::DownloadErrorData& e) { errors.push_back(e); });
    downloader->BeginDownload();
    ASSERT_TRUE(Pump([&] { return downloader->IsDone(); }));
    EXPECT_EQ(downloader->Status(), OperationStatus::Failed);
    // Several files are due, yet the run reports a single error and then ends as failed.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].ErrorInfo, refused(plain + "/" + errors[0].FileName));
    auto load = svc->LoadTextBlobAsync("Misc/E.txt");
    ASSERT_TRUE(Pump([&] { return load->IsDone(); }));
    EXPECT_FALSE(load->Asset());
    EXPECT_EQ(load->Error().value_or(""), refused(plain + "/" + BundleOf("Misc/E.txt")));

    // Nothing went out in clear text, and the transcript records only requests that were sent.
    for (const auto& url : HttpUrls()) EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
    // Up to here only version and manifest files were fetched over HTTPS, so a bundle among the
    // paths would mean that a refused address had been used. The check has to come before the
    // retry below, which does download bundles.
    for (const auto& path : _server->RequestedPaths())
        EXPECT_NE(path.find("PackageManifest_DefaultPackage"), std::string::npos) << path << " was requested";

    // A refused primary address is one failed attempt of each file: the next goes to the
    // fallback, whose address is made from the file's name.
    svc->SetRemoteServices(plain, _server->Base());
    // Marks where the retry's requests begin; the earlier ones are cut off by this count.
    const size_t sentBefore = HttpUrls().size();
    auto retried = svc->CreateResourceDownloader({"Base"});
    const auto due = svc->GetDueFiles({"Base"});
    ASSERT_EQ(retried->TotalDownloadCount(), static_cast<int32_t>(due.size()));
    retried->BeginDownload();
    ASSERT_TRUE(Pump([&] { return retried->IsDone(); }));
    EXPECT_EQ(retried->Status(), OperationStatus::Succeeded) << retried->Error().value_or("");
    std::vector<std::string> expected, sent = HttpUrls();
    sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(sentBefore));
    for (auto& f : due) expected.push_back(_server->Base() + "/" + f.FileName);
    std::sort(expected.begin(), expected.end());
    std::sort(sent.begin(), sent.end());
    // Equality after sorting means one sent request for each due file, whatever the order of the
    // downloads, and no entry for the refused primary attempts.
    EXPECT_EQ(sent, expected);
}

TEST_F(RemoteTest, InvalidRemoteVersionIsRefused) {
    // The version becomes part of the manifest's file names, so text holding path steps must be
    // refused before any name is built from it.
    WriteText(ServerDir() / "PackageManifest_DefaultPackage.version", "../../etc\n");
    auto svc = ReadyService();
    EXPECT_NE(Update(*svc).find("invalid package version"), std::string::npos);
}

TEST_F(RemoteTest, WarmStartUsesTheCachedManifestAndTheCommittedIndex) {
    auto svc = ReadyService();
    ASSERT_EQ(Update(*svc), "");
    std::string b = BundleOf("Base/B.txt"), c = BundleOf("Misc/C.txt"), e = BundleOf("Misc/E.txt");
    CacheFromServer(*svc, {b, c});
    EXPECT_EQ(DueNames(*svc, {"Base"}), std::vector<std::string>{e});

    // Next start: the stored manifest is active before any request, cached files are vouched for.
    auto warm = ReadyService();
    EXPECT_EQ(warm->GetPackageVersion(), "2.0.0");
    EXPECT_EQ(DueNames(*warm, {"Base"}), std::vector<std::string>{e});
    auto load = warm->LoadTextBlobAsync("Base/B.txt");
    ASSERT_TRUE(Pump([&] { return load->IsDone(); }));
    ASSERT_TRUE(load->Asset()) << load->Error().value_or("");
    EXPECT_EQ(load->Asset()->Text(), "bee two");

    // A file cut short behind the index's back, and one rewritten with the same size: both due.
    fs::resize_file(CacheDir() / "bundles" / b, 2);
    WriteText(CacheDir() / "bundles" / c, "SEA TWO");
    auto cold = ReadyService();
    auto due = DueNames(*cold, {"Base"});
    auto expected = std::vector<std::string>{b, c, e};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(due, expected);
    // The start also deletes the damaged copy instead of just listing it as due.
    EXPECT_FALSE(fs::exists(CacheDir() / "bundles" / b));

    // A tampered stored manifest is not used: the built-in one is.
    auto stored = CacheDir() / "manifest" / PackageManifest::ManifestFileName("DefaultPackage", "2.0.0");
    // A trailing space leaves the JSON valid and its meaning unchanged; only a check over the
    // exact bytes can notice it.
    WriteText(stored, ReadText(stored) + " ");
    auto refused = ReadyService();
    EXPECT_EQ(refused->GetPackageVersion(), "1.0.0");
}

// A start clears, from what it found in the bundle folder, the files no kept version lists and a
// folder standing where a listed bundle belongs; the cached copies stay vouched for.
TEST_F(RemoteTest, AStartClearsWhatNoKeptVersionListsAndKeepsTheCachedCopies) {
    auto svc = ReadyService();
    ASSERT_EQ(Update(*svc), "");
    std::string b = BundleOf("Base/B.txt"), c = BundleOf("Misc/C.txt"), e = BundleOf("Misc/E.txt");
    CacheFromServer(*svc, {b, c});
    // The first service ends before the stray entries are planted, so it is the next start that
    // has to find them.
    ShutdownServices();
    WriteText(CacheDir() / "bundles/old_1234.bundle", "stale");
    // The folder has content of its own, so removing it takes a recursive delete.
    fs::create_directories(CacheDir() / "bundles" / e / "inner");
    WriteText(CacheDir() / "kept" / std::string(64, 'a'), "stale");

    auto warm = ReadyService();
    EXPECT_EQ(warm->GetPackageVersion(), "2.0.0");
    // The folder under E's name does not pass for a cached bundle: E is still due.
    EXPECT_EQ(DueNames(*warm, {"Base"}), std::vector<std::string>{e});
    EXPECT_FALSE(fs::exists(CacheDir() / "bundles/old_1234.bundle"));
    EXPECT_FALSE(fs::exists(CacheDir() / "bundles" / e));
    EXPECT_FALSE(fs::exists(CacheDir() / "kept" / std::string(64, 'a')));
    EXPECT_TRUE(fs::exists(CacheDir() / "bundles" / b));
    EXPECT_TRUE(fs::exists(CacheDir() / "bundles" / c));
    auto load = warm->LoadTextBlobAsync("Base/B.txt");
    ASSERT_TRUE(Pump([&] { return load->IsDone(); }));
    ASSERT_TRUE(load->Asset()) << load->Error().value_or("");
    EXPECT_EQ(load->Asset()->Text(), "bee two");
}

TEST_F(RemoteTest, ClearingRemovesOnlyFilesTheActiveManifestNoLongerLists) {
    auto svc = ReadyService();
    ASSERT_EQ(Update(*svc), "");
    std::string b = BundleOf("Base/B.txt");
    CacheFromServer(*svc, {b});
    WriteText(CacheDir() / "bundles/old_1234.bundle", "stale");
    auto op = svc->ClearCacheFilesAsync(packages::ClearCacheMode::ClearUnusedBundleFiles);
    int completions = 0;
    op->OnCompleted([&] { ++completions; });
    // Completion must not be signalled from within the call; the callback runs once, while
    // pumping.
    EXPECT_EQ(completions, 0);
    ASSERT_TRUE(Pump([&] { return op->IsDone(); }));
    EXPECT_EQ(op->Status(), OperationStatus::Succeeded);
    EXPECT_EQ(completions, 1);
    // Only the stray file counts as removed. B is listed by the active manifest and stays.
    EXPECT_EQ(op->RemovedFileCount(), 1);
    EXPECT_TRUE(fs::exists(CacheDir() / "bundles" / b));
    EXPECT_FALSE(fs::exists(CacheDir() / "bundles/old_1234.bundle"));
}

// Clearing every bundle file forgets the complete version: the built-in one takes its place,
// also for a start that goes on without the resource server.
TEST_F(RemoteTest, ClearingEverythingLeavesTheBuiltinPackageAsTheCompleteVersion) {
    auto svc = ReadyService();
    ASSERT_EQ(Update(*svc), "");
    // Commits all that is due under both tags, so the downloader made next has nothing to fetch.
    CacheFromServer(*svc, DueNames(*svc, {"Base", "Other"}));
    auto downloader = svc->CreateResourceDownloader({"Base", "Other"});
    ASSERT_EQ(downloader->TotalDownloadCount(), 0);
    const fs::path record = CacheDir() / "manifest" / "PackageManifest_DefaultPackage.complete";
    // The record is awaited by pumping, as it need not exist yet when CreateResourceDownloader
    // returns.
    ASSERT_TRUE(Pump([&] { return fs::exists(record); })) << "nothing due: 2.0.0 is recorded as complete";
    svc->UseNewestCompleteVersion();
    // Shows that 2.0.0 really was the newest complete version, without which the fall back to
    // 1.0.0 after the clearing would prove nothing.
    ASSERT_EQ(svc->GetPackageVersion(), "2.0.0");

    auto op = svc->ClearCacheFilesAsync(packages::ClearCacheMode::ClearAllBundleFiles);
    ASSERT_TRUE(Pump([&] { return op->IsDone(); }));
    EXPECT_EQ(op->Status(), OperationStatus::Succeeded) << op->Error().value_or("");
    svc->UseNewestCompleteVersion();
    EXPECT_EQ(svc->GetPackageVersion(), "1.0.0");
    EXPECT_TRUE(DueNames(*svc, {"Base", "Other"}).empty()) << "the built-in package holds all it lists";
}

TEST_F(RemoteTest, WebModeLoadsVerifiedBundlesIntoMemoryOnly) {
    framework::LaunchSettings::Instance().PlayMode = 3;
    auto svc = ReadyService();
    ASSERT_EQ(Update(*svc), "");
    // Web mode keeps no bundle files, so nothing is ever due for download, although the same
    // manifest lists three such files in host mode.
    EXPECT_TRUE(svc->GetDueFiles({"Base"}).empty());
    auto good = svc->LoadTextBlobAsync("Base/B.txt");
    ASSERT_TRUE(Pump([&] { return good->IsDone(); }));
    ASSERT_TRUE(good->Asset()) << good->Error().value_or("");
    EXPECT_EQ(good->Asset()->Text(), "bee two");
    // Not even the cache folder is made: manifest and bundle were used from memory.
    EXPECT_FALSE(fs::exists(CacheDir()));

    WriteText(ServerDir() / BundleOf("Misc/E.txt"), "EEE");  // same size, other bytes
    auto bad = svc->LoadTextBlobAsync("Misc/E.txt");
    ASSERT_TRUE(Pump([&] { return bad->IsDone(); }));
    EXPECT_EQ(bad->Status(), OperationStatus::Failed);
    EXPECT_NE(bad->Error().value_or("").find("sha256 mismatch"), std::string::npos) << bad->Error().value_or("");
}

TEST_F(RemoteTest, CachedFileChangedWhileTheIndexVouchesForItIsRefusedAndDueAgain) {
    auto svc = ReadyService();
    ASSERT_EQ(Update(*svc), "");
    std::string b = BundleOf("Base/B.txt");
    CacheFromServer(*svc, {b});
    // Same size and time stamp: the committed index still vouches for the file.
    auto file = CacheDir() / "bundles" / b;
    // Read before the rewrite, which changes it, and put back afterwards.
    auto stamp = fs::last_write_time(file);
    auto text = ReadText(file);
    // Flips the case of an ASCII letter: 'b' (0x62) becomes 'B' (0x42). The content differs while
    // the length stays at 7 bytes.
    text[0] ^= 0x20;
    WriteText(file, text);
    fs::last_write_time(file, stamp);
    auto warm = ReadyService();
    auto vouched = DueNames(*warm, {"Base"});
    // Not being due confirms that the index was taken in by the matching size and time stamp. The
    // change is then caught only when the load checks the bytes.
    ASSERT_EQ(std::find(vouched.begin(), vouched.end(), b), vouched.end());
    auto load = warm->LoadTextBlobAsync("Base/B.txt");
    ASSERT_TRUE(Pump([&] { return load->IsDone(); }));
    EXPECT_FALSE(load->Asset());
    // Dropped from the cache: the next start downloads it again.
    EXPECT_FALSE(fs::exists(file));
    auto next = ReadyService();
    auto due = DueNames(*next, {"Base"});
    EXPECT_NE(std::find(due.begin(), due.end(), b), due.end());
}

TEST_F(RemoteTest, ADownloaderIsMadeOnlyForAReadyPackageAndReplacingOneEndsIt) {
    // Not initialized, so there is no active manifest to compute a due set from, and the call
    // throws instead of returning an empty downloader.
    packages::ResourceService notReady;
    EXPECT_THROW(notReady.CreateResourceDownloader({"Base"}), std::runtime_error);

    auto svc = ReadyService();
    ASSERT_EQ(Update(*svc), "");
    auto first = svc->CreateResourceDownloader({"Base"});
    ASSERT_GT(first->TotalDownloadCount(), 0);
    first->BeginDownload();
    auto second = svc->CreateResourceDownloader({"Base"});
    // Checked without pumping: the replaced downloader is already ended when
    // CreateResourceDownloader returns.
    EXPECT_TRUE(first->IsDone());
    EXPECT_EQ(svc->CurrentDownloader(), second);
}

TEST_F(RemoteTest, HostModeLoadOfAMissingBundleFetchesAndCachesIt) {
    auto svc = ReadyService();
    ASSERT_EQ(Update(*svc), "");
    auto op = svc->LoadTextBlobAsync("Misc/E.txt");
    ASSERT_TRUE(Pump([&] { return op->IsDone(); }));
    ASSERT_TRUE(op->Asset()) << op->Error().value_or("");
    EXPECT_TRUE(fs::exists(CacheDir() / "bundles" / BundleOf("Misc/E.txt")));
    // Three files were due before the load; with E cached, B and C remain.
    EXPECT_EQ(DueNames(*svc, {"Base"}).size(), 2u);
}

TEST_F(RemoteTest, HostModeLoadOfABundleWithOtherBytesIsNeverCachedNorVouchedFor) {
    auto svc = ReadyService();
    ASSERT_EQ(Update(*svc), "");
    const std::string e = BundleOf("Misc/E.txt");  // "eee", not in the cache yet
    struct Case {
        const char* name;
        std::string served;
        std::string errorPart;  // names the check that failed
    } cases[] = {
        {"same size, other bytes", "EEE", "bundle " + e + ": sha256 mismatch"},
        {"cut short", "ee", "bundle " + e + ": sha256 mismatch"},
        {"longer", "eeee", "the body exceeds 3 bytes"},
    };
    // One service takes all three cases, so a failed load must not stop the next from fetching
    // again. The manifest gives 3 bytes: "EEE" and "ee" stay within that and fail on the hash,
    // while "eeee" is stopped by the size cap during the fetch, before any hash is compared.
    for (auto& c : cases) {
        WriteText(ServerDir() / e, c.served);
        auto load = svc->LoadTextBlobAsync("Misc/E.txt");
        ASSERT_TRUE(Pump([&] { return load->IsDone(); })) << c.name;
        EXPECT_EQ(load->Status(), OperationStatus::Failed) << c.name;
        EXPECT_FALSE(load->Asset()) << c.name;
        EXPECT_NE(load->Error().value_or("").find(c.errorPart), std::string::npos)
            << c.name << ": " << load->Error().value_or("");
        EXPECT_FALSE(fs::exists(CacheDir() / "bundles" / e)) << c.name;
    }
    // The next start finds it due: the index does not vouch for it.
    auto next = ReadyService();
    auto due = DueNames(*next, {"Base"});
    EXPECT_NE(std::find(due.begin(), due.end(), e), due.end());
}

}  // namespace
}  // namespace packages_test
