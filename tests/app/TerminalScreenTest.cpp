// The terminal frontend's screen and keys against the real windows (no terminal needed: the
// frontend composes rows and takes key bytes directly).

#include "app/ScreenComposer.h"
#include "app/TerminalFrontend.h"
#include "app/TerminalText.h"
#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "Launcher/Scripts/UILoadTip.h"
#include "platform/engine/AppEnvironment.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"
#include "tests/support/EngineFixture.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

using app::TerminalFrontend;

// Shows real launcher windows through LauncherMgr and checks what a TerminalFrontend makes of
// them: the rows it composes and the button callbacks its key bytes set off. Each test puts up a
// window, composes a frame at a chosen size or feeds keys, then looks at the rows, the callback
// counters or the recorded presses. Focus and log lines live in the one frontend a test has, so
// steps within a test build on each other. The last test stands apart: it runs a frontend on a
// pseudo-terminal and checks the log copied to stderr on Close.
class TerminalScreenTest : public testing_support::EngineFixture {
protected:
    // The language is fixed because the tests look for Chinese captions such as 确定 and 取消. If the
    // switch fails, ASSERT leaves SetUp and gtest skips the test body.
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(framework::ModuleRegistry::Get<framework::Localizer>()
                        ->SetCurrentLanguage(framework::LanguageId::ChineseSimplified)
                        .IsOk());
        LoadUiRootScene();
        LauncherMgr::Initialize();
    }
    // Composes a new frame on every call and drops the styling, so rows compare as plain text.
    // Tests of colour, bold or reverse call Compose themselves.
    std::vector<std::string> Screen(int width = 80, int height = 24) {
        std::vector<std::string> plain;
        for (auto& row : _frontend.Compose(width, height)) plain.push_back(app::ScreenComposer::StripEscapes(row));
        return plain;
    }
    // The newline after each row keeps a search from matching text that runs over from one row to
    // the next.
    static std::string Joined(const std::vector<std::string>& rows) {
        std::string all;
        for (auto& r : rows) all += r + "\n";
        return all;
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    // Null both when no such window is active and when the active one is of another type, since
    // dynamic_cast passes null through.
    static UILoadTip* Box() { return dynamic_cast<UILoadTip*>(LauncherMgr::GetActiveUI(UIDefine::UILoadTip)); }

    // No descriptors are needed: the tests pass the size to Compose and the bytes to HandleKeys.
    TerminalFrontend _frontend{-1, -1, false};
};

TEST_F(TerminalScreenTest, EveryRowIsExactlyTheTerminalWidth) {
    LauncherMgr::Show(UIDefine::UILoadUpdate,
                      std::string("正在检查游戏版本，请稍候……这一行很长，需要在终端里换行显示才能完整地看到"));
    LauncherMgr::RefreshServerTag("服务器：测试");
    LauncherMgr::UpdateUIProgress(0.5f);
    LauncherMgr::ShowMessageBox(std::string("<color=#BA3026>网络错误</color>，请重试"), MessageShowType::TwoButton);
    // 41 is odd, so two-cell characters alone cannot fill a row, and 20x6 is the smallest size
    // that still gets a layout. Width is counted in cells, as a Chinese character takes three
    // bytes but two cells.
    for (auto [w, h] : {std::pair{80, 24}, {41, 12}, {120, 40}, {20, 6}}) {
        auto rows = Screen(w, h);
        ASSERT_EQ(rows.size(), static_cast<size_t>(h));
        for (auto& r : rows) EXPECT_EQ(app::TerminalText::DisplayWidth(r), w) << w << "x" << h << ": " << r;
    }
}

TEST_F(TerminalScreenTest, ProgressWindowShowsItsTextsAndBar) {
    engine::AppEnvironment::SetApplicationVersion("1.2.3");
    LauncherMgr::Show(UIDefine::UILoadUpdate, std::string("正在下载"));
    // No app version is passed here, yet 1.2.3 is expected on screen: it comes from
    // AppEnvironment.
    LauncherMgr::RefreshVersion(std::nullopt, std::string("77"));
    LauncherMgr::RefreshServerTag("tag-9");
    RunFrame();  // the first frame empties the bar
    // Has to follow the frame above, which would otherwise reset the progress to empty.
    LauncherMgr::UpdateUIProgress(0.5f);
    auto text = Joined(Screen());
    EXPECT_NE(text.find("正在下载"), std::string::npos) << text;
    EXPECT_NE(text.find("游戏版本号：1.2.3"), std::string::npos) << text;
    EXPECT_NE(text.find("资源版本号：77"), std::string::npos) << text;
    EXPECT_NE(text.find("tag-9"), std::string::npos) << text;
    EXPECT_NE(text.find(engine::AppEnvironment::DeviceUniqueIdentifier()), std::string::npos) << text;
    // Half of the bar filled.
    for (auto& row : Screen()) {
        auto full = row.find("█");
        if (full == std::string::npos) continue;
        size_t filled = 0, empty = 0;
        // Both block characters are three bytes long in UTF-8, hence the step of 3.
        for (size_t p = 0; (p = row.find("█", p)) != std::string::npos; p += 3) ++filled;
        for (size_t p = 0; (p = row.find("░", p)) != std::string::npos; p += 3) ++empty;
        // Only whole cells are filled, so an odd width cannot be split evenly: 38 of 77 cells is
        // 0.494.
        EXPECT_NEAR(static_cast<double>(filled) / (filled + empty), 0.5, 0.03);
    }
}

TEST_F(TerminalScreenTest, MarkupIsDrawnInColourAndNotAsText) {
    LauncherMgr::ShowMessageBox(std::string("<color=#BA3026>红字</color>"), MessageShowType::OneButton);
    std::string raw;
    for (auto& row : _frontend.Compose(80, 24)) raw += row;
    // The tag must be gone, but its colour kept: #BA3026 is 186;48;38 in decimal, the 24-bit form
    // accepted below beside the 256-colour one.
    EXPECT_EQ(raw.find("<color"), std::string::npos);
    // 256-colour or 24-bit foreground around the text.
    bool coloured = raw.find("38;5;") != std::string::npos || raw.find("38;2;186;48;38") != std::string::npos;
    EXPECT_TRUE(coloured);
    // Found in one piece because both characters share a style, so no escape comes between them.
    EXPECT_NE(raw.find("红字"), std::string::npos);
}

TEST_F(TerminalScreenTest, KeysPressTheVisibleButtons) {
    int ok = 0, cancel = 0;
    LauncherMgr::ShowMessageBox(
        std::string("确认？"), MessageShowType::TwoButton, LoadStyle::StyleEnum::Style_Default, [&] { ++ok; },
        [&] { ++cancel; });
    auto text = Joined(Screen());
    EXPECT_NE(text.find("[ 确定 ]"), std::string::npos) << text;
    EXPECT_NE(text.find("[ 取消 ]"), std::string::npos) << text;
    EXPECT_NE(text.find("┌"), std::string::npos) << text;

    // Focus starts on OK; Tab moves it to Cancel and Enter presses that.
    _frontend.HandleKeys("\t\r");
    EXPECT_EQ(cancel, 1);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(Box(), nullptr);

    // A one-button box: "c" and Esc find no Cancel; "o" presses OK.
    LauncherMgr::ShowMessageBox(std::string("好"), MessageShowType::OneButton, LoadStyle::StyleEnum::Style_Default,
                                [&] { ++ok; });
    EXPECT_EQ(Joined(Screen()).find("[ 取消 ]"), std::string::npos);
    // Esc is the last byte on purpose: followed by a letter it would be read as Alt with that
    // letter and dropped.
    _frontend.HandleKeys("c\x1b");
    EXPECT_NE(Box(), nullptr);
    _frontend.HandleKeys("o");
    // The counter runs on through the whole test, so each later press of OK adds one to it.
    EXPECT_EQ(ok, 1);

    // Arrow keys move the focus and are not read as Esc.
    LauncherMgr::ShowMessageBox(std::string("再来"), MessageShowType::TwoButton, LoadStyle::StyleEnum::Style_Default,
                                [&] { ++ok; });
    _frontend.HandleKeys("\x1b[D\x1b[C");  // left, right: back on OK
    EXPECT_NE(Box(), nullptr);
    _frontend.HandleKeys(" ");
    EXPECT_EQ(ok, 2);

    // Cancel without a callback: the notice shows in the box, which stays.
    LauncherMgr::ShowMessageBox(std::string("只有确定"), MessageShowType::TwoButton,
                                LoadStyle::StyleEnum::Style_Default, [&] { ++ok; });
    _frontend.HandleKeys("\x1b");
    ASSERT_NE(Box(), nullptr);
    EXPECT_NE(Joined(Screen()).find("该按钮不应该存在"), std::string::npos);
    auto presses = RecordsOf("press");
    // Stops the test here if nothing was recorded, since back() on an empty container is
    // undefined.
    ASSERT_FALSE(presses.empty());
    EXPECT_EQ(presses.back()["button"], "Cancel");
}

TEST_F(TerminalScreenTest, ABoxLaidOutAgainWithTheSameButtonsStartsOnOk) {
    int ok = 0, cancel = 0;
    auto show = [&] {
        LauncherMgr::ShowMessageBox(
            std::string("确认？"), MessageShowType::TwoButton, LoadStyle::StyleEnum::Style_Default, [&] { ++ok; },
            [&] { ++cancel; });
    };
    show();
    Screen();
    _frontend.HandleKeys("\t");  // focus on Cancel
    show();                      // the same box again, before any press
    Screen();
    // Both boxes have the same button names, so names alone cannot tell them apart. Had the focus
    // outlived the first box, Enter would press Cancel here.
    _frontend.HandleKeys("\r");
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(cancel, 0);
}

TEST_F(TerminalScreenTest, NoButtonsNoKeys) {
    LauncherMgr::ShowMessageBox(std::string("请等待"), MessageShowType::None);
    // Includes Enter, spaces and both letter keys, each of which would press something if the box
    // had a button.
    _frontend.HandleKeys("\r o c\x1b\t");
    EXPECT_TRUE(RecordsOf("press").empty());
    EXPECT_NE(Joined(Screen()).find("请等待"), std::string::npos);
}

// Key bytes as a terminal sends them, on a box with Cancel and OK (focus on OK): which button
// they press.
struct KeyCase {
    // When adding cases, mind that a hex escape swallows every hex digit after it: Esc followed by
    // c needs two adjacent literals.
    const char* Bytes;
    const char* Pressed;  // "OK", "Cancel" or "" for none
};

// Each KeyCase runs as a test of its own with a new box and frontend, so no focus carries over
// from one case to the next.
class TerminalKeysTest : public TerminalScreenTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(TerminalKeysTest, PressesTheButtonTheKeysName) {
    int ok = 0, cancel = 0;
    LauncherMgr::ShowMessageBox(
        std::string("确认？"), MessageShowType::TwoButton, LoadStyle::StyleEnum::Style_Default, [&] { ++ok; },
        [&] { ++cancel; });
    // No frame is composed beforehand, so the focus has to start on OK without one.
    _frontend.HandleKeys(GetParam().Bytes);
    // A std::string, so that == below compares the text and not two pointers.
    const std::string pressed = GetParam().Pressed;
    EXPECT_EQ(ok, pressed == "OK" ? 1 : 0);
    // The count is exact: two Esc bytes decode to two cancels, but the first closes the box and
    // the second must press nothing.
    EXPECT_EQ(cancel, pressed == "Cancel" ? 1 : 0);
}

// Focus goes round, so with two buttons a step either way from OK lands on Cancel, and two steps,
// as in the Tab Tab Enter case, come back to OK.
INSTANTIATE_TEST_SUITE_P(Keys, TerminalKeysTest,
                         testing::Values(KeyCase{"\r", "OK"}, KeyCase{"\n", "OK"}, KeyCase{" ", "OK"},
                                         KeyCase{"o", "OK"}, KeyCase{"O", "OK"}, KeyCase{"c", "Cancel"},
                                         KeyCase{"C", "Cancel"}, KeyCase{"\x1b", "Cancel"},
                                         KeyCase{"\x1b\x1b", "Cancel"}, KeyCase{"\t\r", "Cancel"},
                                         KeyCase{"\t\t\r", "OK"}, KeyCase{"\x1b[C\r", "Cancel"},
                                         KeyCase{"\x1b[D\r", "Cancel"}, KeyCase{"\x1b[Z\r", "Cancel"},
                                         KeyCase{"\x1bOD\r", "Cancel"}, KeyCase{"\x1b[1;5D\r", "Cancel"},
                                         KeyCase{"\x1b[A\r", "OK"},  // up: no focus change, not Esc
                                         KeyCase{"\x1bo", ""},       // Alt+o
                                         KeyCase{"\x1b[", ""},       // a sequence cut off
                                         KeyCase{"x\x03q", ""}));

TEST_F(TerminalScreenTest, FocusedButtonIsReversedAndButtonsAreBold) {
    LauncherMgr::ShowMessageBox(
        std::string("确认？"), MessageShowType::TwoButton, LoadStyle::StyleEnum::Style_Default, [] {}, [] {});
    auto styled = [&] {
        std::string raw;
        for (auto& row : _frontend.Compose(80, 24)) raw += row;
        return raw;
    };
    std::string raw = styled();
    // 0 resets, 1 is bold and 7 is reverse; the brackets belong to the same styled run as the
    // caption.
    EXPECT_TRUE(Has(raw, "\x1b[0;1;7m[ 确定 ]")) << raw;
    EXPECT_TRUE(Has(raw, "\x1b[0;1m[ 取消 ]")) << raw;
    _frontend.HandleKeys("\t");
    raw = styled();
    EXPECT_TRUE(Has(raw, "\x1b[0;1;7m[ 取消 ]")) << raw;
    EXPECT_TRUE(Has(raw, "\x1b[0;1m[ 确定 ]")) << raw;
}

TEST_F(TerminalScreenTest, FooterShowsTheKeysThatWorkAndTheLogLines) {
    const std::string help = "Enter/Space: press   Tab/←/→: focus   o: OK   c/Esc: Cancel   Ctrl-C: quit";
    auto rows = Screen(100, 24);
    EXPECT_EQ(rows[23], "Ctrl-C: quit" + std::string(100 - 12, ' '));
    LauncherMgr::ShowMessageBox(std::string("好"), MessageShowType::OneButton);
    rows = Screen(100, 24);
    // Padded by display width, because each arrow is three bytes but one cell; size() would give
    // four spaces too few.
    EXPECT_EQ(rows[23], help + std::string(100 - app::TerminalText::DisplayWidth(help), ' '));

    // Log lines sit above the key line on a terminal of ten rows or more.
    _frontend.OpenUrl("https://one.invalid/");
    _frontend.OpenUrl("https://two.invalid/");
    _frontend.OpenUrl("https://three.invalid/");
    rows = Screen(100, 10);
    // Row 9 holds the keys, leaving rows 7 and 8 for the two newest lines, the newest lowest.
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(rows[7].rfind("Open this address in a browser: https://two.invalid/", 0), 0u) << Joined(rows);
    EXPECT_EQ(rows[8].rfind("Open this address in a browser: https://three.invalid/", 0), 0u) << Joined(rows);
    EXPECT_FALSE(Has(Joined(rows), "one.invalid")) << Joined(rows);
    // One row fewer than ten, and the log lines give way to the windows.
    EXPECT_FALSE(Has(Joined(Screen(100, 9)), "three.invalid")) << Joined(Screen(100, 9));
    std::string raw;
    for (auto& row : _frontend.Compose(100, 10)) raw += row;
    EXPECT_TRUE(Has(raw, "\x1b[0;2mOpen this address")) << "log lines are dimmed";
}

TEST_F(TerminalScreenTest, TooSmallATerminalSaysSo) {
    LauncherMgr::ShowMessageBox(std::string("好"), MessageShowType::OneButton);
    // Each size is one short of the 20x6 minimum in a single direction.
    for (auto [w, h] : {std::pair{19, 24}, {80, 5}}) {
        auto rows = Screen(w, h);
        ASSERT_EQ(rows.size(), static_cast<size_t>(h));
        // The message is 18 cells long, so width 19 adds one space and width 80 adds 62.
        EXPECT_EQ(rows[0], std::string("Terminal too small").substr(0, w) + std::string(w > 18 ? w - 18 : 0, ' ')) << w;
        for (size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(rows[r], std::string(w, ' ')) << w << "x" << h;
    }
    EXPECT_FALSE(Has(Joined(Screen(20, 6)), "too small")) << Joined(Screen(20, 6));
}

// The log copied out when the frontend closes is neutralised whoever wrote it, without
// splitting a character that straddles the copy's reads.
TEST(TerminalLogCopyTest, EverythingWrittenToTheLogIsCopiedOutAsVisibleText) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    testing_support::TempDir dir;
    const auto captured = dir / "stderr.txt";
    const int realStderr = dup(STDERR_FILENO);
    const int capture = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(capture, 0);
    // Done before the frontend exists, because it sends stderr to its log while open and copies
    // that log to the stderr it found.
    dup2(capture, STDERR_FILENO);
    close(capture);

    // Mixes title, screen and clipboard sequences, a two-byte control character and a byte that is
    // not valid UTF-8. The literal is split before 31m, or the hex escape would take in those
    // digits. The last line has no newline and must be copied too.
    const std::string raw =
        "plain line\n\x1b]2;owned\x07\x1b[?1049h\x1b[2J\r$ \x1b]52;c;ZXZpbA==\x07 \xC2\x9B"
        "31m \xFF\n" +
        std::string(8190, 'a') + "红\n" + "no line end \x1b[5m";
    // The log of an earlier run is replaced, not shown again.
    std::filesystem::create_directories(dir / "logs");
    testing_support::WriteFile(dir / "logs" / "terminal.log", "an earlier run\n");
    {
        TerminalFrontend frontend(slave, slave, true, dir / "logs" / "terminal.log");
        // A writer that is no log sink (a module, a library) puts raw bytes on stderr.
        for (size_t done = 0; done < raw.size();) {
            // write may take fewer bytes than asked, so the loop goes on from where it stopped.
            ssize_t n = write(STDERR_FILENO, raw.data() + done, raw.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        frontend.Close();
    }
    // Put back before the checks, so that later output and tests have the real stderr again.
    dup2(realStderr, STDERR_FILENO);
    close(realStderr);
    close(slave);
    close(master);

    const std::string copied = testing_support::ReadFile(captured);
    // Neutralising the whole text in one go is the yardstick: a character cut between two reads, a
    // lost last line or text left from the earlier run would all make the copy differ.
    EXPECT_EQ(copied, app::TerminalText::Neutralise(raw));
    EXPECT_EQ(copied.find('\x1b'), std::string::npos);
    EXPECT_NE(copied.find(std::string(8190, 'a') + "红\n"), std::string::npos);
}
