// The whole road of the real executable in headless mode against launcher-devserver: version
// check, package, resource version, download of what the server has newer, preload, code
// loading and the hand-over to the sample main logic; and a cached code module changed behind
// the cache's back that is never run.

#include "tests/support/EngineFixture.h"
#include "tests/support/Subprocess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

bool HasLog(const std::vector<nlohmann::ordered_json>& records, const std::string& text) {
    for (auto& r : EventsOf(records, "log"))
        if (r.value("text", "") == text) return true;
    return false;
}

// The development server on an ephemeral port with the "continue" scenario, serving the second
// package version as the resource server.
class DevServerRun {
public:
    explicit DevServerRun(const TempDir& dir) {
        const auto ca = dir / "ca";
        auto made = RunProcess("/bin/bash", {std::string(LAUNCHER_SOURCE_DIR) + "/scripts/make-dev-ca", ca.string()});
        if (made.exitStatus != 0) throw std::runtime_error("make-dev-ca failed: " + made.err);
        CaFile = (ca / "ca.crt").string();
        const auto portFile = dir / "port";
        _server = std::make_unique<BackgroundProcess>(
            DevServerBinary(),
            std::vector<std::string>{"--cert", (ca / "server.crt").string(), "--key", (ca / "server.key").string(),
                                     "--port", "0", "--port-file", portFile.string(), "--scenario",
                                     std::string(LAUNCHER_SOURCE_DIR) + "/tools/launcher-devserver/scenarios/continue.json",
                                     "--root", std::string(LAUNCHER_BINARY_DIR) + "/devserver-root"},
            dir / "devserver.log");
        // Waits for the server's own report that it listens (bounded).
        for (int i = 0; i < 200 && Port.empty(); ++i) {
            Port = Trimmed(ReadFile(portFile));
            if (Port.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (Port.empty()) throw std::runtime_error("launcher-devserver did not start: " + ReadFile(dir / "devserver.log"));
    }
    std::string Url() const { return "https://127.0.0.1:" + Port; }

    std::string CaFile;
    std::string Port;

private:
    std::unique_ptr<BackgroundProcess> _server;
};

ProcessResult RunLauncher(const DevServerRun& server, const fs::path& persistent, int playMode, double maxSeconds,
                          std::vector<std::string> extraArgs = {}) {
    const std::string publisherKey = Trimmed(ReadFile(std::string(LAUNCHER_BINARY_DIR) + "/dev-keys/publisher.pub"));
    std::vector<std::string> args = {"--frontend", "headless", "--transcript", "-", "--persistent", persistent.string(),
                                     "--ca-file", server.CaFile, "--answers", "ok", "--max-seconds",
                                     std::to_string(maxSeconds), "--setting", "ServerUrl=" + server.Url(), "--setting",
                                     "PublisherKey=" + publisherKey, "--setting", "PlayMode=" + std::to_string(playMode)};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    return RunProcess(LauncherBinary(), args, {{"LC_ALL", "C.UTF-8"}}, maxSeconds + 30);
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
        {"updatable: the server's newer main logic is downloaded", 2,
         {"ProcedureCreateDownloader", "ProcedureDownloadFile", "ProcedureDownloadOver", "ProcedurePreload",
          "ProcedureLoadAssembly", "ProcedureStartGame"},
         "GameLogic 1.0.1 loaded.", true},
        {"built-in package", 1, {"ProcedurePreload", "ProcedureLoadAssembly", "ProcedureStartGame"},
         "GameLogic 1.0.0 loaded.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        DevServerRun server(dir);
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
        EXPECT_TRUE(HasLog(records, "GameApp: test ads False, region 'eu', server tag 'dev-1', max party size 4")) << r.out;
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

// Replaces `from` by `to` (same length) in the one file under `folder` that holds it, keeping the
// file's size and time stamp so that nothing but its bytes tells. Returns how many files changed.
int ChangeBytesBehindTheIndexBack(const fs::path& folder, const std::string& from, const std::string& to) {
    int changed = 0;
    for (auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::string bytes = ReadFile(entry.path());
        auto at = bytes.find(from);
        if (at == std::string::npos) continue;
        const auto stamp = fs::last_write_time(entry.path());
        bytes.replace(at, from.size(), to);
        WriteFile(entry.path(), bytes);
        fs::last_write_time(entry.path(), stamp);
        ++changed;
    }
    return changed;
}

}  // namespace

TEST(RoadTest, AModuleChangedInTheBuiltInPackageIsNeverRun) {
    TempDir dir;
    DevServerRun server(dir);
    const auto data = dir / "data";
    fs::copy(LAUNCHER_DATA_DIR, data, fs::copy_options::recursive);
    ASSERT_EQ(ChangeBytesBehindTheIndexBack(data / "StreamingAssets", "GameLogic 1.0.0 loaded.", "GameLogic 6.6.6 loaded."),
              1);
    auto r = RunLauncher(server, dir / "persistent", 1, 5, {"--data", data.string()});
    ASSERT_FALSE(r.timedOut);
    auto records = ParseTranscript(r.out);
    EXPECT_FALSE(HasLog(records, "GameLogic 6.6.6 loaded.")) << r.out;
    EXPECT_TRUE(EventsOf(records, "main_logic").empty());
    EXPECT_EQ(r.exitStatus, 4) << "the start stops; --max-seconds ends the run";
}

TEST(RoadTest, ACachedModuleChangedAfterVerificationIsNeverRun) {
    TempDir dir;
    DevServerRun server(dir);
    const auto persistent = dir / "persistent";
    auto first = RunLauncher(server, persistent, 2, 30);
    ASSERT_EQ(first.exitStatus, 0) << first.err;

    // Change the cached main logic so that, if it ran, it would announce another version.
    const std::string good = "GameLogic 1.0.1 loaded.";
    const std::string evil = "GameLogic 6.6.6 loaded.";
    ASSERT_EQ(ChangeBytesBehindTheIndexBack(persistent, good, evil), 1) << "the downloaded main logic lies in the cache";

    auto second = RunLauncher(server, persistent, 2, 10);
    ASSERT_FALSE(second.timedOut);
    auto records = ParseTranscript(second.out);
    EXPECT_FALSE(HasLog(records, evil)) << second.out;
    // Whatever the start did instead (fetch the file again or stop), it did not end hung.
    EXPECT_TRUE(second.exitStatus == 0 || second.exitStatus == 4) << second.err;
    if (second.exitStatus == 0) {
        EXPECT_TRUE(HasLog(records, good)) << second.out;
    }
}
