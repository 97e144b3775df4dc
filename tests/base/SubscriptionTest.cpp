// Registrations that remove themselves: a listener or sink stays exactly as long as its
// subscription, across moves, and a subscription from before a test reset never removes a
// registration made after it.

#include "platform/base/ProcessState.h"
#include "platform/base/Subscription.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/Transcript.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/EventBus.h"
#include "platform/framework/ModuleRegistry.h"
#include "tests/support/EngineFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

class SubscriptionTest : public testing_support::EngineFixture {};

// One registry under test: how to register a counting listener and how to fire it once.
struct Registry {
    const char* name;
    std::function<base::Subscription(int& count)> subscribe;
    std::function<void()> fire;
};

std::vector<Registry> Registries() {
    return {
        {"Transcript",
         [](int& n) {
             return engine::Transcript::AddListener(
                 [&n](const nlohmann::ordered_json& r) { n += r["event"] == "probe"; });
         },
         [] { engine::Transcript::Record("probe"); }},
        {"EngineLog",
         [](int& n) { return engine::EngineLog::AddSink([&n](engine::EngineLog::Level, const std::string&) { ++n; }); },
         [] { engine::EngineLog::Warning("probe"); }},
        {"AppLog",
         [](int& n) { return framework::AppLog::AddSink([&n](framework::LogLevel, const std::string&) { ++n; }); },
         [] { framework::AppLog::Info("probe"); }},
        {"EventBus",
         [](int& n) {
             return framework::ModuleRegistry::Get<framework::EventBus>()->Subscribe("probe", [&n] { ++n; });
         },
         [] { (void)framework::ModuleRegistry::Get<framework::EventBus>()->Send("probe"); }},
    };
}

TEST_F(SubscriptionTest, ARegistrationLastsAsLongAsItsSubscription) {
    for (auto& r : Registries()) {
        SCOPED_TRACE(r.name);
        int count = 0;
        std::optional<base::Subscription> first = r.subscribe(count);
        EXPECT_TRUE(first->Active());
        r.fire();
        EXPECT_EQ(count, 1);

        // Moved: still one registration, owned by the new holder.
        base::Subscription moved = std::move(*first);
        EXPECT_FALSE(first->Active());
        first.reset();
        r.fire();
        EXPECT_EQ(count, 2) << "destroying a moved-from subscription removes nothing";

        moved.Reset();
        EXPECT_FALSE(moved.Active());
        r.fire();
        EXPECT_EQ(count, 2) << "a reset subscription is removed";

        // Assigning over a live subscription removes the one it held.
        int other = 0;
        base::Subscription held = r.subscribe(count);
        held = r.subscribe(other);
        r.fire();
        EXPECT_EQ(count, 2);
        EXPECT_EQ(other, 1);
    }
}

TEST_F(SubscriptionTest, ASubscriptionFromBeforeAResetLeavesLaterRegistrationsAlone) {
    for (auto& r : Registries()) {
        SCOPED_TRACE(r.name);
        int before = 0, after = 0;
        auto old = r.subscribe(before);
        base::ProcessState::ResetAllForTests();
        // Enough registrations after the reset that one would take the old id if ids restarted.
        std::vector<base::Subscription> fresh;
        for (int i = 0; i < 1000; ++i) fresh.push_back(r.subscribe(after));
        old.Reset();  // its registration is gone with the reset: this must not remove a fresh one
        r.fire();
        EXPECT_EQ(before, 0);
        EXPECT_EQ(after, 1000);
    }
}

TEST_F(SubscriptionTest, AnEventSubscriptionMayOutliveItsBus) {
    int count = 0;
    base::Subscription subscription;
    {
        auto bus = std::make_shared<framework::EventBus>();
        subscription = bus->Subscribe("e", [&count] { ++count; });
        EXPECT_EQ(bus->Send("e"), 1);
    }
    subscription.Reset();  // the bus is gone: nothing to remove, nothing touched
    EXPECT_EQ(count, 1);
}

}  // namespace
