// Package initialisation driven frame by frame against the real package manager and a copy of
// the build's data folder.

#include "GameScripts/Procedure/ProcedureInitPackage.h"
#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "Launcher/Scripts/UILoadTip.h"
#include "Launcher/Scripts/UILoadUpdate.h"
#include "platform/engine/AppEnvironment.h"
#include "platform/engine/AppPaths.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/FsmModule.h"
#include "platform/framework/LaunchSettings.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"
#include "tests/support/EngineFixture.h"

using namespace framework;
using Procedure::ProcedureInitPackage;
using testing_support::TempDir;

// Drives package initialisation through the real state machine and checks the log, the message box
// and the description text. SetUp copies the data folder, points AppPaths at the copy and builds
// the UI; a test then changes the copy or the settings if it needs to, calls Start and pumps
// frames until a condition holds. Box and Description look their window up afresh on each call,
// because a press closes one box and a later run opens another.
class InitPackageTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        std::filesystem::copy(LAUNCHER_DATA_DIR, _data.Path() / "data", std::filesystem::copy_options::recursive);
        engine::AppPaths::SetDataDir(_data.Path() / "data");
        LoadUiRootScene();
        LauncherMgr::Initialize();
    }
    // Call it before Start. It deletes from this test's own copy, so the folder behind
    // LAUNCHER_DATA_DIR keeps its version file for the other tests.
    void RemoveBuiltInVersionFile() {
        std::filesystem::remove(_data.Path() /
                                "data/StreamingAssets/package/DefaultPackage/PackageManifest_DefaultPackage.version");
    }
    ProcedureFsm* Start() {
        auto fsm = ModuleRegistry::Get<FsmModule>()->StartProcedures(
            {"Procedure.ProcedureInitPackage", "Procedure.ProcedureInitResources"}, "Procedure.ProcedureInitPackage");
        return fsm.IsOk() ? fsm.Value().get() : nullptr;
    }
    std::string Text(const char* key) { return ModuleRegistry::Get<Localizer>()->LookupText(key); }
    // A null from GetActiveUI passes through dynamic_cast unchanged, so the tests read nullptr as
    // "no box is shown".
    UILoadTip* Box() { return dynamic_cast<UILoadTip*>(LauncherMgr::GetActiveUI(UIDefine::UILoadTip)); }
    // A missing window gives an empty string, so a comparison with the expected text fails
    // normally instead of dereferencing null.
    std::string Description() {
        auto* w = dynamic_cast<UILoadUpdate*>(LauncherMgr::GetActiveUI(UIDefine::UILoadUpdate));
        return w ? w->_label_desc->Text() : "";
    }
    TempDir _data;
};

TEST_F(InitPackageTest, OfflineModeChangesToTheResourceStep) {
    AppLogCapture log;
    auto* fsm = Start();
    ASSERT_TRUE(RunUntilReal([&] { return fsm->CurrentProcedureName() == "Procedure.ProcedureInitResources"; }));
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Package resource mode detected."));
    EXPECT_EQ(Box(), nullptr);
}

TEST_F(InitPackageTest, MissingVersionFileShowsTheHintAndRetryStartsAFreshRun) {
    RemoveBuiltInVersionFile();
    AppLogCapture log;
    auto* fsm = Start();
    ASSERT_TRUE(RunUntilReal([&] { return Box() != nullptr; }));
    // The whole message is logged; the box shows the hint alone.
    EXPECT_TRUE(log.ContainsPart(LogLevel::Error, ProcedureInitPackage::MISSING_VERSION_FILE_TEXT));
    // The expected text goes through the same localised entry with the hint as its argument, so
    // rewording the table does not break the comparison.
    auto hintBox = ModuleRegistry::Get<Localizer>()->LookupTextWithArgs(
        "base_toast_32", std::string(ProcedureInitPackage::MISSING_VERSION_FILE_HINT));
    EXPECT_EQ(Box()->MessageLabel()->Text(), hintBox);
    EXPECT_EQ(Description(), Text("base_toast_31"));
    EXPECT_TRUE(Box()->CancelButton()->CanPress());

    // This pointer serves the first press only. Once the box has closed, the test goes back to
    // Box() to find its successor.
    auto* first = Box();
    ASSERT_TRUE(first->OkButton()->Press());
    EXPECT_EQ(Description(), Text("base_toast_33"));
    EXPECT_EQ(Box(), nullptr);  // the pressed box closed; the new run answers in a later frame
    ASSERT_TRUE(RunUntilReal([&] { return Box() != nullptr; }));
    EXPECT_EQ(Box()->MessageLabel()->Text(), hintBox);
    EXPECT_EQ(fsm->CurrentProcedureName(), "Procedure.ProcedureInitPackage");

    ASSERT_TRUE(Box()->CancelButton()->Press());
    EXPECT_TRUE(engine::AppEnvironment::QuitRequested());
}

TEST_F(InitPackageTest, UnsupportedPlayModesOnlyLog) {
    for (int mode : {4, 7}) {
        LaunchSettings::Instance().PlayMode = mode;
        AppLogCapture log;
        auto* fsm = Start();
        // The result of the wait can be ignored: if the error never appears, the count below is 0
        // and fails there.
        RunUntilReal([&] { return log.Count(LogLevel::Error, "UnKnow resource mode detected Please check???") > 0; });
        // Further frames after the first error show that it is not logged again on later updates
        // and that no box follows.
        RunFrames(20);
        EXPECT_EQ(log.Count(LogLevel::Error, "UnKnow resource mode detected Please check???"), 1u) << mode;
        EXPECT_EQ(fsm->CurrentProcedureName(), "Procedure.ProcedureInitPackage") << mode;
        EXPECT_EQ(Box(), nullptr) << mode;
        // Drops this mode's state machine so that the next pass of the loop starts from a new one.
        ModuleRegistry::Get<FsmModule>()->ResetForTests();
    }
}
