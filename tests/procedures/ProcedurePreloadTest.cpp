// The preload: every "PRELOAD" asset requested at once on entry, the share of the leading run of
// finished loads, failures counted as finished, and the change to the code loading.

#include "GameScripts/Procedure/ProcedurePreload.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/EventBus.h"
#include "tests/procedures/CodeEntryFixture.h"

using namespace codeentry_test;
using framework::AppLogCapture;
using framework::LogLevel;

namespace {

// Checks the preload against a fake package manager: what it requests, the percentage text and the
// moment it moves on. A test fills the fake's infos and assets, starts the chain, then completes
// loads in an order of its choosing and runs a frame after each, because the text is worked out in
// the update and not in the callback. The later procedures are listed so that the change has a
// target.
const std::vector<std::string> CHAIN = {"Procedure.ProcedurePreload", "Procedure.ProcedureLoadAssembly",
                                        "Procedure.ProcedureStartGame"};

// The address doubles as the asset name, so locations and log texts can be compared with one
// string.
packages::AssetInfo Info(const std::string& address) {
    packages::AssetInfo info;
    info.Address = address;
    info.AssetName = address;
    return info;
}

}  // namespace

class PreloadTest : public CodeEntryFixture {
protected:
    void SetUp() override {
        CodeEntryFixture::SetUp();
        // The table test calls SetUp again for each row and expects one event per row, so the
        // count must restart here.
        _refreshEvents = 0;
        // Subscribed before a test calls Start, because the event is raised during the entry and
        // would otherwise be missed.
        _refreshSubscription =
            framework::ModuleRegistry::Get<framework::EventBus>()->Subscribe(ProcedurePreloadEvent(),
                                                                             [this] { ++_refreshEvents; });
    }
    static std::string ProcedurePreloadEvent() { return Procedure::ProcedurePreload::REFRESH_VERSION_EVENT; }
    size_t ProgressRecords() const { return RecordsOf("progress").size(); }
    int _refreshEvents = 0;
    base::Subscription _refreshSubscription;
};

TEST_F(PreloadTest, OnlyTheLeadingRunOfFinishedLoadsCounts) {
    for (auto a : {"Config/A", "Config/B", "Config/C"}) {
        _fake->Infos.push_back(Info(a));
        _fake->AddAsset(a, a, {'x'});
    }
    AppLogCapture log;
    Start<Procedure::ProcedurePreload>(CHAIN);
    ASSERT_EQ(Current(), "Procedure.ProcedurePreload");
    // All three issued inside OnEnter, for the tag in the default package, at priority 100.
    EXPECT_EQ(_fake->InfoTagsAsked, std::vector<std::string>{"PRELOAD|"});
    ASSERT_EQ(_fake->CallbackLoads.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(_fake->CallbackLoads[i].Location, _fake->Infos[i].Address);
        EXPECT_EQ(_fake->CallbackLoads[i].Priority, 100);
        EXPECT_FALSE(_fake->CallbackLoads[i].HasUserData);
        EXPECT_EQ(_fake->CallbackLoads[i].Package, "");
    }
    EXPECT_EQ(Description(), "0") << "the entry text carries the integer 0";
    EXPECT_EQ(_refreshEvents, 1);
    // Taken after the entry, so that later comparisons count only what the updates add.
    const size_t progressOnEntry = ProgressRecords();

    _fake->Complete(2);  // C first: nothing before it has finished
    RunFrame();
    EXPECT_EQ(Description(), "0");
    _fake->Complete(0);  // A: one of three, unrounded
    RunFrame();
    EXPECT_EQ(Description(), "33.333332") << "the float nearest to 100/3";
    EXPECT_EQ(Current(), "Procedure.ProcedurePreload");
    EXPECT_TRUE(log.Contains(LogLevel::Debug, "Success preload asset from 'Config/A' duration '0.25'."));

    // B closes the gap, and since C finished earlier the leading run jumps from 1 to 3 of 3. The
    // text goes from 33.333332 straight to 100, with no 66 in between.
    _fake->Complete(1);
    RunFrame();
    EXPECT_EQ(Description(), "100");
    EXPECT_EQ(Current(), "Procedure.ProcedureLoadAssembly") << "the change happens in the update that reaches 100";
    // The last text was shown before the change.
    auto labels = RecordsOf("label");
    auto procedures = RecordsOf("procedure");
    ASSERT_FALSE(labels.empty());
    ASSERT_FALSE(procedures.empty());
    EXPECT_EQ(procedures.back()["name"], "ProcedureLoadAssembly");
    // Equal frame numbers show that the 100 text and the change belong to the same update.
    EXPECT_EQ(labels.back()["frame"], procedures.back()["frame"]);
    EXPECT_EQ(ProgressRecords(), progressOnEntry) << "with entries the bar is left as it was";
    EXPECT_EQ(_refreshEvents, 1);
}

TEST_F(PreloadTest, AFailedLoadIsLoggedAndCountsAsFinished) {
    _fake->Infos = {Info("Config/Missing")};  // no asset behind it
    AppLogCapture log;
    Start<Procedure::ProcedurePreload>(CHAIN);
    // A frame with the load still pending must not move the procedure on.
    RunFrame();
    EXPECT_EQ(Current(), "Procedure.ProcedurePreload");
    _fake->Complete(0);
    // Checked before another frame runs, so the warning must come from the completion callback
    // itself.
    EXPECT_TRUE(
        log.Contains(LogLevel::Warning,
                     "Can not preload asset from 'Config/Missing' with error message 'no asset at Config/Missing'."));
    RunFrame();
    EXPECT_EQ(Description(), "100");
    EXPECT_EQ(Current(), "Procedure.ProcedureLoadAssembly");
    EXPECT_EQ(_fake->CallbackLoads.size(), 1u) << "a failed asset is not loaded again";
}

TEST_F(PreloadTest, ALoadThatCompletesInsideTheLoadCallIsCounted) {
    // Must be set before Start. The callback then runs before the load call returns, so code that
    // marked the asset as pending after the call would wipe out the finished mark and never reach
    // 100.
    _fake->CompleteInsideCall = true;
    for (auto a : {"Config/A", "Config/B"}) {
        _fake->Infos.push_back(Info(a));
        _fake->AddAsset(a, a, {'x'});
    }
    Start<Procedure::ProcedurePreload>(CHAIN);
    EXPECT_EQ(Description(), "0");
    EXPECT_EQ(Current(), "Procedure.ProcedurePreload") << "the first update comes a frame after the entry";
    RunFrame();
    EXPECT_EQ(Description(), "100");
    EXPECT_EQ(Current(), "Procedure.ProcedureLoadAssembly");
}

TEST_F(PreloadTest, NothingToPreloadSetsTheBarToZeroAndMovesOnAtTheFirstUpdate) {
    struct Case {
        const char* name;
        int mode;
        bool withInfos;
        bool infosAsked;
    };
    // In the first row an asset is on offer, but the mode must keep the procedure from asking. In
    // the second it asks once and gets an empty list. Both must end the same way.
    const Case cases[] = {
        {"editor simulation lists nothing", 0, true, false},
        {"no asset carries the tag", 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        _fake->Mode = c.mode;
        if (c.withInfos) _fake->Infos = {Info("Config/A")};
        Start<Procedure::ProcedurePreload>(CHAIN);
        EXPECT_EQ(_fake->InfoTagsAsked.size(), c.infosAsked ? 1u : 0u);
        EXPECT_TRUE(_fake->CallbackLoads.empty());
        // The entry writes the integer form "0", while the update below writes one decimal, so the
        // two texts tell which step ran last.
        EXPECT_EQ(Description(), "0");
        const size_t progressOnEntry = ProgressRecords();
        RunFrame();
        auto progress = RecordsOf("progress");
        // With no entries there is no share to compute, so the update sets the bar itself, exactly
        // once, before moving on.
        ASSERT_EQ(progress.size(), progressOnEntry + 1);
        EXPECT_EQ(progress.back()["value"], 0.0);
        EXPECT_EQ(Description(), "0.0") << "the \"{0:f1}\" text of 0";
        EXPECT_EQ(Current(), "Procedure.ProcedureLoadAssembly");
        EXPECT_EQ(_refreshEvents, 1);
    }
}
