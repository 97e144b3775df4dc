// The real executable in headless mode: the start of the chain, its transcript and its exit
// statuses, and start errors that must name the file and the problem.

#include "tests/support/EngineFixture.h"
#include "tests/support/Subprocess.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {
// A copy of the build's data folder that a test may break.
std::filesystem::path CopyData(const TempDir& dir) {
    auto data = dir / "data";
    std::filesystem::copy(LAUNCHER_DATA_DIR, data, std::filesystem::copy_options::recursive);
    return data;
}
}  // namespace

TEST(StartupTest, HeadlessTranscriptShowsTheChainAndTheRunEndsByItself) {
    TempDir dir;
    // A refused port: the version check fails fast and its box waits for an answer that never
    // comes, so --max-seconds ends the run.
    auto r = RunProcess(LauncherBinary(),
                        {"--frontend", "headless", "--transcript", "-", "--persistent", (dir / "p").string(),
                         "--max-seconds", "1.5", "--setting", "ServerUrl=https://127.0.0.1:1"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 4) << r.err;
    auto records = ParseTranscript(r.out);
    auto procs = EventsOf(records, "procedure");
    ASSERT_GE(procs.size(), 3u) << r.out;
    EXPECT_EQ(procs[0]["name"], "ProcedureLaunch");
    EXPECT_EQ(procs[0]["frame"], 1);  // one frame after GameEntry was created at the scene load
    EXPECT_EQ(procs[1]["name"], "ProcedureSplash");
    EXPECT_EQ(procs[2]["name"], "ProcedureCheckAppVersion");
    bool languageLog = false, soundLog = false;
    for (auto& l : EventsOf(records, "log")) {
        languageLog |= l["text"] == "Init language settings complete, current language is 'Japanese'.";
        soundLog |= l["text"] == "Init sound settings complete.";
    }
    EXPECT_TRUE(languageLog && soundLog) << r.out;
    EXPECT_EQ(EventsOf(records, "exit").back()["status"], 4);
}

TEST(StartupTest, SigtermEndsTheRunWithTheInterruptedStatusAndItsExitRecord) {
    TempDir dir;
    // Stopped once the retry box of the refused version check is shown: the box would wait.
    auto r = RunProcess(LauncherBinary(),
                        {"--frontend", "headless", "--transcript", "-", "--persistent", (dir / "p").string(),
                         "--max-seconds", "60", "--setting", "ServerUrl=https://127.0.0.1:1"},
                        {}, 90, [](const nlohmann::ordered_json& record) { return record["event"] == "box"; });
    ASSERT_FALSE(r.timedOut);
    EXPECT_TRUE(r.stopped) << r.out;
    EXPECT_EQ(r.exitStatus, 130) << r.err;
    auto records = ParseTranscript(r.out);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back()["event"], "exit");
    EXPECT_EQ(records.back()["status"], 130);
    EXPECT_EQ(EventsOf(records, "box").size(), 1u) << r.out;
}

TEST(StartupTest, StartErrorsNameTheFileAndStopWithStatusOne) {
    struct Case {
        const char* name;
        const char* file;     // relative to the data folder; nullptr: remove the settings file
        const char* content;  // nullptr: remove the file
        const char* expected;
    };
    const Case cases[] = {
        {"missing settings", "Settings/LaunchSettings.json", nullptr, "LaunchSettings.json: cannot be read"},
        {"malformed settings", "Settings/LaunchSettings.json", "{ nope", "LaunchSettings.json: not valid JSON"},
        {"wrong kind in settings", "Settings/LaunchSettings.json", R"({"PlayMode": "x"})",
         "PlayMode must be an integer"},
        {"missing scene", "Resources/Scenes/Main.json", nullptr, "Main.json: cannot be read"},
        {"malformed scene", "Resources/Scenes/Main.json", "[]", "Main.json: a scene is an object"},
        // Without a window template the start would wait for a box that is never built.
        {"missing message box", "Resources/AssetLoad/UILoadTip.json", nullptr, "UILoadTip.json: cannot be read"},
        {"malformed message box", "Resources/AssetLoad/UILoadTip.json", "{ nope", "UILoadTip.json: not valid JSON"},
        {"message box without its window", "Resources/AssetLoad/UILoadTip.json", R"({"name": "UILoadTip"})",
         "UILoadTip.json: the root object carries no UILoadTip window"},
        {"progress window node broken", "Resources/AssetLoad/UILoadUpdate.json",
         R"({"name": "UILoadUpdate", "children": 1})",
         "UILoadUpdate.json: UILoadUpdate: \"children\" must be an array"},
        {"missing language data", "Resources/Localization/Japanese.json", nullptr, "Japanese.json: cannot be read"},
        {"malformed language data", "Resources/Localization/Korean.json",
         "{\"base_toast_1\": ", "Korean.json: not valid JSON"},
        {"language data not an object", "Resources/Localization/English.json", "[]",
         "English.json: language data is an object of texts"},
    };
    for (auto& c : cases) {
        TempDir dir;
        auto data = CopyData(dir);
        if (c.content) WriteFile(data / c.file, c.content);
        else std::filesystem::remove(data / c.file);
        auto r = RunProcess(LauncherBinary(), {"--frontend", "headless", "--data", data.string(), "--persistent",
                                               (dir / "p").string(), "--max-seconds", "2"});
        EXPECT_EQ(r.exitStatus, 1) << c.name;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.name << ": " << r.err;
    }
}

TEST(StartupTest, BadCommandLineIsRefusedBeforeAnythingStarts) {
    TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"--setting", "NoSuchSetting=1"}, {"--setting", "PlayMode=two"}, {"--frontend", "gui"},
        {"--answers", "ok,maybe"},        {"--max-seconds", "-1"},       {"--max-seconds", "nan"},
        {"--max-seconds", "inf"},         {"--max-seconds", "-inf"},     {"--bogus"},
    };
    for (auto& args : cases) {
        auto all = args;
        all.insert(all.end(), {"--frontend", "headless", "--persistent", (dir / "p").string(), "--transcript",
                               (dir / "t.jsonl").string()});
        if (args[0] == "--frontend") all.erase(all.begin() + 2, all.begin() + 4);
        // Bounded: a value taken by mistake would let the run go on without an end.
        auto r = RunProcess(LauncherBinary(), all, {}, 20);
        EXPECT_EQ(r.exitStatus, 1) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_EQ(ReadFile(dir / "t.jsonl").find("\"procedure\""), std::string::npos);
    }
}

TEST(StartupTest, AFileSizeLimitFailsTheWriteInsteadOfKillingTheProcess) {
    TempDir dir;
    // No file may grow: the transcript's first write fails with EFBIG. Without the signal
    // ignored, the process would die of SIGXFSZ there.
    const std::string command =
        "ulimit -f 0; exec \"$0\" --frontend headless --persistent \"$1\" --transcript \"$2\" "
        "--max-seconds 1 --setting ServerUrl=https://127.0.0.1:1";
    auto r =
        RunProcess("/bin/bash", {"-c", command, LauncherBinary(), (dir / "p").string(), (dir / "t.jsonl").string()});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 4) << r.err;
    EXPECT_NE(r.err.find("cannot write the transcript " + (dir / "t.jsonl").string() + ": File too large"),
              std::string::npos)
        << r.err;
}
