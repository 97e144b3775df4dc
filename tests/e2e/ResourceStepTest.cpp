// Package initialisation and the resource-version step of the real executable: the road in the
// built-in and the updatable mode against the development server, and every row of the
// failed-fetch table.

#include "tests/e2e/CacheOnDisk.h"
#include "tests/support/DevServer.h"
#include "tests/support/DownloadTestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testing_support;
using e2e_test::HasLog;

namespace {

// The text of a key up to its first argument: what every box of that key starts with.
std::string Lead(const std::string& key) {
    std::string t = DefaultLanguageText(key);
    return t.substr(0, t.find('{'));
}

bool Entered(const LauncherRun& run, const std::string& procedure) {
    auto p = ProceduresEntered(run.records);
    return std::find(p.begin(), p.end(), procedure) != p.end();
}
bool AttemptedChangeTo(const LauncherRun& run, const std::string& procedure) {
    for (auto& r : EventsOf(run.records, "log"))
        if (r["text"].get<std::string>().find("'Procedure::" + procedure + "'") != std::string::npos) return true;
    return Entered(run, procedure);
}
// The road went on to the code loading and ended there, stopped by the test (the served package
// holds no code, so there was no main logic to enter).
void ExpectStoppedAtTheRoadEnd(const LauncherRun& run) {
    EXPECT_TRUE(run.result.stopped) << run.transcriptText;
    EXPECT_EQ(run.result.exitStatus, 130) << run.result.err;
}
// The progress descriptions shown before the start reached the preload.
std::vector<std::string> Descriptions(const LauncherRun& run) {
    std::vector<std::string> out;
    for (auto& r : run.records) {
        if (r["event"] == "procedure" && r["name"] == "ProcedurePreload") break;
        if (r["event"] == "label" && r["field"] == "_label_desc") out.push_back(r["text"]);
    }
    return out;
}

class ResourceStepTest : public ::testing::Test {
protected:
    // A package version 1.0.1 of the sample assets, signed with the build's development key,
    // served from the resource root.
    void SetUp() override {
        auto out = _dir / "res";
        auto r = RunProcess(PackBinary(),
                            {"build", "--package", "DefaultPackage", "--version", "1.0.1", "--assets",
                             std::string(LAUNCHER_SOURCE_DIR) + "/content/assets", "--rules",
                             std::string(LAUNCHER_SOURCE_DIR) + "/content/pack-rules.json", "--key",
                             std::string(LAUNCHER_BINARY_DIR) + "/dev-keys/publisher.key", "--out", out.string()});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
    }
    // The package served here holds no code, so a road that reaches the code loading ends
    // there without a main logic and is stopped; --max-seconds is only a safety net.
    LauncherRun Run(DevServer& server, std::vector<std::string> extra, const std::string& name = "p") {
        std::vector<std::string> args = {"--ca-file",     server.CaFile(),
                                         "--setting",     "ServerUrl=" + server.BaseUrl(),
                                         "--setting",     "PublisherKey=" + download_test::DevPublisherKey(),
                                         "--max-seconds", "60"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunLauncher(args, _dir / name, 90, StopAtRoadEnd());
    }
    void RecordVersion(const std::string& name, const std::string& version) {
        WriteFile(_dir / name / "prefs.json", "{\"GAME_VERSION\": \"" + version + "\"}");
    }
    TempDir _dir;
};

}  // namespace

TEST_F(ResourceStepTest, OfflineRoadReachesThePreload) {
    DevServer server(ContinueScenario(), _dir / "res");
    ASSERT_TRUE(server.Ok());
    auto run = Run(server, {"--setting", "PlayMode=1"});
    EXPECT_TRUE(HasLog(run.records, "info", "Package resource mode detected."));
    EXPECT_TRUE(HasLog(run.records, "info", "Init resource package version : 1.0.0")) << run.transcriptText;
    EXPECT_TRUE(AttemptedChangeTo(run, "ProcedurePreload"));
    // The built-in mode asks no resource server.
    for (auto& r : EventsOf(run.records, "http"))
        EXPECT_EQ(r["url"].get<std::string>().find("/res/"), std::string::npos);
    auto desc = Descriptions(run);
    auto at41 = std::find(desc.begin(), desc.end(), DefaultLanguageText("base_toast_41"));
    ASSERT_NE(at41, desc.end());
    ASSERT_NE(at41 + 1, desc.end());
    EXPECT_EQ(*(at41 + 1), DefaultLanguageText("base_toast_42"));
}

TEST_F(ResourceStepTest, HostRoadFetchesVersionAndManifestThenGoesToTheDownloader) {
    DevServer server(ContinueScenario(), _dir / "res");
    ASSERT_TRUE(server.Ok());
    RecordVersion("p", "0.9.0");
    auto run = Run(server, {"--setting", "PlayMode=2"});
    EXPECT_TRUE(HasLog(run.records, "info", "Updatable resource mode detected."));
    EXPECT_TRUE(HasLog(run.records, "info", "Init resource package version : 1.0.1")) << run.transcriptText;
    EXPECT_TRUE(HasLog(run.records, "debug", "Updated package Version : from 1.0.1 to 1.0.1"));
    EXPECT_TRUE(AttemptedChangeTo(run, "ProcedureCreateDownloader"));
    ExpectStoppedAtTheRoadEnd(run);
    // An existing "GAME_VERSION" is overwritten with the server's version.
    bool overwritten = false;
    for (auto& r : EventsOf(run.records, "pref")) overwritten |= r["key"] == "GAME_VERSION" && r["value"] == "1.0.1";
    EXPECT_TRUE(overwritten);
}

TEST_F(ResourceStepTest, HostRoadUpdatableWhilePlayingGoesToThePreloadWithoutADownloadBox) {
    DevServer server(ContinueScenario(), _dir / "res");
    ASSERT_TRUE(server.Ok());
    RecordVersion("p", "0.9.0");
    auto run = Run(server, {"--setting", "PlayMode=2", "--setting", "UpdatableWhilePlaying=true"});
    EXPECT_TRUE(HasLog(run.records, "info", "Init resource package version : 1.0.1")) << run.transcriptText;
    EXPECT_TRUE(HasLog(run.records, "debug", "Updated package Version : from 1.0.1 to 1.0.1"));
    EXPECT_TRUE(AttemptedChangeTo(run, "ProcedurePreload")) << run.transcriptText;
    EXPECT_FALSE(AttemptedChangeTo(run, "ProcedureCreateDownloader"));
    EXPECT_TRUE(EventsOf(run.records, "box").empty()) << run.transcriptText;
    ExpectStoppedAtTheRoadEnd(run);
}

TEST_F(ResourceStepTest, HostModeWithoutARecordedVersionCreatesNoGameVersion) {
    DevServer server(ContinueScenario(), _dir / "res");
    ASSERT_TRUE(server.Ok());
    auto run = Run(server, {"--setting", "PlayMode=2"});
    EXPECT_TRUE(HasLog(run.records, "info", "Init resource package version : 1.0.1"));
    // Only the end of the download step records the version.
    for (auto& r : run.records) {
        if (r["event"] == "procedure" && r["name"] == "ProcedureDownloadOver") break;
        if (r["event"] == "pref") {
            EXPECT_NE(r["key"], "GAME_VERSION");
        }
    }
    ExpectStoppedAtTheRoadEnd(run);
}

TEST_F(ResourceStepTest, FailedFetchTable) {
    struct Row {
        const char* name;
        std::vector<std::string> settings;
        const char* recorded;  // "GAME_VERSION" before the start, nullptr: absent
        std::vector<std::string> answers;
        const char* boxKey;  // nullptr: no box
        std::vector<std::string> buttons;
        const char* description;  // a description shown after the failure, nullptr: none
        bool errorLog;
        bool toPreload;
        int exitStatus;  // 0: the start went on to the main logic with the built-in code
    };
    const std::vector<Row> rows = {
        {"web", {"PlayMode=3"}, nullptr, {"cancel"}, "base_toast_44", {"OK", "Cancel"}, nullptr, true, false, 3},
        {"host forced",
         {"PlayMode=2", "UpdateStyle=1"},
         "0.9.0",
         {"ok"},
         "base_toast_43",
         {"OK"},
         nullptr,
         true,
         false,
         3},
        {"host optional, updatable while playing",
         {"PlayMode=2", "UpdateStyle=2", "UpdatableWhilePlaying=true"},
         "0.9.0",
         {"ok"},
         "base_toast_43",
         {"OK"},
         nullptr,
         true,
         false,
         3},
        {"host optional, nothing recorded",
         {"PlayMode=2", "UpdateStyle=2"},
         nullptr,
         {"cancel"},
         "base_toast_46",
         {"OK", "Cancel"},
         "base_toast_45",
         false,
         false,
         3},
        {"host optional, empty record",
         {"PlayMode=2", "UpdateStyle=2"},
         "",
         {"cancel"},
         "base_toast_46",
         {"OK", "Cancel"},
         "base_toast_45",
         false,
         false,
         3},
        {"host optional, recorded, notice",
         {"PlayMode=2", "UpdateStyle=2", "UpdateNotice=1"},
         "0.9.0",
         {"cancel"},
         "base_toast_48",
         {"OK", "Cancel"},
         "base_toast_47",
         false,
         true,
         0},
        {"host optional, recorded, no notice",
         {"PlayMode=2", "UpdateStyle=2", "UpdateNotice=2"},
         "0.9.0",
         {},
         nullptr,
         {},
         nullptr,
         false,
         true,
         0},
    };
    DevServer server(ContinueScenario(R"(, "resources": {"down": {"status": 503}})"), _dir / "res");
    ASSERT_TRUE(server.Ok());
    int n = 0;
    for (auto& row : rows) {
        std::string name = "p" + std::to_string(n++);
        if (row.recorded) RecordVersion(name, row.recorded);
        std::vector<std::string> extra;
        for (auto& s : row.settings) extra.insert(extra.end(), {"--setting", s});
        std::string answers;
        for (auto& a : row.answers) answers += (answers.empty() ? "" : ",") + a;
        if (!answers.empty()) extra.insert(extra.end(), {"--answers", answers});
        auto run = Run(server, extra, name);
        auto boxes = EventsOf(run.records, "box");
        if (row.boxKey) {
            ASSERT_EQ(boxes.size(), 1u) << row.name << "\n" << run.transcriptText;
            EXPECT_EQ(boxes[0]["text"].get<std::string>().rfind(Lead(row.boxKey), 0), 0u) << row.name;
            nlohmann::ordered_json buttons = nlohmann::ordered_json::array();
            for (auto& b : row.buttons) buttons.push_back(b);
            EXPECT_EQ(boxes[0]["buttons"], buttons) << row.name;
        } else {
            EXPECT_TRUE(boxes.empty()) << row.name;
        }
        auto desc = Descriptions(run);
        if (row.description) EXPECT_EQ(desc.back(), DefaultLanguageText(row.description)) << row.name;
        else EXPECT_EQ(desc.back(), DefaultLanguageText("base_toast_42")) << row.name;
        EXPECT_EQ(HasLog(run.records, "error", "503"), row.errorLog) << row.name;
        EXPECT_EQ(AttemptedChangeTo(run, "ProcedurePreload"), row.toPreload) << row.name;
        EXPECT_EQ(run.result.exitStatus, row.exitStatus) << row.name;
    }
}

TEST_F(ResourceStepTest, APlainHttpResourceAddressIsRefusedAndTheBoxShowsWhy) {
    // The login server hands out the resource server's address with http://.
    DevServer server(R"({"login": {"primary": {"version-check": [{"envelope": {"code": 200,
  "data": {"versionInfo": {"hotfixUrl": "http://127.0.0.1:${PORT}/res"}, "serverTag": "t"}}}]}}, "parameters": {}})",
                     _dir / "res");
    ASSERT_TRUE(server.Ok());
    RecordVersion("p", "0.9.0");
    auto run = Run(server, {"--setting", "PlayMode=2", "--setting", "UpdateStyle=1", "--answers", "ok"});
    const std::string why = "GET http://127.0.0.1:" + std::to_string(server.Port()) +
                            "/res/PackageManifest_DefaultPackage.version failed: refused: not an https:// address";
    auto boxes = EventsOf(run.records, "box");
    ASSERT_EQ(boxes.size(), 1u) << run.transcriptText;
    const std::string text = boxes[0]["text"];
    EXPECT_EQ(text.rfind(Lead("base_toast_43"), 0), 0u) << text;
    EXPECT_NE(text.find(why), std::string::npos) << text;
    EXPECT_TRUE(HasLog(run.records, "error", why)) << run.transcriptText;
    EXPECT_EQ(run.result.exitStatus, 3);
    // Nothing was sent in clear text, nor to the resource server at all.
    for (auto& r : EventsOf(run.records, "http")) EXPECT_EQ(r["url"].get<std::string>().rfind("https://", 0), 0u) << r;
    for (auto& r : server.Requests()) EXPECT_EQ(r["path"].get<std::string>().find("/res/"), std::string::npos) << r;
}
