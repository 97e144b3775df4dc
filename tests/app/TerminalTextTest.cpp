// Text handling of the terminal frontend: display widths, colour mark-up, control characters
// and wrapping.

#include "app/TerminalText.h"

#include <gtest/gtest.h>

using app::TerminalText;

namespace {
std::string Plain(const std::vector<TerminalText::Glyph>& line) {
    std::string s;
    for (auto& g : line) s += g.Text;
    return s;
}
}  // namespace

TEST(TerminalTextTest, DisplayWidths) {
    struct Case {
        std::string Text;
        int Width;
    };
    const Case cases[] = {
        {"OK", 2},
        {"确定", 4},              // CJK ideographs
        {"キャンセル", 10},       // katakana
        {"확인", 4},              // hangul
        {"ＯＫ", 4},              // fullwidth forms
        {"，。", 4},              // CJK punctuation
        {"e\xCC\x81", 1},         // e + combining acute
        {"\xE2\x80\x8B", 0},      // zero-width space
        {"\xFF", 1},              // an invalid byte counts as one replacement character
        {"\xF0\x9F\x98\x80", 2},  // emoji
    };
    for (auto& c : cases) EXPECT_EQ(TerminalText::DisplayWidth(c.Text), c.Width) << c.Text;
}

TEST(TerminalTextTest, ColourMarkupBecomesGlyphColours) {
    auto glyphs = TerminalText::Parse("a<color=#BA3026>红<color=#00ff0080>g</color>r</color>b");
    ASSERT_EQ(glyphs.size(), 5u);
    EXPECT_EQ(Plain(glyphs), "a红grb");
    EXPECT_EQ(glyphs[0].Color, TerminalText::NO_COLOR);
    EXPECT_EQ(glyphs[1].Color, 0xBA3026);
    EXPECT_EQ(glyphs[1].Width, 2);
    EXPECT_EQ(glyphs[2].Color, 0x00FF00);  // nested, alpha ignored
    EXPECT_EQ(glyphs[3].Color, 0xBA3026);
    EXPECT_EQ(glyphs[4].Color, TerminalText::NO_COLOR);

    // Tags that do not pair up, or are not colour tags, are text.
    EXPECT_EQ(Plain(TerminalText::Parse("<color=#BA3026>open")), "<color=#BA3026>open");
    EXPECT_EQ(Plain(TerminalText::Parse("close</color>")), "close</color>");
    EXPECT_EQ(Plain(TerminalText::Parse("<color=red>x</color>")), "<color=red>x</color>");
    EXPECT_EQ(Plain(TerminalText::Parse("<b>x</b>")), "<b>x</b>");
}

TEST(TerminalTextTest, ControlCharactersNeverReachTheTerminal) {
    // A server-supplied text trying to clear the screen, set the title and ring the bell.
    auto glyphs = TerminalText::Parse(
        "a\x1b[2J\x1b]0;title\x07"
        "b\tc\r\x7f\xC2\x9B"
        "d\ne");
    std::string plain = Plain(glyphs);
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    EXPECT_EQ(plain.find('\x07'), std::string::npos);
    EXPECT_EQ(plain.find('\r'), std::string::npos);
    EXPECT_EQ(plain.find("\xC2\x9B"), std::string::npos);  // C1 CSI
    EXPECT_EQ(plain, "a[2J]0;titleb cd\ne");
}

TEST(TerminalTextTest, NeutralisedTextShowsEveryControlAndObeysNone) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"title \x1b]2;owned\x07 screen \x1b[?1049h\x1b[2J", "title \\x1b]2;owned\\x07 screen \\x1b[?1049h\\x1b[2J"},
        {"clip \x1b]52;c;ZXZpbA==\x1b\\", "clip \\x1b]52;c;ZXZpbA==\\x1b\\"},
        {std::string("a\rb\0"
                     "c\x7f\x08",
                     7),
         "a\\x0db\\x00c\\x7f\\x08"},
        {"line\n\tnext", "line\n\tnext"},
        {"C1 \xC2\x9B"
         "31m \xC2\x85",
         "C1 \\u009b31m \\u0085"},
        {"bad \xFF\xC0\xAF\xED\xA0\x80 cut \xE4\xBD", "bad \\xff\\xc0\\xaf\\xed\\xa0\\x80 cut \\xe4\\xbd"},
        {"版本检查失败 \xC2\xA0 \xEF\xBF\xBD \U0001F600", "版本检查失败 \xC2\xA0 \xEF\xBF\xBD \U0001F600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string once = TerminalText::Neutralise(c.in);
        EXPECT_EQ(once, c.out);
        EXPECT_EQ(TerminalText::Neutralise(once), once);
    }
}

TEST(TerminalTextTest, WrapsByDisplayWidth) {
    struct Case {
        std::string Text;
        int Width;
        std::vector<std::string> Lines;
    };
    const Case cases[] = {
        {"hello world again", 11, {"hello world", "again"}},
        {"hello world", 5, {"hello", "world"}},
        {"abcdefgh", 3, {"abc", "def", "gh"}},  // a word longer than the line
        {"检测到有新的游戏内容", 8, {"检测到有", "新的游戏", "内容"}},
        {"ab检测", 3, {"ab", "检", "测"}},  // a wide character never straddles the edge
        {"one\ntwo", 10, {"one", "two"}},
        {"one\n  two  three", 7, {"one", "two", "three"}},   // no spaces at a wrapped line's edges
        {"版本号:1.0.0 ok", 9, {"版本", "号:1.0.0", "ok"}},  // a number stays whole
        {"失敗しました。「OK」で再試行", 12, {"失敗しまし", "た。「OK」で", "再試行"}},
        {"a-b c", 2, {"a-", "b", "c"}},
    };
    for (auto& c : cases) {
        auto lines = TerminalText::Wrap(TerminalText::Parse(c.Text), c.Width);
        std::vector<std::string> got;
        for (auto& l : lines) {
            got.push_back(Plain(l));
            EXPECT_LE(TerminalText::Width(l), c.Width) << c.Text;
        }
        EXPECT_EQ(got, c.Lines) << c.Text;
    }
}
