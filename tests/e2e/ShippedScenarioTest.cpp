// Every example scenario of launcher-devserver, run as the demo runs it (the real launcher,
// headless, updatable play mode against the build's newer package), reaches the outcome it is
// there to show. The table is checked against the scenarios folder, so a new scenario cannot be
// shipped without its outcome, and a fault that names a file no package holds is caught.

#include "tests/support/DevServer.h"
#include "tests/support/DownloadTestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

using namespace testing_support;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

const fs::path SCENARIOS = fs::path(LAUNCHER_SOURCE_DIR) / "tools/launcher-devserver/scenarios";

struct Outcome {
    int exitStatus;
    std::vector<std::string> boxKeys;  // the language keys of the boxes shown, in order
    bool mainLogic;                    // the main logic was entered
    std::string openedUrlPath;         // the path of the address opened, "" for none
    std::string logPart;               // a log text that shows the scenario's point
};

const std::map<std::string, Outcome>& Outcomes() {
    static const std::map<std::string, Outcome> outcomes = {
        {"continue", {0, {"base_toast_52"}, true, "", "server tag 'dev-1', max party size 4"}},
        {"redirect", {0, {"base_toast_52"}, true, "", "\"servedBy\": \"alt\""}},
        {"store", {3, {"base_toast_1"}, false, "/store/app", "errCode=426"}},
        {"store-no-url", {3, {"base_toast_1"}, false, "", "errCode=426"}},
        {"status427", {3, {"base_toast_43"}, false, "", "HotfixUrl Not Found!"}},
        {"refuse", {3, {"base_toast_4"}, false, "", "errCode=403"}},
        {"bad-answer", {3, {"base_toast_4"}, false, "", "errCode=-1002"}},
        {"unreachable-then-continue", {0, {"base_toast_7", "base_toast_52"}, true, "", "errCode=-1000"}},
        {"resource-faults", {0, {"base_toast_52"}, true, "", "GameLogic 1.0.1 loaded."}},
        {"resource-down", {3, {"base_toast_43"}, false, "", "503 Service Unavailable"}},
    };
    return outcomes;
}

std::vector<std::string> ShippedScenarios() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(SCENARIOS))
        if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The fixed start of a language text, up to its first argument.
std::string TextHead(const std::string& key) {
    std::string text = DefaultLanguageText(key);
    return text.substr(0, text.find('{'));
}

class ShippedScenarioTest : public testing::TestWithParam<std::string> {};

}  // namespace

TEST(ShippedScenarioTable, NamesExactlyTheShippedScenarios) {
    std::vector<std::string> documented;
    for (const auto& [name, outcome] : Outcomes()) documented.push_back(name);
    EXPECT_EQ(documented, ShippedScenarios());
}

TEST_P(ShippedScenarioTest, ReachesItsOutcome) {
    const std::string name = GetParam();
    auto found = Outcomes().find(name);
    ASSERT_NE(found, Outcomes().end()) << name << ".json has no outcome in this table";
    const Outcome& expected = found->second;

    const std::string scenarioText = ReadFile(SCENARIOS / (name + ".json"));
    DevServer server(scenarioText, fs::path(LAUNCHER_BINARY_DIR) / "devserver-root");
    ASSERT_TRUE(server.Ok()) << server.Log();
    TempDir dir;
    auto run = RunLauncher({"--ca-file", server.CaFile(), "--setting", "ServerUrl=" + server.BaseUrl(), "--setting",
                            "PlayMode=2", "--setting", "PublisherKey=" + download_test::DevPublisherKey(), "--answers",
                            "ok,ok,ok,ok", "--max-seconds", "60"},
                           dir / "p", 90);
    ASSERT_FALSE(run.result.timedOut);
    EXPECT_EQ(run.result.exitStatus, expected.exitStatus) << run.result.err;

    auto boxes = EventsOf(run.records, "box");
    ASSERT_EQ(boxes.size(), expected.boxKeys.size()) << run.transcriptText;
    for (size_t i = 0; i < boxes.size(); ++i)
        EXPECT_EQ(boxes[i].value("text", "").rfind(TextHead(expected.boxKeys[i]), 0), 0u)
            << expected.boxKeys[i] << ": " << boxes[i].dump();

    EXPECT_EQ(EventsOf(run.records, "main_logic").size(), expected.mainLogic ? 1u : 0u) << run.transcriptText;
    auto opened = EventsOf(run.records, "open_url");
    if (expected.openedUrlPath.empty()) {
        EXPECT_TRUE(opened.empty()) << run.transcriptText;
    } else {
        ASSERT_EQ(opened.size(), 1u) << run.transcriptText;
        EXPECT_EQ(opened[0]["url"], server.BaseUrl() + expected.openedUrlPath);
    }
    bool logged = false;
    for (auto& r : EventsOf(run.records, "log"))
        logged |= r.value("text", "").find(expected.logPart) != std::string::npos;
    EXPECT_TRUE(logged) << expected.logPart << "\n" << run.transcriptText;

    // Every resource fault of the scenario met a request of its file, as often as it says.
    const Json scenario = Json::parse(scenarioText);
    if (scenario.contains("resources") && scenario["resources"].contains("faults")) {
        auto requests = server.Requests();
        std::map<std::pair<std::string, std::string>, int> wanted, seen;
        for (auto& f : scenario["resources"]["faults"])
            wanted[{f["file"].get<std::string>(), f["fault"].get<std::string>()}] += f.value("attempts", 1);
        for (auto& [key, count] : wanted)
            for (auto& r : requests) {
                const std::string path = r.value("path", "");
                bool sameFile =
                    path == "/res/" + key.first || (path.size() > key.first.size() && path.ends_with("/" + key.first));
                if (sameFile && r.value("fault", "") == key.second) ++seen[key];
            }
        for (auto& [key, count] : wanted)
            EXPECT_EQ(seen[key], count) << key.second << " fault of " << key.first
                                        << " was not met as often as it says";
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ShippedScenarioTest, testing::ValuesIn(ShippedScenarios()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
