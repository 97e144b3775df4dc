#pragma once
// The frontend for people: draws the active launcher windows under UIRoot/UICanvas in the
// terminal with ANSI escapes and UTF-8, and turns keys into presses of the message box's buttons.
//
// Layout follows the templates: each widget's layout rectangle (anchors, relative to its parent)
// is mapped onto the terminal's cells, labels wrap inside their rectangle's width (CJK
// characters count two cells) and push later widgets down when they need more rows. A window
// that holds buttons is drawn as a framed panel over the windows before it. Labels' colour
// mark-up becomes terminal colours.
//
// Keys: Tab / Left / Right move the focus between the visible buttons, Enter or Space presses
// the focused one, "o" presses OK and "c" or Esc presses Cancel. Ctrl-C ends the app (the app
// handles the signal and calls Close).
//
// The terminal is put in raw mode on the alternate screen; Close, the destructor, process exit
// and fatal signals put it back. While the frontend runs, stderr (the app's log) is written to
// the log file in the persistent folder, its last lines are shown at the bottom, and the whole
// log is copied to the real stderr on Close. Only rows that changed are written.

#include "app/TerminalText.h"
#include "platform/engine/Frontend.h"

#include <sys/types.h>
#include <termios.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace ui {
class Button;
}

namespace app {

class TerminalFrontend : public engine::Frontend {
public:
    // Takes over the terminal on `inFd`/`outFd` (raw mode, alternate screen). With
    // takeTerminal false nothing is changed (tests compose screens only).
    TerminalFrontend(int inFd, int outFd, bool takeTerminal, std::filesystem::path logFile = {});
    ~TerminalFrontend() override;
    TerminalFrontend(const TerminalFrontend&) = delete;
    TerminalFrontend& operator=(const TerminalFrontend&) = delete;

    void PollInput() override;
    void Render() override;
    void OpenUrl(const std::string& url) override;
    void Close() override;

    // The screen as rows of text with ANSI styling, `height` rows of exactly `width` cells.
    std::vector<std::string> Compose(int width, int height);
    // Handles input bytes as the keyboard would have sent them (exposed for tests).
    void HandleKeys(const std::string& bytes);

    // The row without its escape sequences (tests).
    static std::string StripEscapes(const std::string& row);

private:
    struct Cell {
        std::string Text = " ";
        int Width = 1;  // 0: the right half of a wide character
        int32_t Color = TerminalText::NO_COLOR;
        bool Reverse = false, Dim = false, Bold = false;
    };
    using Grid = std::vector<std::vector<Cell>>;

    static void SetCell(std::vector<Cell>& row, int c, const Cell& cell);
    void ComposeWindows(Grid& grid, int width, int height);
    void ComposeFooter(Grid& grid, int width, int height);
    std::string RowText(const std::vector<Cell>& row) const;
    std::vector<ui::Button*> PressableButtons(int width, int height);
    void MoveFocus(int step);
    void PressFocused();
    void PressById(const std::string& id);
    void ReadLog();
    void AddLogLine(std::string line);
    void WriteOut(const std::string& bytes);
    void ReapChildren();

    int _in, _out;
    bool _took = false;
    bool _closed = false;
    struct termios _saved {};
    bool _trueColor = false;

    std::vector<std::string> _lastRows;
    int _lastWidth = 0, _lastHeight = 0;

    // Buttons of the topmost window with buttons, left to right on screen, as last composed.
    std::vector<ui::Button*> _buttons;
    std::vector<const void*> _buttonKeys;  // identity of that set, to reset the focus on a new box
    int _focus = 0;

    std::filesystem::path _logFile;
    int _logFd = -1;
    int _savedStderr = -1;
    off_t _logOffset = 0;
    std::string _logPartial;
    std::deque<std::string> _logTail;

    std::vector<pid_t> _children;
};

}  // namespace app
