// The whole road of the real executable in headless mode against launcher-devserver: version
// check, package, resource version, download of what the server has newer, preload, code
// loading and the hand-over to the sample main logic; and a cached code module changed behind
// the cache's back that is never run.

#include "platform/base/Sha256.h"
#include "tests/e2e/CacheOnDisk.h"
#include "tests/support/DevServer.h"
#include "tests/support/DownloadTestEnv.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/Subprocess.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testing_support;
using e2e_test::HasLog;
namespace fs = std::filesystem;

namespace {

// The development server with the "continue" scenario, serving the second package version as
// the resource server.
DevServer ContinueServer() {
    return DevServer(ReadFile(std::string(LAUNCHER_SOURCE_DIR) + "/tools/launcher-devserver/scenarios/continue.json"),
                     std::string(LAUNCHER_BINARY_DIR) + "/devserver-root");
}

ProcessResult RunLauncher(const DevServer& server, const fs::path& persistent, int playMode, double maxSeconds,
                          std::vector<std::string> extraArgs = {}, const StopAt& stopAt = {}) {
    const std::string publisherKey = download_test::DevPublisherKey();
    std::vector<std::string> args = {"--frontend",    "headless",
                                     "--transcript",  "-",
                                     "--persistent",  persistent.string(),
                                     "--ca-file",     server.CaFile(),
                                     "--answers",     "ok",
                                     "--max-seconds", std::to_string(maxSeconds),
                                     "--setting",     "ServerUrl=" + server.BaseUrl(),
                                     "--setting",     "PublisherKey=" + publisherKey,
                                     "--setting",     "PlayMode=" + std::to_string(playMode)};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    return RunProcess(LauncherBinary(), args, {{"LC_ALL", "C.UTF-8"}}, maxSeconds + 30, stopAt);
}

}  // namespace

TEST(RoadTest, TheHeadlessLauncherGoesTheWholeRoadIntoTheMainLogic) {
    struct Case {
        const char* name;
        int playMode;
        std::vector<std::string> procedures;  // entered after ProcedureInitResources
        const char* mainLogicMark;
        bool fetchesMainLogic;  // the main logic's bundle is requested from the resource server
    };
    const Case cases[] = {
        {"updatable: the server's newer main logic is downloaded",
         2,
         {"ProcedureCreateDownloader", "ProcedureDownloadFile", "ProcedureDownloadOver", "ProcedurePreload",
          "ProcedureLoadAssembly", "ProcedureStartGame"},
         "GameLogic 1.0.1 loaded.",
         true},
        {"built-in package",
         1,
         {"ProcedurePreload", "ProcedureLoadAssembly", "ProcedureStartGame"},
         "GameLogic 1.0.0 loaded.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto server = ContinueServer();
        ASSERT_TRUE(server.Ok()) << server.Log();
        auto r = RunLauncher(server, dir / "persistent", c.playMode, 30);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        auto records = ParseTranscript(r.out);

        std::vector<std::string> expected = {"ProcedureLaunch", "ProcedureSplash", "ProcedureCheckAppVersion",
                                             "ProcedureInitPackage", "ProcedureInitResources"};
        expected.insert(expected.end(), c.procedures.begin(), c.procedures.end());
        EXPECT_EQ(ProceduresEntered(records), expected) << r.out;
        EXPECT_TRUE(HasLog(records, c.mainLogicMark)) << r.out;
        int mainLogicFetches = 0, dataFetches = 0;
        for (auto& h : EventsOf(records, "http")) {
            const std::string url = h.value("url", "");
            mainLogicFetches += url.find("/res/gamelogic.dll_") != std::string::npos;
            dataFetches += url.find("/res/gamedata.dll_") != std::string::npos;
        }
        EXPECT_EQ(mainLogicFetches, c.fetchesMainLogic ? 1 : 0);
        EXPECT_EQ(dataFetches, 0) << "the data module is the same in both versions: the built-in one serves";

        // The sample main logic saw the configuration, the bridge and the second module.
        EXPECT_TRUE(HasLog(records, "GameApp: test ads False, region 'eu', server tag 'dev-1', max party size 4"))
            << r.out;
        EXPECT_TRUE(HasLog(records, "GameApp: tracking authorisation complete: True"));
        EXPECT_TRUE(HasLog(records, "GameApp: catalogue 1.0.0: sword shield potion"));
        EXPECT_TRUE(HasLog(records, "The game has started."));

        // The transcript ends with the hand-over: main_logic, then only the main logic's logs,
        // the windows going one frame after ProcedureStartGame, and the exit.
        size_t mainAt = records.size();
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i]["event"] == "main_logic") mainAt = i;
        ASSERT_LT(mainAt, records.size()) << r.out;
        EXPECT_EQ(records[mainAt]["assemblies"], nlohmann::ordered_json::parse(R"(["GameData","GameLogic"])"));
        const int64_t startGameFrame = EventsOf(records, "procedure").back()["frame"];
        EXPECT_EQ(records[mainAt]["frame"], startGameFrame);
        bool windowDestroyed = false;
        for (size_t i = mainAt + 1; i < records.size(); ++i) {
            const std::string event = records[i]["event"];
            if (event == "window") {
                EXPECT_EQ(records[i]["action"], "destroyed");
                EXPECT_EQ(records[i]["frame"], startGameFrame + 1);
                windowDestroyed = true;
            } else {
                EXPECT_TRUE(event == "log" || event == "exit") << records[i].dump();
            }
        }
        EXPECT_TRUE(windowDestroyed);
    }
}

namespace {

struct ChangedFile {
    fs::path file;
    std::string sha256Before, sha256After;
};

// Replaces `from` by `to` (same length) in the files under `folder` that hold it, keeping each
// file's size and time stamp so that nothing but its bytes tells.
std::vector<ChangedFile> ChangeBytesBehindTheIndexBack(const fs::path& folder, const std::string& from,
                                                       const std::string& to) {
    std::vector<ChangedFile> changed;
    for (auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::string bytes = ReadFile(entry.path());
        auto at = bytes.find(from);
        if (at == std::string::npos) continue;
        const auto stamp = fs::last_write_time(entry.path());
        ChangedFile c{entry.path(), base::Sha256::OfBytes(bytes), ""};
        bytes.replace(at, from.size(), to);
        c.sha256After = base::Sha256::OfBytes(bytes);
        WriteFile(entry.path(), bytes);
        fs::last_write_time(entry.path(), stamp);
        changed.push_back(c);
    }
    return changed;
}

// What a start shows when the main logic's bytes no longer match the manifest: the load is
// refused on those bytes (a bundle holds one asset, so the asset's digests are the file's), the
// code is never loaded, the road ends at ProcedureStartGame without a main logic and the
// launcher windows go. From there the launcher would wait for --max-seconds: the test stops it.
void ExpectTheChangedMainLogicRefused(const ProcessResult& r, const ChangedFile& changed, const std::string& evilMark) {
    auto records = ParseTranscript(r.out);
    EXPECT_TRUE(r.stopped) << "the road did not reach its end\n" << r.out;
    EXPECT_EQ(r.exitStatus, 130) << r.err;
    EXPECT_TRUE(
        HasLog(records, "LoadAsset: [ GameLogic.dll ] failed: asset \"GameLogic.dll\": sha256 mismatch (expected " +
                            changed.sha256Before + ", got " + changed.sha256After + ")"))
        << r.out;
    EXPECT_TRUE(HasLog(records,
                       "Main logic assembly missing. Please check that the build enables the loading of "
                       "downloadable code and that the asset file 'GameLogic.dll' exists."))
        << r.out;
    EXPECT_FALSE(HasLog(records, evilMark)) << r.out;
    EXPECT_FALSE(HasLog(records, "Assembly [ GameLogic ] loaded")) << r.out;
    EXPECT_TRUE(EventsOf(records, "main_logic").empty()) << r.out;
    auto procedures = ProceduresEntered(records);
    ASSERT_GE(procedures.size(), 2u) << r.out;
    EXPECT_EQ(procedures[procedures.size() - 2], "ProcedureLoadAssembly");
    EXPECT_EQ(procedures.back(), "ProcedureStartGame");
}

}  // namespace

TEST(RoadTest, AModuleChangedInTheBuiltInPackageIsNeverRun) {
    TempDir dir;
    auto server = ContinueServer();
    ASSERT_TRUE(server.Ok()) << server.Log();
    const auto data = dir / "data";
    fs::copy(LAUNCHER_DATA_DIR, data, fs::copy_options::recursive);
    const std::string evil = "GameLogic 6.6.6 loaded.";
    auto changed = ChangeBytesBehindTheIndexBack(data / "StreamingAssets", "GameLogic 1.0.0 loaded.", evil);
    ASSERT_EQ(changed.size(), 1u);
    auto r = RunLauncher(server, dir / "persistent", 1, 60, {"--data", data.string()}, StopAtRoadEnd());
    ASSERT_FALSE(r.timedOut);
    ExpectTheChangedMainLogicRefused(r, changed[0], evil);
}

TEST(RoadTest, ACachedModuleChangedAfterVerificationIsNeverRun) {
    TempDir dir;
    auto server = ContinueServer();
    ASSERT_TRUE(server.Ok()) << server.Log();
    const auto persistent = dir / "persistent";
    auto first = RunLauncher(server, persistent, 2, 30);
    ASSERT_EQ(first.exitStatus, 0) << first.err;

    // Change the cached main logic so that, if it ran, it would announce another version.
    const std::string good = "GameLogic 1.0.1 loaded.";
    const std::string evil = "GameLogic 6.6.6 loaded.";
    auto changed = ChangeBytesBehindTheIndexBack(persistent, good, evil);
    ASSERT_EQ(changed.size(), 1u) << "the downloaded main logic lies in the cache";

    auto second = RunLauncher(server, persistent, 2, 60, {}, StopAtRoadEnd());
    ASSERT_FALSE(second.timedOut);
    // The index still vouches for the file (its size and time stamp are unchanged), so the start
    // finds nothing due and fetches nothing; the bytes are refused where they are loaded.
    auto records = ParseTranscript(second.out);
    EXPECT_TRUE(HasLog(records, "Not found any download files !")) << second.out;
    for (auto& h : EventsOf(records, "http"))
        EXPECT_EQ(h.value("url", "").find(".bundle"), std::string::npos) << h.dump();
    ExpectTheChangedMainLogicRefused(second, changed[0], evil);
    EXPECT_FALSE(HasLog(records, good)) << second.out;
}
