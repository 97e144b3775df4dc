#include "app/TerminalFrontend.h"

#include "platform/engine/Scene.h"
#include "platform/engine/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressFillBar.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

extern char** environ;

namespace app {
namespace {

// What the exit and fatal-signal paths need to give the terminal back. Only async-signal-safe
// calls (write, tcsetattr) touch it from a signal handler.
struct termios g_savedTermios;
int g_ttyIn = -1, g_ttyOut = -1;
volatile sig_atomic_t g_terminalTaken = 0;
constexpr char LEAVE_SCREEN[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

void RestoreTerminal() {
    if (!g_terminalTaken) return;
    g_terminalTaken = 0;
    ssize_t ignored = write(g_ttyOut, LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
    (void)ignored;
    tcsetattr(g_ttyIn, TCSAFLUSH, &g_savedTermios);
}

void OnFatalSignal(int sig) {
    RestoreTerminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Ctrl-Z: give the terminal back while stopped, take it again on continue.
struct termios g_rawTermios;
volatile sig_atomic_t g_resumed = 0;
constexpr char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[2J";

void OnContinue(int);
void OnStop(int) {
    int savedErrno = errno;
    if (g_terminalTaken) {
        ssize_t ignored = write(g_ttyOut, LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
        (void)ignored;
        tcsetattr(g_ttyIn, TCSANOW, &g_savedTermios);
    }
    // Stop for real once this handler returns (the signal is blocked until then).
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    errno = savedErrno;
}

void OnContinue(int) {
    int savedErrno = errno;
    signal(SIGTSTP, OnStop);
    if (g_terminalTaken) {
        tcsetattr(g_ttyIn, TCSANOW, &g_rawTermios);
        ssize_t ignored = write(g_ttyOut, ENTER_SCREEN, sizeof ENTER_SCREEN - 1);
        (void)ignored;
        g_resumed = 1;
    }
    errno = savedErrno;
}

void InstallRestoreHooks() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(RestoreTerminal);
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
    struct sigaction stop {};
    stop.sa_handler = OnStop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &stop, nullptr);
    struct sigaction cont = stop;
    cont.sa_handler = OnContinue;
    sigaction(SIGCONT, &cont, nullptr);
}

struct Box {
    float X0 = 0, Y0 = 0, X1 = 1, Y1 = 1;  // fractions of the canvas; y grows upwards
};

Box ChildBox(const Box& parent, const engine::SceneObject& object) {
    if (!object.HasRect) return parent;
    const auto& r = object.Rect;
    float w = parent.X1 - parent.X0, h = parent.Y1 - parent.Y0;
    return {parent.X0 + r.anchorMin.x * w, parent.Y0 + r.anchorMin.y * h, parent.X0 + r.anchorMax.x * w,
            parent.Y0 + r.anchorMax.y * h};
}

struct Item {
    enum class Kind { Label, Button, Bar } Type;
    Box Area;
    std::string Text;  // label text, or the caption of a button
    std::shared_ptr<ui::Button> Button;
    float Fraction = 0;
};

struct Window {
    std::vector<Item> Items;
    bool HasButtons = false;
};

std::string FirstLabelText(const engine::SceneObject& object) {
    if (!object.ActiveSelf()) return "";
    if (auto label = object.GetComponent<ui::Label>()) return label->Text();
    for (const auto& child : object.Children()) {
        auto text = FirstLabelText(*child);
        if (!text.empty()) return text;
    }
    return "";
}

void CollectItems(const engine::SceneObject& object, const Box& parent, Window& window) {
    if (!object.ActiveSelf() || object.IsDestroyed()) return;
    Box box = ChildBox(parent, object);
    if (auto button = object.GetComponent<ui::Button>()) {
        std::string caption;
        for (const auto& child : object.Children()) {
            caption = FirstLabelText(*child);
            if (!caption.empty()) break;
        }
        if (caption.empty()) caption = button->Id();
        window.Items.push_back({Item::Kind::Button, box, caption, button, 0});
        window.HasButtons = true;
        return;  // the caption labels belong to the button
    }
    if (auto label = object.GetComponent<ui::Label>(); label && !label->Text().empty())
        window.Items.push_back({Item::Kind::Label, box, label->Text(), nullptr, 0});
    if (auto bar = object.GetComponent<ui::ProgressFillBar>())
        window.Items.push_back({Item::Kind::Bar, box, "", nullptr, bar->Fraction()});
    for (const auto& child : object.Children()) CollectItems(*child, box, window);
}

// The active windows under the UI root, in drawing order (later ones on top).
std::vector<Window> CollectWindows() {
    std::vector<Window> windows;
    auto* canvas = engine::Scene::Find("UIRoot/UICanvas");
    if (!canvas || !canvas->ActiveInHierarchy()) return windows;
    Box root;
    for (const auto& child : canvas->Children()) {
        if (!child->ActiveSelf() || child->IsDestroyed()) continue;
        Window w;
        CollectItems(*child, root, w);
        windows.push_back(std::move(w));
    }
    return windows;
}

std::string Sgr(int32_t color, bool reverse, bool dim, bool bold, bool trueColor) {
    std::string s = "\x1b[0";
    if (bold) s += ";1";
    if (dim) s += ";2";
    if (reverse) s += ";7";
    if (color != TerminalText::NO_COLOR) {
        int r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
        if (trueColor) {
            s += ";38;2;" + std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b);
        } else {
            auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
            s += ";38;5;" + std::to_string(16 + 36 * level(r) + 6 * level(g) + level(b));
        }
    }
    return s + "m";
}


}  // namespace

TerminalFrontend::TerminalFrontend(int inFd, int outFd, bool takeTerminal, std::filesystem::path logFile)
    : _in(inFd), _out(outFd), _logFile(std::move(logFile)) {
    if (const char* ct = std::getenv("COLORTERM"); ct && (std::strstr(ct, "truecolor") || std::strstr(ct, "24bit")))
        _trueColor = true;
    if (!takeTerminal) return;

    if (tcgetattr(_in, &_saved) == 0) {
        struct termios raw = _saved;
        raw.c_iflag &= ~(IXON | ICRNL | BRKINT | INPCK | ISTRIP);
        // Keep ISIG: Ctrl-C reaches the app's signal handler, which ends the loop and calls Close.
        raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        g_savedTermios = _saved;
        g_rawTermios = raw;
        g_ttyIn = _in;
        g_ttyOut = _out;
        InstallRestoreHooks();
        if (tcsetattr(_in, TCSANOW, &raw) == 0) {
            _took = true;
            g_terminalTaken = 1;
        }
    }
    WriteOut(ENTER_SCREEN);
    if (!_took) g_terminalTaken = 0;

    // The app's log would scribble over the screen: send it to the log file while we draw.
    if (!_logFile.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(_logFile.parent_path(), ec);
        _logFd = open(_logFile.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        if (_logFd >= 0) {
            _savedStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
            if (_savedStderr < 0 || dup2(_logFd, STDERR_FILENO) < 0) {
                if (_savedStderr >= 0) close(_savedStderr);
                _savedStderr = -1;
                close(_logFd);
                _logFd = -1;
            }
        }
    }
}

TerminalFrontend::~TerminalFrontend() { Close(); }

// Writes a cell (and, for a wide character, its right half), blanking the other half of any
// wide character it partly covers, so a row never holds an orphan half.
void TerminalFrontend::SetCell(std::vector<Cell>& row, int c, const Cell& cell) {
    int width = static_cast<int>(row.size());
    if (c < 0 || c >= width || (cell.Width == 2 && c + 1 >= width)) return;
    auto clearAt = [&](int at) {
        if (at < 0 || at >= width) return;
        if (row[at].Width == 0 && at > 0) row[at - 1] = Cell{};
        if (row[at].Width == 2 && at + 1 < width) row[at + 1] = Cell{};
        row[at] = Cell{};
    };
    clearAt(c);
    if (cell.Width == 2) clearAt(c + 1);
    row[c] = cell;
    if (cell.Width == 2) {
        Cell half = cell;
        half.Text.clear();
        half.Width = 0;
        row[c + 1] = half;
    }
}


void TerminalFrontend::Close() {
    if (_closed) return;
    _closed = true;
    if (_took) {
        WriteOut(LEAVE_SCREEN);
        tcsetattr(_in, TCSAFLUSH, &_saved);
        g_terminalTaken = 0;
        _took = false;
    }
    if (_savedStderr >= 0) {
        // Give stderr back and show the person the whole log of the run. Anything may have
        // written to it (the log sinks neutralise their texts, others need not), so the copy is
        // neutralised too, a line at a time so that no character is split.
        dup2(_savedStderr, STDERR_FILENO);
        close(_savedStderr);
        _savedStderr = -1;
        auto writeAll = [](const std::string& bytes) {
            for (size_t done = 0; done < bytes.size();) {
                ssize_t w = write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return;
                done += static_cast<size_t>(w);
            }
        };
        constexpr size_t LONGEST_PIECE = 64 * 1024;  // a line longer than this is cut
        char buffer[8192];
        off_t offset = 0;
        std::string pending;
        for (;;) {
            ssize_t n = pread(_logFd, buffer, sizeof buffer, offset);
            if (n <= 0) break;
            offset += n;
            pending.append(buffer, static_cast<size_t>(n));
            size_t cut = pending.rfind('\n');
            cut = cut == std::string::npos ? (pending.size() > LONGEST_PIECE ? pending.size() : 0) : cut + 1;
            if (cut == 0) continue;
            writeAll(TerminalText::Neutralise(std::string_view(pending).substr(0, cut)));
            pending.erase(0, cut);
        }
        writeAll(TerminalText::Neutralise(pending));
    }
    if (_logFd >= 0) {
        close(_logFd);
        _logFd = -1;
    }
}

void TerminalFrontend::WriteOut(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(_out, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += n;
    }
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

std::vector<ui::Button*> TerminalFrontend::PressableButtons(int, int) {
    auto windows = CollectWindows();
    std::vector<std::pair<float, ui::Button*>> found;
    for (auto it = windows.rbegin(); it != windows.rend() && found.empty(); ++it)
        for (auto& item : it->Items)
            if (item.Type == Item::Kind::Button && item.Button->CanPress()) found.emplace_back(item.Area.X0, item.Button.get());
    std::stable_sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<ui::Button*> buttons;
    std::vector<const void*> keys;
    for (auto& [x, b] : found) {
        buttons.push_back(b);
        keys.push_back(b);
    }
    // A new set of buttons (a new box, or one laid out again) starts with the focus on OK.
    if (keys != _buttonKeys) {
        _buttonKeys = keys;
        _focus = 0;
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i]->Id() == "OK") _focus = static_cast<int>(i);
    }
    if (_focus >= static_cast<int>(buttons.size())) _focus = 0;
    return buttons;
}

void TerminalFrontend::MoveFocus(int step) {
    auto buttons = PressableButtons(0, 0);
    if (buttons.empty()) return;
    int n = static_cast<int>(buttons.size());
    _focus = ((_focus + step) % n + n) % n;
}

void TerminalFrontend::PressFocused() {
    auto buttons = PressableButtons(0, 0);
    if (!buttons.empty()) buttons[_focus]->Press();
}

void TerminalFrontend::PressById(const std::string& id) {
    for (auto* b : PressableButtons(0, 0))
        if (b->Id() == id) {
            b->Press();
            return;
        }
}

void TerminalFrontend::HandleKeys(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        switch (c) {
            case '\t': MoveFocus(1); break;
            case '\r':
            case '\n':
            case ' ': PressFocused(); break;
            case 'o':
            case 'O': PressById("OK"); break;
            case 'c':
            case 'C': PressById("Cancel"); break;
            case '\x1b': {
                if (i + 1 >= bytes.size() || bytes[i + 1] == '\x1b') {
                    PressById("Cancel");  // Esc on its own
                    break;
                }
                char kind = bytes[i + 1];
                i += 1;
                if (kind != '[' && kind != 'O') break;  // Alt+key: ignored
                // A control sequence: parameters, then one final byte.
                size_t j = i + 1;
                while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
                if (j >= bytes.size()) {
                    i = j;
                    break;
                }
                char final = bytes[j];
                i = j;
                if (final == 'C') MoveFocus(1);
                else if (final == 'D' || final == 'Z') MoveFocus(-1);
                break;
            }
            default: break;
        }
    }
}

void TerminalFrontend::ComposeWindows(Grid& grid, int width, int height) {
    auto windows = CollectWindows();
    auto focusButtons = PressableButtons(width, height);
    ui::Button* focused = focusButtons.empty() ? nullptr : focusButtons[_focus];

    for (auto& window : windows) {
        struct Placed {
            const Item* Source;
            int Row, Col, Cols;
            std::vector<std::vector<TerminalText::Glyph>> Lines;
        };
        std::vector<Placed> placed;
        std::vector<std::vector<bool>> used(height, std::vector<bool>(width, false));

        std::vector<const Item*> order;
        for (auto& item : window.Items) order.push_back(&item);
        auto topRow = [&](const Item* item) { return static_cast<int>(std::floor((1 - item->Area.Y1) * height)); };
        std::stable_sort(order.begin(), order.end(), [&](auto* a, auto* b) { return topRow(a) < topRow(b); });

        for (const Item* item : order) {
            int col0 = std::clamp(static_cast<int>(std::floor(item->Area.X0 * width)), 0, width - 1);
            int col1 = std::clamp(static_cast<int>(std::floor(item->Area.X1 * width)), col0 + 1, width);
            int cols = col1 - col0;
            Placed p{item, std::clamp(topRow(item), 0, height - 1), col0, cols, {}};
            if (item->Type == Item::Kind::Label) {
                p.Lines = TerminalText::Wrap(TerminalText::Parse(item->Text), cols);
            } else if (item->Type == Item::Kind::Button) {
                auto caption = TerminalText::Parse("[ " + item->Text + " ]");
                auto lines = TerminalText::Wrap(caption, cols);
                p.Lines = {lines.front()};
                int w = TerminalText::Width(p.Lines.front());
                p.Col = col0 + std::max(0, (cols - w) / 2);
                p.Cols = w;
            } else {
                p.Lines = {{}};
            }
            int rows = static_cast<int>(p.Lines.size());
            auto collides = [&](int row) {
                for (int r = row; r < std::min(height, row + rows); ++r)
                    for (int c = p.Col; c < p.Col + p.Cols && c < width; ++c)
                        if (used[r][c]) return true;
                return false;
            };
            while (p.Row < height && collides(p.Row)) ++p.Row;
            if (p.Row >= height) continue;
            if (p.Row + rows > height) p.Lines.resize(height - p.Row);
            for (int r = p.Row; r < p.Row + static_cast<int>(p.Lines.size()); ++r)
                for (int c = p.Col; c < p.Col + p.Cols && c < width; ++c) used[r][c] = true;
            placed.push_back(std::move(p));
        }
        if (placed.empty()) continue;

        if (window.HasButtons) {
            // A dialog: a frame around its content, drawn over what lies below.
            int r0 = height, r1 = 0, c0 = width, c1 = 0;
            for (auto& p : placed) {
                r0 = std::min(r0, p.Row);
                r1 = std::max(r1, p.Row + static_cast<int>(p.Lines.size()));
                c0 = std::min(c0, p.Col);
                c1 = std::max(c1, p.Col + p.Cols);
            }
            int top = std::max(0, r0 - 1), bottom = std::min(height - 1, r1);
            int left = std::max(0, c0 - 2), right = std::min(width - 1, c1 + 1);
            for (int r = top; r <= bottom; ++r)
                for (int c = left; c <= right; ++c) {
                    Cell cell;
                    bool edgeRow = r == top || r == bottom, edgeCol = c == left || c == right;
                    if (edgeRow && edgeCol)
                        cell.Text = r == top ? (c == left ? "┌" : "┐") : (c == left ? "└" : "┘");
                    else if (edgeRow)
                        cell.Text = "─";
                    else if (edgeCol)
                        cell.Text = "│";
                    SetCell(grid[r], c, cell);
                }
        }

        for (auto& p : placed) {
            if (p.Source->Type == Item::Kind::Bar) {
                float f = p.Source->Fraction;
                if (!(f >= 0)) f = 0;  // NaN and negatives draw empty; the value itself stays as set
                int filled = static_cast<int>(std::lround(std::min(f, 1.0f) * p.Cols));
                for (int c = 0; c < p.Cols && p.Col + c < width; ++c) {
                    Cell cell;
                    cell.Text = c < filled ? "█" : "░";
                    SetCell(grid[p.Row], p.Col + c, cell);
                }
                continue;
            }
            bool isButton = p.Source->Type == Item::Kind::Button;
            bool isFocused = isButton && p.Source->Button.get() == focused;
            for (size_t li = 0; li < p.Lines.size(); ++li) {
                int c = p.Col;
                for (auto& g : p.Lines[li]) {
                    if (c + g.Width > p.Col + p.Cols || c + g.Width > width) break;
                    Cell cell;
                    cell.Text = g.Text;
                    cell.Width = g.Width;
                    cell.Color = g.Color;
                    cell.Reverse = isFocused;
                    cell.Bold = isButton;
                    SetCell(grid[p.Row + li], c, cell);
                    c += g.Width;
                }
            }
        }
    }
}

void TerminalFrontend::ComposeFooter(Grid& grid, int width, int height) {
    auto put = [&](int row, const std::string& text) {
        auto lines = TerminalText::Wrap(TerminalText::Parse(text), width);
        int c = 0;
        for (auto& g : lines.front()) {
            if (c + g.Width > width) break;
            Cell cell;
            cell.Text = g.Text;
            cell.Width = g.Width;
            cell.Color = g.Color;
            cell.Dim = true;
            SetCell(grid[row], c, cell);
            c += g.Width;
        }
    };
    bool buttons = !PressableButtons(width, height).empty();
    put(height - 1, buttons ? "Enter/Space: press   Tab/←/→: focus   o: OK   c/Esc: Cancel   Ctrl-C: quit"
                            : "Ctrl-C: quit");
    if (height >= 10) {
        int row = height - 2;
        for (auto it = _logTail.rbegin(); it != _logTail.rend() && row >= height - 3; ++it, --row) put(row, *it);
    }
}

std::vector<std::string> TerminalFrontend::Compose(int width, int height) {
    Grid grid(std::max(height, 1), std::vector<Cell>(std::max(width, 1)));
    if (width < 20 || height < 6) {
        std::string msg = "Terminal too small";
        for (int c = 0; c < width && c < static_cast<int>(msg.size()); ++c) grid[0][c].Text = std::string(1, msg[c]);
    } else {
        int footer = height >= 10 ? 3 : 1;
        ComposeWindows(grid, width, height - footer);
        ComposeFooter(grid, width, height);
    }
    std::vector<std::string> rows;
    for (auto& row : grid) rows.push_back(RowText(row));
    return rows;
}

std::string TerminalFrontend::RowText(const std::vector<Cell>& row) const {
    std::string out = "\x1b[0m";
    std::string current = "\x1b[0m";
    for (const auto& cell : row) {
        if (cell.Width == 0 && cell.Text.empty()) continue;
        std::string style = Sgr(cell.Color, cell.Reverse, cell.Dim, cell.Bold, _trueColor);
        if (style != current) {
            out += style;
            current = style;
        }
        out += cell.Text;
    }
    return out + "\x1b[0m";
}

std::string TerminalFrontend::StripEscapes(const std::string& row) {
    std::string out;
    for (size_t i = 0; i < row.size(); ++i) {
        if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
            i += 2;
            while (i < row.size() && !(row[i] >= 0x40 && row[i] <= 0x7E)) ++i;
            continue;
        }
        out += row[i];
    }
    return out;
}

void TerminalFrontend::Render() {
    if (_closed) return;
    ReadLog();
    ReapChildren();
    if (!_took) return;
    int width = 80, height = 24;
    struct winsize ws {};
    if (ioctl(_out, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        width = ws.ws_col;
        height = ws.ws_row;
    }
    std::string out;
    if (g_resumed) {
        g_resumed = 0;
        _lastWidth = 0;  // the screen was left while stopped: draw it all again
    }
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
    if (!out.empty()) WriteOut(out);
}

void TerminalFrontend::ReadLog() {
    if (_logFd < 0) return;
    char buffer[4096];
    for (;;) {
        ssize_t n = pread(_logFd, buffer, sizeof buffer, _logOffset);
        if (n <= 0) break;
        _logOffset += n;
        _logPartial.append(buffer, n);
    }
    size_t start = 0;
    for (size_t nl; (nl = _logPartial.find('\n', start)) != std::string::npos; start = nl + 1)
        AddLogLine(_logPartial.substr(start, nl - start));
    _logPartial.erase(0, start);
}

void TerminalFrontend::AddLogLine(std::string line) {
    _logTail.push_back(std::move(line));
    while (_logTail.size() > 2) _logTail.pop_front();
}

void TerminalFrontend::OpenUrl(const std::string& url) {
    // Shown in the log lines (and the log) so the person can open it by hand.
    std::fprintf(stderr, "Open this address in a browser: %s\n", TerminalText::Neutralise(url).c_str());
    if (_logFd < 0) AddLogLine("Open this address in a browser: " + url);

    // The desktop opener, if there is one: the URL as one argument, no shell, in its own
    // session with no access to our terminal. Failure changes nothing.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, program.c_str(), &actions, &attr, argv, environ) == 0) _children.push_back(pid);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
}

void TerminalFrontend::ReapChildren() {
    _children.erase(std::remove_if(_children.begin(), _children.end(),
                                   [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; }),
                    _children.end());
}

}  // namespace app
