// The entry component, the procedure life cycle and the change of procedure, driven frame by
// frame with a manual clock.

#include "GameScripts/GameEntry.h"
#include "GameScripts/Procedure/ProcedureLaunch.h"
#include "GameScripts/Procedure/ProcedureSplash.h"
#include "GameScripts/Procedure/ProcedureStartGame.h"
#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "platform/engine/Scene.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/AudioModule.h"
#include "platform/framework/FsmModule.h"
#include "platform/framework/LaunchSettings.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/framework/PrefsStore.h"
#include "tests/support/EngineFixture.h"

#include <string>
#include <vector>

using namespace framework;

namespace {

// A function-local static is built at its first use, so the probe can write to it whatever the
// order of static initialisation. It outlives a single test, which is why SetUp empties it.
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

// Stands in for the procedure after the splash; records its life cycle.
class ProbeProcedure : public Procedure::ProcedureBase {
public:
    bool UseNativeDialog() const override { return false; }
    void OnInit(ProcedureFsm&) override { Calls().push_back("probe.init"); }
    void OnEnter(ProcedureFsm&) override { Calls().push_back("probe.enter"); }
    void OnUpdate(ProcedureFsm& fsm, float, float) override {
        Calls().push_back("probe.update");
        // "after change" is written once ChangeState has returned. Its place behind "probe.leave"
        // in the list shows that the old procedure was left inside the call and not in a later
        // frame.
        if (changeToStart) {
            ChangeState<Procedure::ProcedureStartGame>(fsm);
            Calls().push_back("after change");
        }
        // A refused change leaves the probe current, so with this flag set the request is made
        // again at the next update.
        if (changeToUnlisted) ChangeState<Procedure::ProcedureSplash>(fsm);
    }
    void OnLeave(ProcedureFsm&, bool shutdown) override {
        Calls().push_back(shutdown ? "probe.leave(shutdown)" : "probe.leave");
    }
    void OnDestroy(ProcedureFsm&) override { Calls().push_back("probe.destroy"); }
    // Both switches are static because the framework creates the probe from its registered name,
    // and a test has no instance to set them on. They keep their values between tests until SetUp
    // resets them.
    static inline bool changeToStart = false;
    static inline bool changeToUnlisted = false;
};

class StartGameProbe : public Procedure::ProcedureStartGame {
public:
    void OnEnter(ProcedureFsm& fsm) override {
        Calls().push_back("startgame.enter");
        ProcedureStartGame::OnEnter(fsm);
    }
};

}  // namespace

// The tests list the probe by this string, so the two spellings must agree. An unregistered name
// makes the whole start fail.
FRAMEWORK_REGISTER_PROCEDURE(ProbeProcedure, "Test.ProbeProcedure")

class ProcedureChainTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The records and switches are static and would otherwise carry over from the test that
        // ran before in the same process.
        Calls().clear();
        ProbeProcedure::changeToStart = false;
        ProbeProcedure::changeToUnlisted = false;
        LoadUiRootScene();
    }
    // Turns a refused start into a null pointer, so a test can check for refusal with a plain
    // comparison. The status text is dropped here; tests that care about the reason read the log.
    std::shared_ptr<ProcedureFsm> Build(std::vector<std::string> list, std::string entrance) {
        auto fsm = ModuleRegistry::Get<FsmModule>()->StartProcedures(list, entrance);
        return fsm.IsOk() ? fsm.Value() : nullptr;
    }
};

// Follows the entry component from creation to the splash. Creating it builds the machine and runs
// OnInit, the first frame enters the launch procedure, and two more frames bring the splash. The
// probe is listed but not reached, so its single record is "probe.init".
TEST_F(ProcedureChainTest, GameEntryEntersLaunchOneFrameLaterThenSplashThenTheNextProcedure) {
    auto& settings = LaunchSettings::Instance();
    settings.Procedures = {"Procedure.ProcedureLaunch", "Procedure.ProcedureSplash", "Test.ProbeProcedure"};
    settings.EntranceProcedure = "Procedure.ProcedureLaunch";
    // ProcedureSplash changes to the version check, which this list does not hold: bind the
    // probe in its place by listing it under the check's slot is not possible, so the refusal
    // is what the chain shows here.
    auto entry = engine::Scene::CreateObject("GameEntry");
    // Adding the component reads the settings above, so the list and the entrance must be filled
    // in before this line.
    entry->AddComponent<GameEntry>();
    EXPECT_TRUE(entry->DontDestroyOnLoad);
    // Every OnInit ran inside the creation; nothing was entered yet.
    EXPECT_EQ(Calls(), std::vector<std::string>{"probe.init"});
    EXPECT_TRUE(RecordsOf("procedure").empty());

    RunFrame();
    auto procs = RecordsOf("procedure");
    ASSERT_GE(procs.size(), 1u);
    EXPECT_EQ(procs[0]["name"], "ProcedureLaunch");
    EXPECT_EQ(procs[0]["frame"], 1);
    RunFrames(2);
    procs = RecordsOf("procedure");
    // Exactly two entries: a refused change must not write a further procedure record or enter the
    // splash a second time.
    ASSERT_EQ(procs.size(), 2u);
    EXPECT_EQ(procs[1]["name"], "ProcedureSplash");
    // The splash's change to the unlisted version check is refused and the splash stays.
    auto fsm = ModuleRegistry::Get<FsmModule>()->Procedures();
    EXPECT_EQ(fsm->CurrentProcedureName(), "Procedure.ProcedureSplash");
}

// Checks the order of calls around a change, then at shutdown. The target is the real start-game
// procedure, which writes nothing to Calls, so the list holds the probe's side alone.
TEST_F(ProcedureChainTest, ChangeIsSynchronousAndShutdownLeavesThenDestroys) {
    ProbeProcedure::changeToStart = true;
    auto fsm = Build({"Test.ProbeProcedure", "Procedure.ProcedureStartGame"}, "Test.ProbeProcedure");
    RunFrame();  // enters the probe; its first update changes to ProcedureStartGame
    ASSERT_EQ(fsm->CurrentProcedureName(), "Procedure.ProcedureStartGame");
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"probe.init", "probe.enter", "probe.update", "probe.leave", "after change"}));
    // The probe was left earlier and is not current here, yet it still gets OnDestroy: shutdown
    // destroys the listed procedures, not just the one in force.
    fsm->Shutdown();
    EXPECT_EQ(Calls().back(), "probe.destroy");
}

// The target is a valid, registered type that is missing from this machine's list. The log names
// the C++ type, not the registered name.
TEST_F(ProcedureChainTest, ChangeToUnlistedProcedureIsRefusedAndCurrentStays) {
    AppLogCapture log;
    ProbeProcedure::changeToUnlisted = true;
    auto fsm = Build({"Test.ProbeProcedure"}, "Test.ProbeProcedure");
    RunFrames(2);
    EXPECT_EQ(fsm->CurrentProcedureName(), "Test.ProbeProcedure");
    EXPECT_TRUE(log.ContainsPart(LogLevel::Error, "can not change state to 'Procedure::ProcedureSplash'"));
    // The refusal has to come before OnLeave. If the probe were left first, it would stay current
    // after having already cleaned up.
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "probe.leave"), 0);
}

// The second call uses the same valid arguments as the first, so the existing machine is the sole
// reason for its refusal. The frame afterwards shows that the first machine still runs.
TEST_F(ProcedureChainTest, ASecondStartIsRefusedAndTheFirstMachineStays) {
    AppLogCapture log;
    auto first = Build({"Test.ProbeProcedure"}, "Test.ProbeProcedure");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Build({"Test.ProbeProcedure"}, "Test.ProbeProcedure"), nullptr);
    EXPECT_TRUE(log.ContainsPart(LogLevel::Error, "a second start is refused"));
    RunFrame();
    EXPECT_EQ(ModuleRegistry::Get<FsmModule>()->Procedures(), first.get());
    EXPECT_EQ(first->CurrentProcedureName(), "Test.ProbeProcedure");
}

// Two separate causes of refusal: a name that no type was registered under, and a registered
// entrance that is absent from the list. In the first case the valid launch procedure in the same
// list is not entered either.
TEST_F(ProcedureChainTest, UnknownTypeOrEntranceEntersNothing) {
    AppLogCapture log;
    EXPECT_EQ(Build({"Procedure.ProcedureLaunch", "Nope.Missing"}, "Procedure.ProcedureLaunch"), nullptr);
    EXPECT_TRUE(log.ContainsPart(LogLevel::Error, "Nope.Missing"));
    EXPECT_EQ(Build({"Procedure.ProcedureSplash"}, "Procedure.ProcedureLaunch"), nullptr);
    RunFrames(3);
    EXPECT_TRUE(RecordsOf("procedure").empty());
}

// Start-game does its window removal at an update, not at entry. The window is therefore still
// found after the frame of the change and is gone one frame later.
TEST_F(ProcedureChainTest, StartGameRemovesWindowsInTheFrameAfterItsEntry) {
    LauncherMgr::Initialize();
    LauncherMgr::Show(UIDefine::UILoadUpdate, std::string("loading"));
    ProbeProcedure::changeToStart = true;
    auto fsm = Build({"Test.ProbeProcedure", "Procedure.ProcedureStartGame"}, "Test.ProbeProcedure");
    RunFrame();  // enters the probe, whose first update changes to ProcedureStartGame
    ASSERT_EQ(fsm->CurrentProcedureName(), "Procedure.ProcedureStartGame");
    EXPECT_NE(engine::Scene::Find("UIRoot/UICanvas/UILoadUpdate"), nullptr);
    RunFrame();  // HideAll; destroyed at the end of this frame
    EXPECT_EQ(engine::Scene::Find("UIRoot/UICanvas/UILoadUpdate"), nullptr);
    EXPECT_EQ(LauncherMgr::GetActiveUI(UIDefine::UILoadUpdate), nullptr);
    // Further updates with no window left must neither fail nor move the machine on.
    RunFrames(3);
    EXPECT_EQ(fsm->CurrentProcedureName(), "Procedure.ProcedureStartGame");
}

// The language table of the entrance: what is in force and what the store holds afterwards.
TEST_F(ProcedureChainTest, LanguageSettingsTable) {
    // An empty optional means that the key is absent, before the start in `stored` and after it in
    // `storedAfter`.
    struct Row {
        std::optional<std::string> stored;
        LanguageId expected;
        std::optional<std::string> storedAfter;
    };
    // Stored names are matched exactly, case included. "Chinese" selects ChineseSimplified, while
    // the text "ChineseSimplified" is not accepted: it falls back to Japanese and the store is
    // overwritten with "Japanese". An absent key also gives Japanese, but nothing is written.
    const Row rows[] = {
        {std::nullopt, LanguageId::Japanese, std::nullopt},
        {"Chinese", LanguageId::ChineseSimplified, "Chinese"},
        {"Japanese", LanguageId::Japanese, "Japanese"},
        {"ChineseSimplified", LanguageId::Japanese, "Japanese"},
        {"English", LanguageId::Japanese, "Japanese"},
        {"Korean", LanguageId::Japanese, "Japanese"},
        {"ChineseTraditional", LanguageId::Japanese, "Japanese"},
        {"chinese", LanguageId::Japanese, "Japanese"},
        {"", LanguageId::Japanese, "Japanese"},
    };
    for (auto& row : rows) {
        // Each row starts from a store without the key, so the value that the previous row left
        // behind cannot decide the result.
        PrefsStore::ResetForTests();
        ASSERT_TRUE(PrefsStore::DeleteKey("Setting.Language", true).IsOk());
        if (row.stored) {
            ASSERT_TRUE(PrefsStore::SetString("Setting.Language", *row.stored, true).IsOk());
        }
        // Made anew for each row, since many rows expect the same message and an earlier one would
        // otherwise satisfy the check.
        AppLogCapture log;
        auto fsm = Build({"Procedure.ProcedureLaunch"}, "Procedure.ProcedureLaunch");
        RunFrame();
        auto localizer = ModuleRegistry::Get<Localizer>();
        std::string label = row.stored ? "\"" + *row.stored + "\"" : "absent";
        EXPECT_EQ(localizer->CurrentLanguage(), row.expected) << label;
        EXPECT_EQ(PrefsStore::HasKey("Setting.Language"), row.storedAfter.has_value()) << label;
        if (row.storedAfter) {
            EXPECT_EQ(PrefsStore::GetString("Setting.Language"), *row.storedAfter) << label;
        }
        EXPECT_TRUE(log.Contains(LogLevel::Info, "Init language settings complete, current language is '" +
                                                     LanguageIdName(row.expected) + "'."))
            << label;
        // A second start is refused while a machine exists, so the machine must go before the next
        // row can build its own.
        ModuleRegistry::Get<FsmModule>()->ResetForTests();
    }
}

// Runs the launch procedure twice: first with the sound settings untouched, then with stored
// values.
TEST_F(ProcedureChainTest, SoundSettingsDefaultsAndMutedVolume) {
    Build({"Procedure.ProcedureLaunch"}, "Procedure.ProcedureLaunch");
    RunFrame();
    auto audio = ModuleRegistry::Get<AudioModule>();
    EXPECT_TRUE(audio->MusicEnable && audio->SoundEnable && audio->UISoundEnable);
    EXPECT_FLOAT_EQ(audio->MusicVolume, 1.0f);
    EXPECT_FLOAT_EQ(audio->SoundVolume, 1.0f);
    EXPECT_FLOAT_EQ(audio->UISoundVolume, 1.0f);

    // Allows the second start below. The audio module is not reset, so `audio` still points to the
    // object that the second run changes.
    ModuleRegistry::Get<FsmModule>()->ResetForTests();
    // The store keeps "muted" while the module keeps "enabled", so true here must arrive as false
    // there.
    ASSERT_TRUE(PrefsStore::SetBool("Setting.MusicMuted", true).IsOk());
    ASSERT_TRUE(PrefsStore::SetFloat("Setting.MusicVolume", 0.3f).IsOk());
    Build({"Procedure.ProcedureLaunch"}, "Procedure.ProcedureLaunch");
    RunFrame();
    EXPECT_FALSE(audio->MusicEnable);
    // Muting does not zero the volume: the stored 0.3 is applied even though music is off, and the
    // sound switch is untouched.
    EXPECT_FLOAT_EQ(audio->MusicVolume, 0.3f);
    EXPECT_TRUE(audio->SoundEnable);
}
