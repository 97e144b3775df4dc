// The window manager's "box shown" event, its subscriptions, and the headless frontend that
// presses on it.

#include "app/HeadlessFrontend.h"
#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "Launcher/Scripts/UILoadTip.h"
#include "platform/engine/Transcript.h"
#include "tests/support/EngineFixture.h"

#include <optional>

using Style = LoadStyle::StyleEnum;

class BoxShownTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        LoadUiRootScene();
        LauncherMgr::Initialize();
    }
    static void ShowBox(
        const std::string& text, std::function<void()> onOk = [] {}) {
        LauncherMgr::ShowMessageBox(text, MessageShowType::OneButton, Style::Style_Default, std::move(onOk));
    }
};

TEST_F(BoxShownTest, FiresOncePerBoxUntilTheSubscriptionGoes) {
    int first = 0, second = 0;
    std::optional<BoxShownSubscription> a = LauncherMgr::OnBoxShown([&] { ++first; });
    {
        auto b = LauncherMgr::OnBoxShown([&] {
            ++second;
            EXPECT_EQ(first, second) << "listeners run in the order they were added";
            EXPECT_FALSE(RecordsOf("box").empty()) << "the box is laid out and recorded first";
        });
        ShowBox("one");
        ShowBox("two");  // the same window refilled is shown again
        EXPECT_EQ(second, 2);
    }
    ShowBox("three");
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 2) << "a destroyed subscription no longer fires";

    BoxShownSubscription moved = std::move(*a);
    a.reset();
    ShowBox("four");
    EXPECT_EQ(first, 4) << "a moved subscription keeps its listener";
    moved.Reset();
    EXPECT_FALSE(moved.Active());
    ShowBox("five");
    EXPECT_EQ(first, 4);

    // Windows other than the box fire nothing.
    LauncherMgr::Show(UIDefine::UILoadUpdate, std::string("x"));
    EXPECT_EQ(first, 4);
}

TEST_F(BoxShownTest, AListenerMayDropAnotherOrPressTheBox) {
    int later = 0, pressed = 0;
    std::optional<BoxShownSubscription> laterSub;
    auto first = LauncherMgr::OnBoxShown([&] {
        laterSub.reset();
        auto* box = dynamic_cast<UILoadTip*>(LauncherMgr::GetActiveUI(UIDefine::UILoadTip));
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->OkButton()->Press());
    });
    laterSub = LauncherMgr::OnBoxShown([&] { ++later; });
    ShowBox("x", [&] { ++pressed; });
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(later, 0) << "a listener removed during the event is skipped";
    EXPECT_EQ(LauncherMgr::GetActiveUI(UIDefine::UILoadTip), nullptr);
}

// The transcript is for watching: a "box" record that no box stands behind presses nothing, and
// a real box is pressed the frontend's delay after it opened.
TEST_F(BoxShownTest, HeadlessPressesOnTheEventNotOnTheTranscript) {
    app::HeadlessFrontend frontend({"ok"}, 2);
    _engine->SetFrontend(&frontend);
    struct Detach {
        engine::Engine* engine;
        ~Detach() { engine->SetFrontend(nullptr); }
    } detach{_engine.get()};

    engine::Transcript::Record("box", {{"text", "not a box"}, {"buttons", {"OK"}}});
    RunFrames(5);
    EXPECT_TRUE(RecordsOf("press").empty());

    int pressed = 0;
    ShowBox("real", [&] { ++pressed; });
    const auto shownAt = Frame();
    RunFrames(1);
    EXPECT_EQ(pressed, 0);
    RunUntil([&] { return pressed > 0; }, 10);
    ASSERT_EQ(pressed, 1) << "the answer was kept for the real box";
    auto presses = RecordsOf("press");
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0]["frame"], shownAt + 2);
}
