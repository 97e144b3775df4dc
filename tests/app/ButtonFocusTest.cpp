// The focus among the buttons of the topmost window that has pressable ones, left to right.

#include "app/ButtonFocus.h"
#include "platform/ui/Button.h"

#include <gtest/gtest.h>

using app::ButtonFocus;
using app::ScreenScene;

namespace {

ScreenScene::Item MakeButton(const std::string& id, float x0, bool pressable = true) {
    ScreenScene::Item item;
    item.Type = ScreenScene::Item::Kind::Button;
    item.Button = std::make_shared<ui::Button>();
    EXPECT_TRUE(item.Button->Configure({{"id", id}}).IsOk());
    item.Text = id;
    item.Area = {x0, 0, x0 + 0.1f, 0.1f};
    item.Pressable = pressable;
    return item;
}

// The id of the focused button in a marked copy of `scene`, or "" for none.
std::string Focused(ButtonFocus& focus, ScreenScene scene) {
    focus.Mark(scene);
    for (auto& window : scene.Windows)
        for (auto& item : window.Items)
            if (item.Focused) return item.Text;
    return "";
}

}  // namespace

TEST(ButtonFocusTest, MovesLeftToRightOverTheTopmostWindowsButtons) {
    ScreenScene scene;
    scene.Windows.push_back({{MakeButton("Below", 0)}, true});
    scene.Windows.push_back({{MakeButton("Cancel", 0.6f), MakeButton("OK", 0.3f), MakeButton("Help", 0.9f)}, true});
    ButtonFocus focus;
    EXPECT_EQ(Focused(focus, scene), "OK");  // a new set starts on OK
    focus.Apply(app::KeyDecoder::Key::FocusNext, scene);
    EXPECT_EQ(Focused(focus, scene), "Cancel");
    focus.Apply(app::KeyDecoder::Key::FocusNext, scene);
    EXPECT_EQ(Focused(focus, scene), "Help");
    focus.Apply(app::KeyDecoder::Key::FocusNext, scene);
    EXPECT_EQ(Focused(focus, scene), "OK");  // round to the left end
    focus.Apply(app::KeyDecoder::Key::FocusPrevious, scene);
    EXPECT_EQ(Focused(focus, scene), "Help");

    // When the top window has nothing to press, the buttons of the one below take the focus.
    for (auto& item : scene.Windows[1].Items) item.Pressable = false;
    EXPECT_EQ(Focused(focus, scene), "Below");
    EXPECT_EQ(Focused(focus, ScreenScene{}), "");
}
