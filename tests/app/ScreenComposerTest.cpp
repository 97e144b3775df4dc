// The screen composer on scenes made by hand: where items land, what a dialog, a bar and the
// footer look like, how rows become styled text, and how Japanese text wraps.

#include "app/ScreenComposer.h"

#include <gtest/gtest.h>

#include <cmath>

using app::ScreenComposer;
using app::ScreenScene;
using Kind = ScreenScene::Item::Kind;

namespace {

ScreenScene::Item Label(const std::string& text, ScreenScene::Box area = {}) {
    ScreenScene::Item item;
    item.Type = Kind::Label;
    item.Text = text;
    item.Area = area;
    return item;
}

ScreenScene::Item Bar(float fraction, ScreenScene::Box area = {}) {
    ScreenScene::Item item;
    item.Type = Kind::Bar;
    item.Fraction = fraction;
    item.Area = area;
    return item;
}

ScreenScene OneWindow(std::vector<ScreenScene::Item> items, bool hasButtons = false) {
    ScreenScene scene;
    scene.Windows.push_back({std::move(items), hasButtons});
    return scene;
}

std::string Plain(const ScreenComposer::Row& row) {
    std::string s;
    for (auto& cell : row) s += cell.Text;
    return s;
}

}  // namespace

// Closing punctuation ("。", "」", "、") never starts a line and opening punctuation ("「") never
// ends one, at any width.
TEST(ScreenComposerTest, JapaneseWrapsWhereLinesMayBreak) {
    const std::string text = "リソースの初期化に失敗しました。「OK」で再試行、「キャンセル」でゲームを終了します。";
    for (int width = 20; width <= 90; ++width) {
        auto grid = ScreenComposer::Compose(OneWindow({Label(text)}), width, 24);
        std::string joined;
        for (int r = 0; r < 21; ++r) {
            std::string line = Plain(grid[r]);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            if (line.empty()) continue;
            SCOPED_TRACE("width " + std::to_string(width) + ", row " + std::to_string(r) + ": " + line);
            for (const char* closing : {"。", "」", "、"}) EXPECT_NE(line.rfind(closing, 0), 0u);
            EXPECT_FALSE(line.size() >= 3 && line.substr(line.size() - 3) == "「");
            joined += line;
        }
        EXPECT_EQ(joined, text) << width;
    }
}

TEST(ScreenComposerTest, BarsFillByTheirFractionWithinBounds) {
    struct Case {
        float Fraction;
        int Filled;
    };
    const Case cases[] = {{0, 0}, {0.5f, 20}, {0.49f, 20}, {1, 40}, {2, 40}, {-1, 0}, {NAN, 0}};
    for (const auto& c : cases) {
        auto grid = ScreenComposer::Compose(OneWindow({Bar(c.Fraction, {0, 0.5f, 1, 1})}), 40, 24);
        std::string row = Plain(grid[0]);
        int filled = 0, empty = 0;
        for (size_t p = 0; (p = row.find("█", p)) != std::string::npos; p += 3) ++filled;
        for (size_t p = 0; (p = row.find("░", p)) != std::string::npos; p += 3) ++empty;
        EXPECT_EQ(filled, c.Filled) << c.Fraction;
        EXPECT_EQ(filled + empty, 40) << c.Fraction;
    }
}

// Items are placed by their area's top edge and left edge; a label that needs more rows pushes a
// later item down, and rows past the window's bottom are cut.
TEST(ScreenComposerTest, PlacesItemsByAreaAndPushesOverlapsDown) {
    auto scene = OneWindow({Label("second", {0.5f, 0, 1, 0.75f}), Label("one two three", {0.5f, 0, 1, 1}),
                            Label("left", {0, 0, 0.5f, 0.75f})});
    auto grid = ScreenComposer::Compose(scene, 20, 7);  // 6 rows for windows, the key line below
    EXPECT_EQ(Plain(grid[0]), "          one two   ");
    EXPECT_EQ(Plain(grid[1]), "left      three     ");
    EXPECT_EQ(Plain(grid[2]), "          second    ");

    // An area too narrow for a wide character draws none of it.
    auto narrow =
        ScreenComposer::Compose(OneWindow({Label("检", {0, 0, 0.07f, 1}), Label("x", {0.5f, 0, 1, 1})}), 20, 7);
    EXPECT_EQ(Plain(narrow[0]), "          x         ");
    // A text longer than the rows left is cut at the window's bottom.
    auto tall = ScreenComposer::Compose(OneWindow({Label("a\nb\nc\nd\ne\nf\ng\nh")}), 20, 7);
    EXPECT_EQ(Plain(tall[5]).substr(0, 1), "f");
    EXPECT_EQ(Plain(tall[6]).rfind("Ctrl-C: quit", 0), 0u);
}

// A window with buttons is a dialog: a frame one row above and below its content, two cells left
// and one right of it, drawn over the window below; a wide character the frame cuts in half is
// blanked whole. Buttons are centred in their area and bold; the focused one is reversed.
TEST(ScreenComposerTest, DialogsAreFramedOverTheWindowsBelow) {
    const std::string wide = "检检检检检检检检检检检检检检检检检检检检";
    ScreenScene scene = OneWindow({Label(wide + "\n" + wide + "\n" + wide)});
    ScreenScene::Item ok;
    ok.Type = Kind::Button;
    ok.Text = "OK";
    ok.Pressable = true;
    ok.Focused = true;
    ok.Area = {11.5f / 40, 0.5f, 31.5f / 40, 0.75f};  // cols 11..30, row 5
    ScreenScene::Item cancel = ok;
    cancel.Text = "Cancel";
    cancel.Focused = false;
    cancel.Area = {0, 0, 11.5f / 40, 0.75f};  // cols 0..10, row 5
    scene.Windows.push_back({{Label("hi", {11.5f / 40, 0, 1, 0.9f}), ok, cancel}, true});
    auto grid = ScreenComposer::Compose(scene, 40, 24);  // 21 rows for windows

    // Content spans rows 2..5 and cols 0..39: the frame is clipped to the screen on the left,
    // where the content is drawn over it.
    EXPECT_EQ(Plain(grid[0]), wide);
    EXPECT_EQ(Plain(grid[1]), "┌──────────────────────────────────────┐");
    EXPECT_EQ(Plain(grid[2]), "│          hi                          │");
    EXPECT_EQ(Plain(grid[5]), "[ Cancel ]        [ OK ]               │");
    EXPECT_EQ(Plain(grid[6]), "└──────────────────────────────────────┘");
    EXPECT_TRUE(grid[5][18].Reverse && grid[5][18].Bold);
    EXPECT_TRUE(!grid[5][0].Reverse && grid[5][0].Bold);
    EXPECT_FALSE(grid[2][11].Reverse || grid[2][11].Bold);

    // Without the Cancel button the frame starts at col 9, on the right half of a wide
    // character: that character is blanked, not left as half a glyph.
    scene.Windows[1].Items.pop_back();
    grid = ScreenComposer::Compose(scene, 40, 24);
    EXPECT_EQ(Plain(grid[1]), "检检检检 ┌─────────────────────────────┐");
    EXPECT_EQ(grid[1][8].Width, 1);
    EXPECT_EQ(Plain(grid[2]), "检检检检 │ hi                          │");
    EXPECT_EQ(Plain(grid[5]), "         │        [ OK ]               │");

    // Short of the right edge, the frame sits one cell right of the content.
    scene.Windows[1].Items[0].Area.X1 = 0.9f;  // "hi" over cols 11..35
    grid = ScreenComposer::Compose(scene, 40, 24);
    EXPECT_EQ(Plain(grid[2]), "检检检检 │ hi                        │检");
}

TEST(ScreenComposerTest, FooterShowsKeysForPressableButtonsOnly) {
    ScreenScene::Item button;
    button.Type = Kind::Button;
    button.Text = "OK";
    auto scene = OneWindow({button}, true);
    EXPECT_EQ(Plain(ScreenComposer::Compose(scene, 30, 6)[5]), "Ctrl-C: quit" + std::string(18, ' '));
    scene.Windows[0].Items[0].Pressable = true;
    EXPECT_EQ(Plain(ScreenComposer::Compose(scene, 30, 6)[5]), "Enter/Space: press   Tab/←/→: ");
    scene.LogLines = {"old", "older", "newest"};
    auto grid = ScreenComposer::Compose(scene, 30, 10);
    EXPECT_EQ(Plain(grid[7]).substr(0, 5), "older");
    EXPECT_EQ(Plain(grid[8]).substr(0, 6), "newest");
    EXPECT_TRUE(grid[8][0].Dim);
}

TEST(ScreenComposerTest, RowsBecomeStyledText) {
    ScreenComposer::Row row(5);
    row[0].Text = "a";
    row[0].Color = 0xBA3026;
    row[1].Text = "红";
    row[1].Width = 2;
    row[1].Color = 0xBA3026;
    row[2].Text = "";
    row[2].Width = 0;
    row[3].Bold = row[3].Dim = row[3].Reverse = true;
    row[3].Text = "b";
    EXPECT_EQ(ScreenComposer::RowText(row, true), "\x1b[0m\x1b[0;38;2;186;48;38ma红\x1b[0;1;2;7mb\x1b[0m \x1b[0m");
    EXPECT_EQ(ScreenComposer::RowText(row, false), "\x1b[0m\x1b[0;38;5;130ma红\x1b[0;1;2;7mb\x1b[0m \x1b[0m");
    // The nearest of the 256 colours: a 6x6x6 cube.
    struct Shade {
        int32_t Color;
        std::string Sgr;
    };
    for (const auto& c : {Shade{0x000000, "\x1b[0;38;5;16m"}, Shade{0xFFFFFF, "\x1b[0;38;5;231m"},
                          Shade{0x5F87AF, "\x1b[0;38;5;67m"}, Shade{0x307273, "\x1b[0;38;5;60m"}}) {
        ScreenComposer::Row one(1);
        one[0].Text = "x";
        one[0].Color = c.Color;
        EXPECT_EQ(ScreenComposer::RowText(one, false), "\x1b[0m" + c.Sgr + "x\x1b[0m") << c.Color;
    }
    EXPECT_EQ(ScreenComposer::StripEscapes(ScreenComposer::RowText(row, false)), "a红b ");
}

TEST(ScreenComposerTest, TooSmallForAnyLayout) {
    auto grid = ScreenComposer::Compose(OneWindow({Label("hello")}), 19, 6);
    ASSERT_EQ(grid.size(), 6u);
    EXPECT_EQ(Plain(grid[0]), "Terminal too small ");
    EXPECT_EQ(ScreenComposer::Compose({}, 0, 0).size(), 1u);
}
