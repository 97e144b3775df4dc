// The transcript channel: a record is frame, event, then its members in order, and it reaches
// the listeners there were when it started, whatever a listener adds or removes meanwhile.

#include "platform/base/Subscription.h"
#include "platform/engine/Transcript.h"
#include "tests/support/EngineFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

class TranscriptTest : public testing_support::EngineFixture {};

TEST_F(TranscriptTest, ARecordReachesTheListenersThereWereWhenItStarted) {
    std::vector<std::string> seen;
    std::optional<base::Subscription> first, second, added;
    // The first listener removes itself and adds a third one on its first record.
    first = engine::Transcript::AddListener([&](const nlohmann::ordered_json& r) {
        seen.push_back("first " + r.dump());
        if (added) return;
        added = engine::Transcript::AddListener(
            [&](const nlohmann::ordered_json& rec) { seen.push_back("added " + rec["event"].get<std::string>()); });
        first.reset();
    });
    second = engine::Transcript::AddListener(
        [&](const nlohmann::ordered_json& r) { seen.push_back("second " + r["event"].get<std::string>()); });

    engine::Transcript::SetFrame(7);
    engine::Transcript::Record("http", {{"method", "GET"}, {"url", "https://a/b"}});
    engine::Transcript::Record("quit");
    EXPECT_EQ(seen, (std::vector<std::string>{
                        R"(first {"frame":7,"event":"http","method":"GET","url":"https://a/b"})",
                        "second http",
                        "second quit",
                        "added quit",
                    }));
    second.reset();
    added.reset();
    engine::Transcript::Record("probe");
    EXPECT_EQ(seen.size(), 4u) << "removed listeners hear no more";
}

}  // namespace
