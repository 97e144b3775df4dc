// A package version of 100,000 bundles through the package manager's real path: the signed
// manifest is fetched from a resource server, checked (hash, signature, every bundle and asset)
// and stored, the cache is checked against it, and the due set holds exactly the files that are
// tagged for the download (or untagged) and lie neither in the built-in package nor verified in
// the cache. A correctness test: nothing here is timed.

#include "platform/base/Sha256.h"
#include "platform/framework/LaunchSettings.h"
#include "platform/packages/ManifestUpdater.h"
#include "platform/packages/PackageCache.h"
#include "platform/packages/PackageManifest.h"
#include "platform/packages/PublisherSignature.h"
#include "platform/tasks/Scheduler.h"
#include "tests/packages/PackagesTestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace packages_test {
namespace {

using packages::PackageManifest;

constexpr size_t BUNDLES = 100000;
const std::string VERSION = "3.0.0";

std::string Content(size_t i) { return "bundle " + std::to_string(i) + std::string(i % 7, '.'); }
std::string NameOf(size_t i) { return "b" + std::to_string(i) + ".bundle"; }
// Tags by i % 4: "Base", "Other", both, none. A download of "Base" takes 0, 2 and 3.
std::vector<std::string> TagsOf(size_t i) {
    switch (i % 4) {
        case 0: return {"Base"};
        case 1: return {"Other"};
        case 2: return {"Other", "Base"};
        default: return {};
    }
}

class LargeManifestTest : public PackagesTest {
protected:
    void SetUp() override {
        PackagesTest::SetUp();
        framework::LaunchSettings::Instance().PlayMode = 2;
        MakeStandardPackages();
    }

    // The server's version: the built-in package's bundles as they are, then BUNDLES more.
    std::string MakeManifestJson() {
        auto builtin = PackageManifest::Parse(
            ReadText(BuiltinDir() / PackageManifest::ManifestFileName("DefaultPackage", "1.0.0")), "", "");
        EXPECT_TRUE(builtin.IsOk());
        PackageManifest m;
        m.PackageName = "DefaultPackage";
        m.Version = VERSION;
        m.Bundles = builtin.Value()->Bundles;
        _builtinCount = m.Bundles.size();
        m.Bundles.reserve(_builtinCount + BUNDLES);
        for (size_t i = 0; i < BUNDLES; ++i) {
            const std::string content = Content(i);
            PackageManifest::Bundle b;
            b.FileName = NameOf(i);
            b.SizeBytes = static_cast<int64_t>(content.size());
            b.Sha256 = base::Sha256::OfBytes(content);
            b.Tags = TagsOf(i);
            b.Assets.push_back(
                {"Data/" + std::to_string(i) + ".txt", std::to_string(i) + ".txt", 0, b.SizeBytes, b.Sha256});
            m.Bundles.push_back(std::move(b));
        }
        return m.ToJson();
    }

    // Serves `json` as the server's version, signed with the test's key.
    void Publish(const std::string& json) {
        const fs::path dir = Tmp() / "large-server";
        fs::remove_all(dir);
        std::string secret = ReadText(_secretKey);
        while (!secret.empty() && (secret.back() == '\n' || secret.back() == ' ')) secret.pop_back();
        WriteText(dir / PackageManifest::VersionFileName("DefaultPackage"), VERSION + "\n");
        WriteText(dir / PackageManifest::ManifestFileName("DefaultPackage", VERSION), json);
        WriteText(dir / PackageManifest::HashFileName("DefaultPackage", VERSION), base::Sha256::OfBytes(json) + "\n");
        WriteText(dir / PackageManifest::SignatureFileName("DefaultPackage", VERSION),
                  packages::PublisherSignature::Sign(json, secret).Value() + "\n");
        _server = std::make_unique<ResourceServer>(dir);
    }

    // Frames until `done`, bounded (generously: sanitizer builds are slow) but never timed.
    bool RunUntil(packages::ResourceService& svc, const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            svc.Update(1.0f / 60, 1.0f / 60);
            tasks::Scheduler::Instance()->Update(1.0f / 60, 1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    // The manifest update's error ("" on success).
    std::string Update(packages::ResourceService& svc) {
        auto v = svc.RequestPackageVersionAsync(false, 60);
        EXPECT_TRUE(RunUntil(svc, [&] { return v->IsDone(); }));
        if (v->Status() != tasks::OperationStatus::Succeeded) return "version: " + v->Error().value_or("");
        auto m = svc.UpdatePackageManifestAsync(v->PackageVersion(), 60);
        EXPECT_TRUE(RunUntil(svc, [&] { return m->IsDone(); }));
        return m->Status() == tasks::OperationStatus::Succeeded ? "" : m->Error().value_or("(no text)");
    }

    std::shared_ptr<packages::ResourceService> ReadyService() {
        auto svc = NewService();
        svc->SetRemoteServices(_server->Base(), _server->Base());
        auto op = svc->InitPackage("DefaultPackage");
        EXPECT_TRUE(RunUntil(*svc, [&] { return op->IsDone(); }));
        EXPECT_EQ(op->Status(), tasks::OperationStatus::Succeeded) << op->Error().value_or("");
        return svc;
    }

    size_t _builtinCount = 0;
    std::unique_ptr<ResourceServer> _server;
};

TEST_F(LargeManifestTest, ParsesAndRoundTripsEveryBundle) {
    const std::string json = MakeManifestJson();
    ASSERT_LT(json.size(), packages::ManifestUpdater::MAX_MANIFEST_BYTES) << "the server's manifest must be accepted";
    auto parsed = PackageManifest::Parse(json, "DefaultPackage", VERSION);
    ASSERT_TRUE(parsed.IsOk()) << parsed.GetStatus().Text();
    const auto& m = *parsed.Value();
    ASSERT_EQ(m.Bundles.size(), _builtinCount + BUNDLES);
    EXPECT_EQ(m.ToJson(), json) << "every member of every bundle and asset survives the parse";
    for (size_t i : {size_t(0), size_t(1), BUNDLES / 2, BUNDLES - 1}) {
        auto* b = m.FindBundle(NameOf(i));
        ASSERT_TRUE(b) << NameOf(i);
        EXPECT_EQ(b->Sha256, base::Sha256::OfBytes(Content(i)));
        EXPECT_EQ(b->Tags, TagsOf(i));
        auto [bundle, asset] = m.FindAsset("Data/" + std::to_string(i) + ".txt");
        EXPECT_EQ(bundle, b);
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->SizeBytes, b->SizeBytes);
    }
    EXPECT_FALSE(m.FindBundle(NameOf(BUNDLES)));
}

TEST_F(LargeManifestTest, IsCheckedWholeAndYieldsExactlyTheDueFiles) {
    Publish(MakeManifestJson());
    // An earlier start took this version and downloaded some of its bundles.
    std::set<size_t> cached;
    {
        auto earlier = ReadyService();
        ASSERT_EQ(Update(*earlier), "");
        auto cache = earlier->Cache();
        ASSERT_TRUE(cache);
        for (size_t i = 0; i < BUNDLES; i += 997) {
            const std::string content = Content(i);
            auto tmp = cache->MakeTempPath(NameOf(i));
            WriteText(tmp, content);
            const std::string sha = base::Sha256::OfBytes(content);
            ASSERT_EQ(cache->CommitFile(tmp, NameOf(i), static_cast<int64_t>(content.size()), sha, sha).Text(), "");
            cached.insert(i);
        }
        ASSERT_EQ(cache->CommitIndex().Text(), "");
        earlier->Shutdown();
    }
    // Before this start: one vouched copy changed behind the index's back (another size), and a
    // copy of the right size with other bytes that nothing vouches for.
    const fs::path bundles = CacheDir() / "bundles";
    const size_t changed = 997 * 3;
    WriteText(bundles / NameOf(changed), Content(changed) + "!");
    cached.erase(changed);
    const size_t stray = 4242;
    WriteText(bundles / NameOf(stray), std::string(Content(stray).size(), 'x'));

    auto svc = ReadyService();
    auto cache = svc->Cache();
    ASSERT_TRUE(cache);
    ASSERT_EQ(Update(*svc), "");
    EXPECT_EQ(svc->GetPackageVersion(), VERSION);

    std::vector<std::string> expected;
    for (size_t i = 0; i < BUNDLES; ++i)
        if (i % 4 != 1 && !cached.count(i)) expected.push_back(NameOf(i));
    std::sort(expected.begin(), expected.end());
    auto due = svc->GetDueFiles({"Base"});
    std::vector<std::string> names;
    for (auto& f : due) names.push_back(f.FileName);
    std::sort(names.begin(), names.end());
    std::vector<std::string> missing, extra;
    std::set_difference(expected.begin(), expected.end(), names.begin(), names.end(), std::back_inserter(missing));
    std::set_difference(names.begin(), names.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    EXPECT_EQ(missing, std::vector<std::string>{}) << "due but not in the due set";
    EXPECT_EQ(extra, std::vector<std::string>{}) << "in the due set but not due";
    for (auto& f : due) {
        const size_t i = std::stoul(f.FileName.substr(1));
        const std::string content = Content(i);
        ASSERT_EQ(f.SizeBytes, static_cast<int64_t>(content.size())) << f.FileName;
        ASSERT_EQ(f.Sha256, base::Sha256::OfBytes(content)) << f.FileName;
        ASSERT_EQ(f.UrlPrimary, _server->Base() + "/" + f.FileName);
    }
    EXPECT_FALSE(fs::exists(cache->BundleDir() / NameOf(stray))) << "a copy with other bytes is removed";
    EXPECT_FALSE(fs::exists(cache->BundleDir() / NameOf(changed)));
    EXPECT_EQ(cache->VerifiedCount(), cached.size());

    auto downloader = svc->CreateResourceDownloader({"Base"});
    EXPECT_EQ(downloader->TotalDownloadCount(), static_cast<int32_t>(expected.size()));
}

TEST_F(LargeManifestTest, OneBadBundleAtTheEndRefusesTheWholeManifest) {
    std::string json = MakeManifestJson();
    // The last bundle takes the first one's name: a duplicate only a check of every bundle sees.
    const std::string last = "\"name\": \"" + NameOf(BUNDLES - 1) + "\"";
    auto at = json.rfind(last);
    ASSERT_NE(at, std::string::npos);
    json.replace(at, last.size(), "\"name\": \"" + NameOf(0) + "\"");
    Publish(json);
    auto svc = ReadyService();
    auto error = Update(*svc);
    EXPECT_NE(error.find("invalid manifest: bundle " + NameOf(0) + " is listed twice"), std::string::npos) << error;
    EXPECT_EQ(svc->GetPackageVersion(), "1.0.0") << "the active manifest stays as it was";
}

}  // namespace
}  // namespace packages_test
