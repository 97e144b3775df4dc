// The progress window, the message box and its styling, driven through LauncherMgr on the app's
// templates with a manual clock.

#include "app/HeadlessFrontend.h"
#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "Launcher/Scripts/UILoadTip.h"
#include "Launcher/Scripts/UILoadUpdate.h"
#include "platform/engine/AppEnvironment.h"
#include "platform/engine/AppPaths.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Templates.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"
#include "tests/support/EngineFixture.h"

#include <stdexcept>

using Style = LoadStyle::StyleEnum;

namespace {
const std::string NOTICE = "<color=#BA3026>该按钮不应该存在</color>";
}

class WindowsTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        engine::AppEnvironment::SetApplicationVersion("3.1.4");
        Lang(framework::LanguageId::English);
        LoadUiRootScene();
        LauncherMgr::Initialize();
    }
    static void Lang(framework::LanguageId id) {
        ASSERT_TRUE(framework::ModuleRegistry::Get<framework::Localizer>()->SetCurrentLanguage(id).IsOk());
    }
    static UILoadUpdate* Progress() {
        return dynamic_cast<UILoadUpdate*>(LauncherMgr::GetActiveUI(UIDefine::UILoadUpdate));
    }
    static UILoadTip* Box() { return dynamic_cast<UILoadTip*>(LauncherMgr::GetActiveUI(UIDefine::UILoadTip)); }
};

TEST_F(WindowsTest, ProgressWindowLabelRules) {
    LauncherMgr::Show(UIDefine::UILoadUpdate);
    auto* w = Progress();
    ASSERT_NE(w, nullptr);

    // The hook with none changes nothing.
    w->OnEnter(std::nullopt);
    EXPECT_EQ(w->_label_desc->Text(), "");
    EXPECT_EQ(w->_label_appid->Text(), "");
    EXPECT_EQ(w->DeviceIdLabel()->Text(), "");

    LauncherMgr::RefreshVersion(std::string("9.9.9"), std::string("42"));
    EXPECT_EQ(w->_label_appid->Text(), "App version: 9.9.9");
    EXPECT_EQ(w->_label_resid->Text(), "Resource version: 42");

    // A status text rewrites the app version from the application and sets the device id; the
    // resource version stays.
    LauncherMgr::Show(UIDefine::UILoadUpdate, std::string("Checking…"));
    EXPECT_EQ(w->_label_desc->Text(), "Checking…");
    EXPECT_EQ(w->_label_appid->Text(), "App version: 3.1.4");
    EXPECT_EQ(w->_label_resid->Text(), "Resource version: 42");
    EXPECT_EQ(w->DeviceIdLabel()->Text(), engine::AppEnvironment::DeviceUniqueIdentifier());
    EXPECT_FALSE(w->DeviceIdLabel()->Text().empty());

    // Empty or absent values leave their label alone.
    w->OnRefreshVersion(std::string(""), std::string("43"));
    EXPECT_EQ(w->_label_appid->Text(), "App version: 3.1.4");
    EXPECT_EQ(w->_label_resid->Text(), "Resource version: 43");
    w->OnRefreshVersion(std::nullopt, std::nullopt);
    EXPECT_EQ(w->_label_resid->Text(), "Resource version: 43");

    // The server tag goes in as it is, with no lookup.
    LauncherMgr::RefreshServerTag("base_toast_11 {0}");
    EXPECT_EQ(w->ServerTagLabel()->Text(), "base_toast_11 {0}");
}

TEST_F(WindowsTest, FirstFrameEmptiesTheBarThenValuesPassUnclamped) {
    LauncherMgr::UpdateUIProgress(0.7f);  // the building frame
    auto* w = Progress();
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->ProgressBar()->Fraction(), 0.7f);
    RunFrame();
    EXPECT_FLOAT_EQ(w->ProgressBar()->Fraction(), 0.0f);
    auto progress = RecordsOf("progress");
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[1]["value"], 0.0);

    for (float v : {1.5f, -0.25f}) {
        LauncherMgr::UpdateUIProgress(v);
        EXPECT_FLOAT_EQ(w->ProgressBar()->Fraction(), v);
    }
    RunFrames(3);  // the first-frame hook runs once only
    EXPECT_FLOAT_EQ(w->ProgressBar()->Fraction(), -0.25f);
}

TEST_F(WindowsTest, ButtonSetsByShowtype) {
    struct Case {
        MessageShowType Type;
        bool Ok, Cancel;
        std::vector<std::string> Recorded;
    };
    const Case cases[] = {
        {MessageShowType::TwoButton, true, true, {"OK", "Cancel"}},
        {MessageShowType::OneButton, true, false, {"OK"}},
        {MessageShowType::None, false, false, {}},
    };
    for (const auto& c : cases) {
        LauncherMgr::ShowMessageBox(std::string("m"), c.Type);
        auto* box = Box();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->OkButton()->CanPress(), c.Ok) << static_cast<int>(c.Type);
        EXPECT_EQ(box->CancelButton()->CanPress(), c.Cancel) << static_cast<int>(c.Type);
        EXPECT_EQ(RecordsOf("box").back()["buttons"], nlohmann::ordered_json(c.Recorded)) << static_cast<int>(c.Type);
    }
    // A value outside the three leaves both buttons as they were; the message is still set.
    LauncherMgr::ShowMessageBox(std::string("two"), MessageShowType::TwoButton);
    LauncherMgr::ShowMessageBox(std::string("odd"), static_cast<MessageShowType>(7));
    EXPECT_TRUE(Box()->OkButton()->CanPress());
    EXPECT_TRUE(Box()->CancelButton()->CanPress());
    EXPECT_EQ(Box()->MessageLabel()->Text(), "odd");

    // A None box stays until reused or removed.
    LauncherMgr::ShowMessageBox(std::string("wait"), MessageShowType::None);
    RunFrames(5);
    ASSERT_NE(Box(), nullptr);
    EXPECT_EQ(Box()->MessageLabel()->Text(), "wait");
}

TEST_F(WindowsTest, TwoButtonBoxWithOkOnly) {
    int ok = 0;
    bool boxDuringCallback = false;
    LauncherMgr::ShowMessageBox(std::string("question"), MessageShowType::TwoButton, Style::Style_Default, [&] {
        ++ok;
        boxDuringCallback = Box() != nullptr && Box()->GetSceneObject()->ActiveInHierarchy();
    });
    auto* box = Box();
    ASSERT_NE(box, nullptr);

    // Cancel without a callback: the red notice, and the box stays with both buttons.
    ASSERT_TRUE(box->CancelButton()->Press());
    EXPECT_EQ(box->MessageLabel()->Text(), NOTICE);
    ASSERT_EQ(Box(), box);
    EXPECT_TRUE(box->OkButton()->CanPress());
    EXPECT_TRUE(box->CancelButton()->CanPress());
    EXPECT_EQ(ok, 0);

    // OK runs its callback while the box still exists, then the box is gone at once.
    ASSERT_TRUE(box->OkButton()->Press());
    EXPECT_EQ(ok, 1);
    EXPECT_TRUE(boxDuringCallback);
    EXPECT_EQ(Box(), nullptr);
    EXPECT_TRUE(engine::Scene::Find("UIRoot/UICanvas")->Children().empty());

    auto presses = RecordsOf("press");
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0]["button"], "Cancel");
    EXPECT_EQ(presses[1]["button"], "OK");
}

TEST_F(WindowsTest, CallbackThatFailsLeavesTheBoxOpenAndTheAppGoesOn) {
    // Pressed the way the app presses: by the frontend's input step, inside a frame.
    app::HeadlessFrontend frontend({"ok"}, 1);
    _engine->SetFrontend(&frontend);
    struct Detach {
        engine::Engine* engine;
        ~Detach() { engine->SetFrontend(nullptr); }
    } detach{_engine.get()};
    engine::EngineLogCapture log;
    int failures = 0;
    LauncherMgr::ShowMessageBox(std::string("x"), MessageShowType::OneButton, Style::Style_Default, [&] {
        ++failures;
        throw std::runtime_error("callback failed");
    });
    auto* box = Box();
    ASSERT_NE(box, nullptr);
    const auto frame = Frame();
    ASSERT_NO_THROW(RunFrames(3));
    EXPECT_EQ(Frame(), frame + 3);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(RecordsOf("press").size(), 1u);
    EXPECT_TRUE(log.ContainsPart("callback failed")) << "the press is logged like a raising module update";
    EXPECT_EQ(Box(), box);
    EXPECT_TRUE(box->GetSceneObject()->ActiveSelf());
    EXPECT_EQ(box->MessageLabel()->Text(), "x");
    EXPECT_TRUE(box->OkButton()->Press()) << "the box still takes presses";
    EXPECT_EQ(failures, 2);
}

TEST_F(WindowsTest, ReusedBoxDropsTheOldButtonsAndCallbacks) {
    int oldCancel = 0, newOk = 0;
    LauncherMgr::ShowMessageBox(std::string("first"), MessageShowType::TwoButton, Style::Style_Default, nullptr,
                                [&] { ++oldCancel; });
    auto* box = Box();
    LauncherMgr::ShowMessageBox(std::string("second"), MessageShowType::OneButton, Style::Style_Default,
                                [&] { ++newOk; });
    ASSERT_EQ(Box(), box);
    EXPECT_FALSE(box->CancelButton()->Press());  // hidden now
    EXPECT_EQ(oldCancel, 0);
    ASSERT_TRUE(box->OkButton()->Press());
    EXPECT_EQ(newOk, 1);
    EXPECT_EQ(oldCancel, 0);
}

TEST_F(WindowsTest, EachNewBoxLooksItsCaptionsUpAgain) {
    LauncherMgr::ShowMessageBox(std::string("en"), MessageShowType::TwoButton, Style::Style_Default, [] {});
    auto* box = Box();
    auto* styling = box->GetSceneObject()->GetComponent<LoadStyle>().get();
    ASSERT_NE(styling, nullptr);
    EXPECT_EQ(box->OkCaption()->Text(), "OK");
    EXPECT_EQ(box->CancelCaption()->Text(), "Cancel");
    EXPECT_EQ(styling->_label_package->Text(), "Update");

    // Switching the language does not touch the open box...
    Lang(framework::LanguageId::ChineseSimplified);
    LauncherMgr::ShowMessageBox(std::string("still en"), MessageShowType::TwoButton, Style::Style_Default, [] {});
    EXPECT_EQ(Box()->OkCaption()->Text(), "OK");
    EXPECT_EQ(RecordsOf("box").back()["captions"], (nlohmann::ordered_json{{"OK", "OK"}, {"Cancel", "Cancel"}}));
    ASSERT_TRUE(Box()->OkButton()->Press());

    // ...the next box is built afresh in the new language.
    LauncherMgr::ShowMessageBox(std::string("zh"), MessageShowType::TwoButton, Style::Style_Default, [] {});
    box = Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->OkCaption()->Text(), "确定");
    EXPECT_EQ(box->CancelCaption()->Text(), "取消");
    EXPECT_EQ(box->GetSceneObject()->GetComponent<LoadStyle>()->_label_package->Text(), "更新");
    EXPECT_EQ(RecordsOf("box").back()["captions"], (nlohmann::ordered_json{{"OK", "确定"}, {"Cancel", "取消"}}));
}

TEST_F(WindowsTest, EveryStyleButTheDefaultLogsOncePerBoxAndChangesNothing) {
    const Style styles[] = {Style::Style_Default,
                            Style::Style_QuitApp,
                            Style::Style_RestartApp,
                            Style::Style_Retry,
                            Style::Style_StartUpdate_Notice,
                            Style::Style_DownLoadApk,
                            Style::Style_Clear,
                            Style::Style_DownZip};
    for (Style style : styles) {
        engine::EngineLogCapture log;
        LauncherMgr::ShowMessageBox(std::string("styled"), MessageShowType::TwoButton, style, [] {});
        auto* box = Box();
        ASSERT_NE(box, nullptr);
        size_t expected = style == Style::Style_Default ? 0 : 1;
        EXPECT_EQ(log.Count("LoadConfig is null"), expected) << static_cast<int>(style);
        EXPECT_EQ(log.Errors().size(), expected) << static_cast<int>(style);
        EXPECT_EQ(box->MessageLabel()->Text(), "styled");
        EXPECT_TRUE(box->OkButton()->CanPress() && box->CancelButton()->CanPress());
        EXPECT_EQ(box->OkCaption()->Text(), "OK");
        EXPECT_EQ(box->CancelCaption()->Text(), "Cancel");
        ASSERT_TRUE(box->OkButton()->Press());
    }
}

TEST_F(WindowsTest, BoxTemplateWithoutStylingIgnoresTheStyle) {
    // A data folder whose box template carries no LoadStyle.
    testing_support::TempDir dir;
    std::filesystem::copy(std::filesystem::path(LAUNCHER_DATA_DIR) / "Resources", dir / "Resources",
                          std::filesystem::copy_options::recursive);
    auto file = dir / "Resources/AssetLoad/UILoadTip.json";
    auto node = nlohmann::json::parse(testing_support::ReadFile(file));
    auto& components = node["components"];
    components.erase(std::remove_if(components.begin(), components.end(),
                                    [](const nlohmann::json& c) { return c["type"] == "LoadStyle"; }),
                     components.end());
    testing_support::WriteFile(file, node.dump());
    engine::AppPaths::SetDataDir(dir.Path());
    engine::Templates::ClearCache();

    engine::EngineLogCapture log;
    LauncherMgr::ShowMessageBox(std::string("plain"), MessageShowType::OneButton, Style::Style_Retry, [] {});
    ASSERT_NE(Box(), nullptr);
    EXPECT_EQ(Box()->GetSceneObject()->GetComponent<LoadStyle>(), nullptr);
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(WindowsTest, TranscriptListsEachBoxAndEachPress) {
    LauncherMgr::ShowMessageBox(
        std::string("<color=#BA3026>red</color> text"), MessageShowType::TwoButton, Style::Style_Default, [] {}, [] {});
    auto boxes = RecordsOf("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["text"], "<color=#BA3026>red</color> text");
    EXPECT_EQ(boxes[0]["buttons"], (nlohmann::ordered_json{"OK", "Cancel"}));
    EXPECT_EQ(boxes[0]["captions"], (nlohmann::ordered_json{{"OK", "OK"}, {"Cancel", "Cancel"}}));
    ASSERT_TRUE(Box()->CancelButton()->Press());
    auto presses = RecordsOf("press");
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0]["button"], "Cancel");
    // The press comes after the box, and the window's end after the press.
    auto& all = Records();
    auto at = [&](const std::string& event, const std::string& action = "") {
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i]["event"] == event && (action.empty() || all[i]["action"] == action)) return i;
        return all.size();
    };
    EXPECT_LT(at("box"), at("press"));
    EXPECT_LT(at("press"), at("window", "destroyed"));
}
