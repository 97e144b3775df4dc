// The download road of the real executable, headless, against launcher-devserver serving a
// package version with files to download: the confirmation, the progress, the version record
// and the change to the preload; and a file that fails for good, the error box, a fresh
// confirmation for what is still due, and success.

#include "tests/support/DevServer.h"
#include "tests/support/DownloadTestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testing_support;

namespace {

// The Japanese text of a key with "{0}", "{1}" replaced (texts whose items carry no format).
std::string Text(const std::string& key, const std::vector<std::string>& args = {}) {
    std::string t = DefaultLanguageText(key);
    for (size_t i = 0; i < args.size(); ++i) {
        std::string item = "{" + std::to_string(i) + "}";
        if (auto at = t.find(item); at != std::string::npos) t.replace(at, item.size(), args[i]);
    }
    return t;
}

class LauncherDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(download_test::MakeServerPackage(_dir / "res", "1.0.2",
                                                   {{"Base/Map.bin", download_test::RandomBytes(300000, "map")},
                                                    {"Base/Sound.bin", download_test::RandomBytes(120000, "sound")},
                                                    {"Misc/Untagged.txt", "no tag at all"}}),
                  "");
        for (auto& e : std::filesystem::directory_iterator(_dir / "res"))
            if (e.path().filename().string().rfind("base_map.bin", 0) == 0) _mapBundle = e.path().filename().string();
        ASSERT_FALSE(_mapBundle.empty());
    }
    LauncherRun Run(DevServer& server, const std::string& answers) {
        return RunLauncher({"--ca-file", server.CaFile(), "--setting", "ServerUrl=" + server.BaseUrl(), "--setting",
                            "PublisherKey=" + download_test::DevPublisherKey(), "--setting", "PlayMode=2", "--answers",
                            answers, "--max-seconds", "20"},
                           _dir / "p", 60);
    }
    static std::vector<std::string> Boxes(const LauncherRun& run) {
        std::vector<std::string> out;
        for (auto& r : EventsOf(run.records, "box")) out.push_back(r["text"]);
        return out;
    }
    static std::vector<std::string> ProgressTexts(const LauncherRun& run) {
        std::vector<std::string> out;
        for (auto& r : EventsOf(run.records, "label")) {
            std::string t = r["text"];
            if (r["field"] == "_label_desc" && t.find('\n') != std::string::npos) out.push_back(t);
        }
        return out;
    }
    static std::vector<std::string> Road(const LauncherRun& run, const std::string& from) {
        auto all = ProceduresEntered(run.records);
        auto at = std::find(all.begin(), all.end(), from);
        return {at, all.end()};
    }
    static bool Recorded(const LauncherRun& run, const std::string& version) {
        for (auto& r : EventsOf(run.records, "pref"))
            if (r["key"] == "GAME_VERSION" && r["value"] == version) return true;
        return false;
    }

    TempDir _dir;
    std::string _mapBundle;
};

}  // namespace

TEST_F(LauncherDownloadTest, UpdateRoadFromTheVersionCheckToThePreload) {
    DevServer server(ContinueScenario(), _dir / "res");
    ASSERT_TRUE(server.Ok());
    auto run = Run(server, "ok");
    auto road = Road(run, "ProcedureCheckAppVersion");
    ASSERT_GE(road.size(), 7u) << run.transcriptText;
    EXPECT_EQ(std::vector<std::string>(road.begin(), road.begin() + 7),
              (std::vector<std::string>{"ProcedureCheckAppVersion", "ProcedureInitPackage", "ProcedureInitResources",
                                        "ProcedureCreateDownloader", "ProcedureDownloadFile", "ProcedureDownloadOver",
                                        "ProcedurePreload"}));
    EXPECT_EQ(Boxes(run), std::vector<std::string>{Text("base_toast_52", {"3", "0.4"})});
    auto progress = ProgressTexts(run);
    ASSERT_FALSE(progress.empty()) << run.transcriptText;
    EXPECT_EQ(progress.back().substr(0, progress.back().find('\n')), "ダウンロード中：3/3ファイル（100.0%）");
    EXPECT_TRUE(Recorded(run, "1.0.2"));
    // Only the three due files were fetched, each once.
    size_t bundles = 0;
    for (auto& r : server.Requests()) bundles += r["path"].get<std::string>().find(".bundle") != std::string::npos;
    EXPECT_EQ(bundles, 3u);
}

TEST_F(LauncherDownloadTest, AFailedFileIsNamedAndAFreshConfirmationLeadsToSuccess) {
    // Four failed requests exhaust the first attempt and the three retries; the fifth succeeds.
    DevServer server(ContinueScenario(R"(, "resources": {"faults": [{"file": ")" + _mapBundle +
                                      R"(", "fault": "status", "status": 404, "attempts": 4}]})"),
                     _dir / "res");
    ASSERT_TRUE(server.Ok());
    auto run = Run(server, "ok,ok,ok");
    EXPECT_EQ(Boxes(run),
              (std::vector<std::string>{Text("base_toast_52", {"3", "0.4"}), Text("base_toast_62", {_mapBundle}),
                                        Text("base_toast_52", {"1", "0.3"})}))
        << run.transcriptText;
    auto road = Road(run, "ProcedureCreateDownloader");
    ASSERT_GE(road.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(road.begin(), road.begin() + 6),
              (std::vector<std::string>{"ProcedureCreateDownloader", "ProcedureDownloadFile",
                                        "ProcedureCreateDownloader", "ProcedureDownloadFile", "ProcedureDownloadOver",
                                        "ProcedurePreload"}));
    EXPECT_TRUE(Recorded(run, "1.0.2"));
    size_t mapRequests = 0;
    for (auto& r : server.Requests()) mapRequests += r["path"].get<std::string>().find(_mapBundle) != std::string::npos;
    EXPECT_EQ(mapRequests, 5u);
}
