#pragma once
// The frontend for people: draws the active launcher windows under UIRoot/UICanvas in the
// terminal with ANSI escapes and UTF-8, and turns keys into presses of the message box's
// buttons. It wires the pieces that do the work: the terminal session (modes, signals and their
// restore), the stderr capture (the log and its last lines), the screen composer (see
// ScreenComposer.h for the layout), the key decoder and button focus (see KeyDecoder.h for the
// keys; Ctrl-C ends the app, which handles the signal and calls Close) and the URL opener.
//
// Once per frame Render draws the screen; only rows that changed are written, and everything
// after a resize or a continue from Ctrl-Z. While the frontend runs, stderr is written to the log
// file in the persistent folder and copied to the real stderr on Close.

#include "app/ButtonFocus.h"
#include "app/StderrCapture.h"
#include "app/TerminalSession.h"
#include "app/UrlOpener.h"
#include "Launcher/Scripts/BoxShownSubscription.h"
#include "platform/engine/Frontend.h"

#include <filesystem>
#include <string>
#include <vector>

namespace app {

class TerminalFrontend : public engine::Frontend {
public:
    // Takes over the terminal on `inFd`/`outFd` (raw mode, alternate screen) and sends stderr to
    // `logFile`. With takeTerminal false nothing is changed (tests compose screens only).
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

private:
    int _in;
    bool _closed = false;
    bool _trueColor = false;
    TerminalSession _session;
    StderrCapture _log;
    ButtonFocus _focus;
    UrlOpener _opener;
    // Each box shown starts with the focus on OK, even one laid out again with the same buttons.
    BoxShownSubscription _boxShown;

    std::vector<std::string> _lastRows;
    int _lastWidth = 0, _lastHeight = 0;
};

}  // namespace app
