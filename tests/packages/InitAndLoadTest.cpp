// Package initialisation in each play mode, and asset loads.

#include "platform/framework/AppLog.h"
#include "platform/framework/LaunchSettings.h"
#include "platform/packages/PackageManifest.h"
#include "platform/tasks/Task.h"
#include "tests/packages/PackagesTestEnv.h"

namespace packages_test {
namespace {

using packages::LoadAssetStatus;
using tasks::OperationStatus;

// Matched with find, so other words may surround it; both the awaited exception and the polled
// operation's error must contain it.
const char* HINT_TEXT = "PackageManifest_DefaultPackage.version Error : HTTP/1.1 404 Not Found";

TEST_F(PackagesTest, EveryPlayModeInitialisesFromLocalFiles) {
    MakeStandardPackages();
    WriteText(Tmp() / "editor/Config/A.json", "{}");
    // Expected version by play mode: 0 reads the editor folder and reports "Simulate", 1 to 3
    // report the built-in 1.0.0, and 4 and 7 must still succeed but with an empty version.
    struct Case {
        int mode;
        std::string version;
    } cases[] = {{0, "Simulate"}, {1, "1.0.0"}, {2, "1.0.0"}, {3, "1.0.0"}, {4, ""}, {7, ""}};
    for (auto& c : cases) {
        auto& s = framework::LaunchSettings::Instance();
        // The settings are one object for the whole process, so each round overwrites them before
        // making its service; otherwise the previous round's mode would still be in force.
        s.PlayMode = c.mode;
        s.EditorAssetRoot = (Tmp() / "editor").string();
        auto svc = NewService();
        auto op = svc->InitPackage("DefaultPackage");
        EXPECT_EQ(op->Status(), OperationStatus::Processing) << "mode " << c.mode << ": done inside the call";
        ASSERT_TRUE(Pump([&] { return op->IsDone(); })) << "mode " << c.mode;
        EXPECT_EQ(op->Status(), OperationStatus::Succeeded) << "mode " << c.mode << ": " << op->Error().value_or("");
        EXPECT_EQ(svc->GetPackageVersion(), c.version) << "mode " << c.mode;
    }
    // Checked once after the loop, so it covers all six rounds.
    EXPECT_TRUE(HttpUrls().empty()) << "initialisation must not touch the network";
}

// Awaits the initialisation and turns its outcome into plain values. The service is passed by
// value, so the coroutine keeps its own reference while suspended; raised and done point at the
// caller's variables, which must live until done is true. A success writes "" over any earlier
// text.
tasks::FireAndForget AwaitInit(std::shared_ptr<packages::ResourceService> svc, std::string* raised, bool* done) {
    try {
        auto op = co_await svc->InitPackage("DefaultPackage");
        *raised = "";
    } catch (const packages::PackageInitError& e) {
        *raised = e.what();
    }
    *done = true;
}

// One service goes through three attempts: awaited and failing, polled and failing, then awaited
// and succeeding. No package files exist until the third.
TEST_F(PackagesTest, MissingBuiltinVersionFileRaisesThe404TextAndARetryStartsAfresh) {
    framework::LaunchSettings::Instance().PlayMode = 1;
    auto svc = NewService();
    std::string raised;
    bool done = false;
    AwaitInit(svc, &raised, &done);
    EXPECT_FALSE(done);
    ASSERT_TRUE(Pump([&] { return done; }));
    EXPECT_NE(raised.find(HINT_TEXT), std::string::npos) << raised;

    // The second attempt is polled instead of awaited: the same text must be in Error(), and
    // RaisedError() tells this failure from the status-only one in the next test.
    auto failed = svc->InitPackage("DefaultPackage");
    ASSERT_TRUE(Pump([&] { return failed->IsDone(); }));
    EXPECT_EQ(failed->Status(), OperationStatus::Failed);
    EXPECT_NE(failed->Error().value_or("").find(HINT_TEXT), std::string::npos);
    EXPECT_TRUE(failed->RaisedError());

    // The files appear only now, so a service that remembered its earlier failure would not reach
    // 1.0.0.
    MakeStandardPackages();
    // Still true from the first attempt; left so, the wait below would be satisfied before the new
    // attempt had finished.
    done = false;
    AwaitInit(svc, &raised, &done);
    ASSERT_TRUE(Pump([&] { return done; }));
    EXPECT_EQ(raised, "");
    EXPECT_EQ(svc->GetPackageVersion(), "1.0.0");
}

// Only the manifest's text is replaced, so it no longer fits the digest it is checked against.
// Initialisation fails, yet RaisedError() stays false.
TEST_F(PackagesTest, BrokenBuiltinManifestFailsWithStatusOnly) {
    MakeStandardPackages();
    WriteText(BuiltinDir() / packages::PackageManifest::ManifestFileName("DefaultPackage", "1.0.0"), "{}");
    auto svc = NewService();
    auto op = svc->InitPackage("DefaultPackage");
    ASSERT_TRUE(Pump([&] { return op->IsDone(); }));
    EXPECT_EQ(op->Status(), OperationStatus::Failed);
    EXPECT_NE(op->Error().value_or("").find("sha256 mismatch"), std::string::npos) << op->Error().value_or("");
    EXPECT_FALSE(op->RaisedError());
}

// The files are given as b, a, sub/c but must come back as a, b, sub/c, so the order of creation
// does not count. Base/x.txt is not part of the tag's result.
TEST_F(PackagesTest, AssetInfosOfATagFollowManifestOrder) {
    MakePackage(BuiltinDir(), "1.0.0",
                {{"Config/b.json", "1"}, {"Config/a.json", "2"}, {"Config/sub/c.txt", "3"}, {"Base/x.txt", "4"}});
    auto svc = NewService();
    ASSERT_TRUE(InitDefault(*svc));
    auto infos = svc->GetAssetInfos("PRELOAD");
    std::vector<std::string> addresses;
    for (auto& i : infos) addresses.push_back(i.Address);
    EXPECT_EQ(addresses, (std::vector<std::string>{"Config/a.json", "Config/b.json", "Config/sub/c.txt"}));
    EXPECT_EQ(infos[0].AssetName, "a.json");
    EXPECT_TRUE(svc->GetAssetInfos("Nope").empty());
}

TEST_F(PackagesTest, LoadsCallBackExactlyOnceInALaterUpdate) {
    MakeStandardPackages();
    auto svc = NewService();

    // Status starts as Success, so a NotReady or NotExist found later can only have been written
    // by the failure callback.
    struct Calls {
        int success = 0, failure = 0;
        std::string name, error;
        LoadAssetStatus status = LoadAssetStatus::Success;
        std::shared_ptr<engine::TextBlob> asset;
        std::any userData;
    };
    // The callbacks hold a reference to c, so each Calls object must outlive the updates that may
    // still report to it.
    auto callbacks = [](Calls& c) {
        packages::LoadAssetCallbacks cb;
        cb.LoadAssetSuccessCallback = [&c](const std::string& name, std::shared_ptr<engine::TextBlob> a, float,
                                           const std::any& u) {
            ++c.success;
            c.name = name;
            c.asset = a;
            c.userData = u;
        };
        cb.LoadAssetFailureCallback = [&c](const std::string& name, LoadAssetStatus s, const std::string& e,
                                           const std::any&) {
            ++c.failure;
            c.name = name;
            c.status = s;
            c.error = e;
        };
        return cb;
    };

    // A load before initialisation is accepted and fails later with NotReady.
    Calls early;
    svc->LoadAssetAsync("Config/A.json", callbacks(early), 100);
    EXPECT_EQ(early.failure, 0) << "no callback inside the load call";
    ASSERT_TRUE(Pump([&] { return early.failure + early.success > 0; }));
    EXPECT_EQ(early.status, LoadAssetStatus::NotReady);

    ASSERT_TRUE(InitDefault(*svc));
    Calls ok, missing;
    // Wrapped in std::string because any_cast needs the exact type: a bare literal would be stored
    // as const char* and the cast below would throw.
    svc->LoadAssetAsync("Config/A.json", callbacks(ok), 100, std::string("mine"));
    svc->LoadAssetAsync("Config/Nothing.json", callbacks(missing), 100);
    EXPECT_EQ(ok.success + ok.failure + missing.success + missing.failure, 0);
    // Accepts either outcome for each load, so a wrong one shows in the checks below and not as a
    // timeout.
    ASSERT_TRUE(Pump([&] { return ok.success + ok.failure > 0 && missing.success + missing.failure > 0; }));
    // Extra updates give a second callback the chance to arrive; without them a count of 1 would
    // prove little.
    for (int i = 0; i < 20; ++i) svc->Update(0, 0);
    EXPECT_EQ(ok.success, 1);
    EXPECT_EQ(ok.failure, 0);
    EXPECT_EQ(ok.name, "Config/A.json");
    ASSERT_TRUE(ok.asset);
    EXPECT_EQ(ok.asset->Name(), "A.json");
    EXPECT_EQ(ok.asset->Text(), "{\"a\":1}");
    EXPECT_EQ(std::any_cast<std::string>(ok.userData), "mine");
    EXPECT_EQ(missing.success, 0);
    EXPECT_EQ(missing.failure, 1);
    EXPECT_EQ(missing.status, LoadAssetStatus::NotExist);
    EXPECT_EQ(missing.name, "Config/Nothing.json");

    // The same location again shares the asset; each load is handed back once.
    auto op = svc->LoadTextBlobAsync("Config/A.json");
    ASSERT_TRUE(Pump([&] { return op->IsDone(); }));
    // Compares pointers: both loads must hand out the same object, not equal copies.
    EXPECT_EQ(op->Asset(), ok.asset);
    EXPECT_EQ(op->ExpectedSha256(), svc->GetAssetSha256("Config/A.json"));
    EXPECT_EQ(svc->ExpectedSha256(op->Asset()), svc->GetAssetSha256("Config/A.json"));
    // Counts distinct assets, not loads. Two loads of one location give 1, the first unload leaves
    // 1, and the second brings it to 0.
    EXPECT_EQ(svc->LoadedAssetCount(), 1u);
    svc->UnloadAsset(ok.asset);
    EXPECT_EQ(svc->LoadedAssetCount(), 1u);
    svc->UnloadAsset(op->Asset());
    EXPECT_EQ(svc->LoadedAssetCount(), 0u);

    // An unknown location still yields an operation, which ends as Failed with a null asset.
    auto none = svc->LoadTextBlobAsync("nowhere");
    ASSERT_TRUE(Pump([&] { return none->IsDone(); }));
    EXPECT_EQ(none->Status(), OperationStatus::Failed);
    EXPECT_FALSE(none->Asset());
}

TEST_F(PackagesTest, TamperedBuiltinBundleIsRefusedAtLoad) {
    MakeStandardPackages();
    auto svc = NewService();
    ASSERT_TRUE(InitDefault(*svc));
    auto infos = svc->GetAssetInfos("PRELOAD");
    ASSERT_EQ(infos.size(), 1u);
    // Changed after initialisation, so the load itself has to notice. The new text is as long as
    // the original {"a":1}, so a size comparison could not tell them apart.
    WriteText(BuiltinDir() / infos[0].BundleName, "{\"a\":2}");
    auto op = svc->LoadTextBlobAsync("Config/A.json");
    ASSERT_TRUE(Pump([&] { return op->IsDone(); }));
    EXPECT_EQ(op->Status(), OperationStatus::Failed);
    EXPECT_NE(op->Error().value_or("").find("sha256 mismatch"), std::string::npos) << op->Error().value_or("");
}

TEST_F(PackagesTest, EditorModeLoadsFromTheSourceFolderOnly) {
    auto& s = framework::LaunchSettings::Instance();
    s.PlayMode = 0;
    s.EditorAssetRoot = (Tmp() / "editor").string();
    WriteText(Tmp() / "editor/Code/Main.dll.bytes", "code");
    // Placed beside the editor folder, so "../secret.txt" names a file that exists; the load must
    // fail because it leaves the root, not because nothing is there.
    WriteText(Tmp() / "secret.txt", "outside");
    auto svc = NewService();
    ASSERT_TRUE(InitDefault(*svc));
    auto op = svc->LoadTextBlobAsync("Code/Main.dll.bytes");
    auto escape = svc->LoadTextBlobAsync("../secret.txt");
    ASSERT_TRUE(Pump([&] { return op->IsDone() && escape->IsDone(); }));
    ASSERT_TRUE(op->Asset());
    // The final .bytes is dropped from the asset's name, whereas A.json keeps its extension in the
    // load test above.
    EXPECT_EQ(op->Asset()->Name(), "Main.dll");
    EXPECT_EQ(op->Asset()->Text(), "code");
    EXPECT_EQ(escape->Status(), OperationStatus::Failed);
    EXPECT_TRUE(svc->GetAssetInfos("PRELOAD").empty());
}

}  // namespace
}  // namespace packages_test

namespace packages_test {
namespace {

TEST_F(PackagesTest, ACallbackThatRaisesIsLoggedAndTheOthersStillRun) {
    MakeStandardPackages();
    auto svc = NewService();
    ASSERT_TRUE(InitDefault(*svc));
    // In place before any load starts, so the error logged during the pump is captured.
    framework::AppLogCapture log;
    int second = 0;
    packages::LoadAssetCallbacks raising, counting;
    // If this exception escaped the service's update, it would unwind through Pump and end the
    // test before the counting callback was confirmed.
    raising.LoadAssetSuccessCallback = [](const std::string&, std::shared_ptr<engine::TextBlob>, float,
                                          const std::any&) { throw std::runtime_error("bad metadata"); };
    counting.LoadAssetSuccessCallback = [&](const std::string&, std::shared_ptr<engine::TextBlob>, float,
                                            const std::any&) { ++second; };
    svc->LoadAssetAsync("Config/A.json", raising);
    svc->LoadAssetAsync("Base/B.txt", counting);
    // The two loads finish in either order: wait for both outcomes.
    ASSERT_TRUE(Pump([&] { return second == 1 && log.ContainsPart(framework::LogLevel::Error, "bad metadata"); }));
    EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace packages_test
