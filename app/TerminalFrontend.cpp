#include "app/TerminalFrontend.h"

#include "app/KeyDecoder.h"
#include "app/ScreenComposer.h"
#include "app/ScreenScene.h"
#include "app/TerminalText.h"
#include "Launcher/Scripts/LauncherMgr.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace app {
namespace {

bool TrueColorTerminal() {
    const char* ct = std::getenv("COLORTERM");
    return ct && (std::strstr(ct, "truecolor") || std::strstr(ct, "24bit"));
}

}  // namespace

TerminalFrontend::TerminalFrontend(int inFd, int outFd, bool takeTerminal, std::filesystem::path logFile)
    : _in(inFd),
      _trueColor(TrueColorTerminal()),
      _session(inFd, outFd, takeTerminal),
      _log(takeTerminal ? logFile : std::filesystem::path{}),
      _boxShown(LauncherMgr::OnBoxShown([this] { _focus.Reset(); })) {}

TerminalFrontend::~TerminalFrontend() { Close(); }

void TerminalFrontend::Close() {
    if (_closed) return;
    _closed = true;
    _session.Restore();  // first, so that the log is copied onto the normal screen
    _log.Close();
}

void TerminalFrontend::PollInput() {
    if (_closed || _in < 0) return;
    char buffer[256];
    std::string bytes;
    for (;;) {
        ssize_t n = read(_in, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, n);
            if (bytes.size() < 4096) continue;
        }
        break;
    }
    if (!bytes.empty()) HandleKeys(bytes);
}

void TerminalFrontend::HandleKeys(const std::string& bytes) {
    // A new look at the scene for every key: a press may close the box or show another.
    for (auto key : KeyDecoder::Decode(bytes)) _focus.Apply(key, ScreenScene::Collect());
}

std::vector<std::string> TerminalFrontend::Compose(int width, int height) {
    auto scene = ScreenScene::Collect();
    _focus.Mark(scene);
    scene.LogLines.assign(_log.Tail().begin(), _log.Tail().end());
    std::vector<std::string> rows;
    for (const auto& row : ScreenComposer::Compose(scene, width, height))
        rows.push_back(ScreenComposer::RowText(row, _trueColor));
    return rows;
}

void TerminalFrontend::Render() {
    if (_closed) return;
    _log.Poll();
    _opener.Reap();
    if (!_session.Taken()) return;
    auto [width, height] = _session.Size();
    std::string out;
    if (_session.TakeResumed()) _lastWidth = 0;  // the screen was left while stopped: draw it all again
    if (width != _lastWidth || height != _lastHeight) {
        _lastRows.clear();
        _lastWidth = width;
        _lastHeight = height;
        out += "\x1b[0m\x1b[2J";
    }
    auto rows = Compose(width, height);
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r < _lastRows.size() && _lastRows[r] == rows[r]) continue;
        out += "\x1b[" + std::to_string(r + 1) + ";1H" + rows[r];
    }
    _lastRows = std::move(rows);
    if (!out.empty()) _session.Write(out);
}

void TerminalFrontend::OpenUrl(const std::string& url) {
    // Shown in the log lines (and the log) so the person can open it by hand.
    std::fprintf(stderr, "Open this address in a browser: %s\n", TerminalText::Neutralise(url).c_str());
    if (!_log.Active()) _log.AddLine("Open this address in a browser: " + url);
    _opener.Open(url);
}

}  // namespace app
