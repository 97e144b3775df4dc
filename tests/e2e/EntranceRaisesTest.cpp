// A main logic whose entry raises, run by the real executable from a built-in package of its
// own: the start gives its fatal log, never reports the hand-over, and ends with a status of its
// own once the launcher windows are gone.

#include "tests/support/DevServer.h"
#include "tests/support/DownloadTestEnv.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/Subprocess.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {}  // namespace

TEST(EntranceRaisesTest, ARaisingEntryIsAFatalStartThatEndsWithItsOwnStatus) {
    TempDir dir;
    const auto data = dir / "data";
    fs::copy(LAUNCHER_DATA_DIR, data, fs::copy_options::recursive);
    const auto package = data / "StreamingAssets" / "package" / "DefaultPackage";
    fs::remove_all(package);
    const std::string source = LAUNCHER_SOURCE_DIR;
    auto packed =
        RunProcess(PackBinary(), {"build", "--package", "DefaultPackage", "--version", "1.0.0", "--assets",
                                  source + "/content/assets", "--rules", source + "/content/pack-rules.json", "--key",
                                  std::string(LAUNCHER_BINARY_DIR) + "/dev-keys/publisher.key", "--out",
                                  package.string(), "--extra", std::string("GameData.dll=") + E2E_GAME_DATA, "--extra",
                                  std::string("GameLogic.dll=") + E2E_RAISING_GAME_LOGIC, "--extra",
                                  std::string("GameBase.metadata=") + E2E_GAME_BASE_METADATA});
    ASSERT_EQ(packed.exitStatus, 0) << packed.err;

    DevServer server(ContinueScenario());
    ASSERT_TRUE(server.Ok()) << server.Log();
    const std::string publisherKey = download_test::DevPublisherKey();
    auto run = RunLauncher({"--data", data.string(), "--ca-file", server.CaFile(), "--max-seconds", "20", "--setting",
                            "ServerUrl=" + server.BaseUrl(), "--setting", "PublisherKey=" + publisherKey, "--setting",
                            "PlayMode=1"},
                           dir / "persistent");
    ASSERT_FALSE(run.result.timedOut);
    EXPECT_EQ(run.result.exitStatus, 5) << run.result.err;

    bool fatal = false, passedOn = false;
    for (auto& l : EventsOf(run.records, "log")) {
        const std::string text = l.value("text", "");
        fatal |= l.value("level", "") == "fatal" &&
                 text == "Main logic entry method 'Entrance' raised: std::runtime_error: the game could not start";
        // The error still goes on to the caller of the update handler, which logs it too.
        passedOn |= l.value("channel", "") == "engine" && text.find("the game could not start") != std::string::npos;
    }
    EXPECT_TRUE(fatal) << run.transcriptText;
    EXPECT_TRUE(passedOn) << run.transcriptText;
    EXPECT_TRUE(EventsOf(run.records, "main_logic").empty()) << "the hand-over never completed";
    auto procedures = ProceduresEntered(run.records);
    ASSERT_FALSE(procedures.empty());
    EXPECT_EQ(procedures.back(), "ProcedureStartGame");
    EXPECT_EQ(EventsOf(run.records, "window").back().value("action", ""), "destroyed");
    ASSERT_FALSE(EventsOf(run.records, "exit").empty());
    EXPECT_EQ(EventsOf(run.records, "exit").back()["status"], 5);
}
