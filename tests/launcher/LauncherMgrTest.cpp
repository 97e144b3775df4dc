// The window manager against the app's window templates.

#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "Launcher/Scripts/UILoadTip.h"
#include "Launcher/Scripts/UILoadUpdate.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/Scene.h"
#include "tests/support/EngineFixture.h"

class LauncherMgrTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        LoadUiRootScene();
    }
    size_t CanvasChildren() { return engine::Scene::Find("UIRoot/UICanvas")->Children().size(); }
};

TEST_F(LauncherMgrTest, UnknownOrEmptyNames) {
    engine::EngineLogCapture log;
    LauncherMgr::Initialize();
    LauncherMgr::Show("");
    EXPECT_TRUE(log.Errors().empty());
    LauncherMgr::Show("UISomething");
    EXPECT_EQ(log.Errors(), std::vector<std::string>{"not define ui:UISomething"});
    EXPECT_EQ(CanvasChildren(), 0u);
    LauncherMgr::Hide("");
    LauncherMgr::Hide(UIDefine::UILoadTip);  // nothing live: nothing happens
}

TEST_F(LauncherMgrTest, InitializeTwiceKeepsTwoRows) {
    LauncherMgr::Initialize();
    LauncherMgr::Initialize();
    auto& table = LauncherMgr::WindowTable();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("UILoadUpdate"), "AssetLoad/UILoadUpdate");
    EXPECT_EQ(table.at("UILoadTip"), "AssetLoad/UILoadTip");
}

TEST_F(LauncherMgrTest, NoUiRootLogsAndEveryShowIsRefused) {
    engine::Scene::ResetForTests();
    engine::EngineLogCapture log;
    LauncherMgr::Initialize();
    EXPECT_EQ(log.Count("Failed to Find UIRoot. Please check the resource path"), 1u);
    LauncherMgr::ShowMessageBox(std::string("hello"));
    LauncherMgr::UpdateUIProgress(0.5f);
    EXPECT_EQ(log.Count("not define ui:UILoadTip"), 1u);
    EXPECT_EQ(log.Count("not define ui:UILoadUpdate"), 1u);
    EXPECT_TRUE(engine::Scene::Roots().empty());
}

TEST_F(LauncherMgrTest, AfterALaterInitializeLostTheRootWindowsAreBuiltWithoutAParent) {
    LauncherMgr::Initialize();
    engine::Scene::ResetForTests();
    engine::EngineLogCapture log;
    LauncherMgr::Initialize();  // the table stays; the root is none now
    LauncherMgr::Show(UIDefine::UILoadUpdate, std::string("status"));
    LauncherMgr::ShowMessageBox(std::string("hello"));
    EXPECT_EQ(log.Errors(), std::vector<std::string>{"Failed to Find UIRoot. Please check the resource path"});
    auto* progress = dynamic_cast<UILoadUpdate*>(LauncherMgr::GetActiveUI(UIDefine::UILoadUpdate));
    auto* box = dynamic_cast<UILoadTip*>(LauncherMgr::GetActiveUI(UIDefine::UILoadTip));
    ASSERT_NE(progress, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(progress->_label_desc->Text(), "status");
    EXPECT_EQ(box->MessageLabel()->Text(), "hello");
    for (auto* window : {static_cast<UIBase*>(progress), static_cast<UIBase*>(box)}) {
        EXPECT_EQ(window->GetSceneObject()->Parent(), nullptr);
        EXPECT_TRUE(window->GetSceneObject()->ActiveInHierarchy());
    }
}

TEST_F(LauncherMgrTest, TwoShowsBuildOnceAndTheHookRunsTwice) {
    LauncherMgr::Initialize();
    LauncherMgr::Show(UIDefine::UILoadUpdate, std::string("first"));
    LauncherMgr::Show(UIDefine::UILoadUpdate, std::string("second"));
    EXPECT_EQ(CanvasChildren(), 1u);
    auto* w = dynamic_cast<UILoadUpdate*>(LauncherMgr::GetActiveUI(UIDefine::UILoadUpdate));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->_label_desc->Text(), "second");
    EXPECT_EQ(RecordsOf("window").front()["action"], "built");
    size_t built = 0;
    for (auto& r : RecordsOf("window")) built += r["action"] == "built";
    EXPECT_EQ(built, 1u);
    auto* obj = w->GetSceneObject();
    EXPECT_EQ(obj->Parent()->Name(), "UICanvas");
    EXPECT_EQ(obj->Rect.sizeDelta, (engine::Vector2{0, 0}));
}

TEST_F(LauncherMgrTest, ShowWithoutArgumentKeepsTemplateTexts) {
    LauncherMgr::Initialize();
    LauncherMgr::Show(UIDefine::UILoadUpdate);
    auto* w = dynamic_cast<UILoadUpdate*>(LauncherMgr::GetActiveUI(UIDefine::UILoadUpdate));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->GetSceneObject()->ActiveInHierarchy());
    EXPECT_EQ(w->_label_desc->Text(), "");
    EXPECT_TRUE(RecordsOf("label").empty());
}

TEST_F(LauncherMgrTest, HideAllThenShowInOneFrame) {
    LauncherMgr::Initialize();
    LauncherMgr::Show(UIDefine::UILoadUpdate, std::string("old"));
    auto* old = LauncherMgr::GetActiveUI(UIDefine::UILoadUpdate);
    LauncherMgr::HideAll();
    EXPECT_EQ(LauncherMgr::GetActiveUI(UIDefine::UILoadUpdate), nullptr);
    LauncherMgr::Show(UIDefine::UILoadUpdate, std::string("new"));
    // Both stand until the end of the frame.
    EXPECT_EQ(CanvasChildren(), 2u);
    EXPECT_FALSE(old->GetSceneObject()->IsDestroyed());
    RunFrame();
    EXPECT_EQ(CanvasChildren(), 1u);
    auto* fresh = dynamic_cast<UILoadUpdate*>(LauncherMgr::GetActiveUI(UIDefine::UILoadUpdate));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->_label_desc->Text(), "new");
}

TEST_F(LauncherMgrTest, GetActiveUiAfterHideIsNone) {
    LauncherMgr::Initialize();
    LauncherMgr::ShowMessageBox(std::string("box"));
    ASSERT_NE(LauncherMgr::GetActiveUI(UIDefine::UILoadTip), nullptr);
    LauncherMgr::Hide(UIDefine::UILoadTip);
    EXPECT_EQ(LauncherMgr::GetActiveUI(UIDefine::UILoadTip), nullptr);
    EXPECT_EQ(CanvasChildren(), 0u);
}

TEST_F(LauncherMgrTest, WindowDestroyedBehindTheManagersBackIsSkippedByHideAll) {
    LauncherMgr::Initialize();
    LauncherMgr::Show(UIDefine::UILoadUpdate, std::string("x"));
    auto* w = LauncherMgr::GetActiveUI(UIDefine::UILoadUpdate);
    engine::Scene::DestroyImmediate(w->GetSceneObject());
    EXPECT_EQ(LauncherMgr::GetActiveUI(UIDefine::UILoadUpdate), nullptr);
    LauncherMgr::HideAll();
    RunFrame();
    EXPECT_EQ(CanvasChildren(), 0u);
}

TEST_F(LauncherMgrTest, ShowRebuildsAWindowDestroyedBehindTheManagersBack) {
    LauncherMgr::Initialize();
    LauncherMgr::Show(UIDefine::UILoadUpdate, std::string("first"));
    engine::Scene::DestroyImmediate(LauncherMgr::GetActiveUI(UIDefine::UILoadUpdate)->GetSceneObject());
    LauncherMgr::Show(UIDefine::UILoadUpdate, std::string("again"));
    auto* w = dynamic_cast<UILoadUpdate*>(LauncherMgr::GetActiveUI(UIDefine::UILoadUpdate));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->_label_desc->Text(), "again");
    EXPECT_EQ(CanvasChildren(), 1u);
}

TEST_F(LauncherMgrTest, MessageBoxReusedWhileOpenAndOnlyTheNewCallbackRuns) {
    LauncherMgr::Initialize();
    int first = 0, second = 0;
    LauncherMgr::ShowMessageBox(std::string("one"), MessageShowType::OneButton, LoadStyle::StyleEnum::Style_Default,
                                [&] { ++first; });
    LauncherMgr::ShowMessageBox(std::string("two"), MessageShowType::OneButton, LoadStyle::StyleEnum::Style_Default,
                                [&] { ++second; });
    EXPECT_EQ(CanvasChildren(), 1u);
    auto* box = dynamic_cast<UILoadTip*>(LauncherMgr::GetActiveUI(UIDefine::UILoadTip));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->MessageLabel()->Text(), "two");
    ASSERT_TRUE(box->OkButton()->Press());
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(LauncherMgr::GetActiveUI(UIDefine::UILoadTip), nullptr);
}

TEST_F(LauncherMgrTest, ProgressPassesUnclampedAndMessageNoneIsEmpty) {
    LauncherMgr::Initialize();
    LauncherMgr::UpdateUIProgress(1.5f);
    auto* w = dynamic_cast<UILoadUpdate*>(LauncherMgr::GetActiveUI(UIDefine::UILoadUpdate));
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->ProgressBar()->Fraction(), 1.5f);
    LauncherMgr::ShowMessageBox(std::nullopt);
    auto* box = dynamic_cast<UILoadTip*>(LauncherMgr::GetActiveUI(UIDefine::UILoadTip));
    EXPECT_EQ(box->MessageLabel()->Text(), "");
}
