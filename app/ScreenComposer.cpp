/*
 * Draws a scene in two stages: Compose fills a grid of cells, and RowText later turns one finished
 * row into styled text. Compose splits the height between windows and footer, and windows are
 * drawn in scene order, so a later one overwrites an earlier one. Window and footer cells go
 * through SetCell, which keeps wide characters whole. Nothing is remembered between calls.
 */
#include "app/ScreenComposer.h"

#include <algorithm>
#include <cmath>

namespace app {
namespace {

using Item = ScreenScene::Item;

// Each sequence begins with 0, a reset, so a style inherits nothing from the one before it and
// RowText can compare two styles as plain strings.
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
            // Maps a channel to the nearest of the six steps 0, 95, 135, 175, 215, 255 of the
            // 256-colour cube. For 0xFF8000 the levels are 5, 2 and 0, which gives 16 + 180 + 12 =
            // 208.
            auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
            s += ";38;5;" + std::to_string(16 + 36 * level(r) + 6 * level(g) + level(b));
        }
    }
    return s + "m";
}

bool AnyPressable(const ScreenScene& scene) {
    for (const auto& window : scene.Windows)
        for (const auto& item : window.Items)
            if (item.Type == Item::Kind::Button && item.Pressable) return true;
    return false;
}

}  // namespace

ScreenComposer::Grid ScreenComposer::Compose(const ScreenScene& scene, int width, int height) {
    // A zero or negative size still yields one blank cell, so callers can index the first row.
    Grid grid(std::max(height, 1), Row(std::max(width, 1)));
    if (width < 20 || height < 6) {
        std::string msg = "Terminal too small";
        for (int c = 0; c < width && c < static_cast<int>(msg.size()); ++c) grid[0][c].Text = std::string(1, msg[c]);
    } else {
        // At height 10 the windows get rows 0 to 6, the log rows 7 and 8, and the keys row 9; at
        // height 9 only the key line is kept. ComposeFooter tests the same limit, so change both
        // together.
        int footer = height >= 10 ? 3 : 1;
        ComposeWindows(scene, grid, width, height - footer);
        ComposeFooter(scene, grid, width, height);
    }
    return grid;
}

// Writes a cell (and, for a wide character, its right half), blanking the other half of any
// wide character it partly covers, so a row never holds an orphan half.
void ScreenComposer::SetCell(Row& row, int c, const Cell& cell) {
    int width = static_cast<int>(row.size());
    // A wide character that would start in the last column is dropped whole, as its right half has
    // no cell.
    if (c < 0 || c >= width || (cell.Width == 2 && c + 1 >= width)) return;
    // With a wide character in columns 4 and 5, writing a narrow one at 5 blanks 4 as well.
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
        // The half keeps the style but has no text, which is how RowText knows to skip it.
        Cell half = cell;
        half.Text.clear();
        half.Width = 0;
        row[c + 1] = half;
    }
}

// Places all items of a window before drawing any, because the frame needs their final rows and
// must lie beneath them. The map of used cells is made anew per window, so items push each other
// down only within their own window.
void ScreenComposer::ComposeWindows(const ScreenScene& scene, Grid& grid, int width, int height) {
    for (const auto& window : scene.Windows) {
        struct Placed {
            const Item* Source;
            int Row, Col, Cols;
            std::vector<std::vector<TerminalText::Glyph>> Lines;
        };
        std::vector<Placed> placed;
        std::vector<std::vector<bool>> used(height, std::vector<bool>(width, false));

        std::vector<const Item*> order;
        for (auto& item : window.Items) order.push_back(&item);
        // Areas measure y upwards and rows count downwards: a top edge of 0.75 on 20 rows gives
        // row 5.
        auto topRow = [&](const Item* item) { return static_cast<int>(std::floor((1 - item->Area.Y1) * height)); };
        // Stable, so of two items starting on the same row the earlier in the scene keeps its
        // place and the later one moves.
        std::stable_sort(order.begin(), order.end(), [&](auto* a, auto* b) { return topRow(a) < topRow(b); });

        for (const Item* item : order) {
            int col0 = std::clamp(static_cast<int>(std::floor(item->Area.X0 * width)), 0, width - 1);
            // Keeps at least one column: an area from 0.5 to 0.5 on 80 columns becomes column 40
            // alone.
            int col1 = std::clamp(static_cast<int>(std::floor(item->Area.X1 * width)), col0 + 1, width);
            int cols = col1 - col0;
            Placed p{item, std::clamp(topRow(item), 0, height - 1), col0, cols, {}};
            if (item->Type == Item::Kind::Label) {
                p.Lines = TerminalText::Wrap(TerminalText::Parse(item->Text), cols);
            } else if (item->Type == Item::Kind::Button) {
                auto caption = TerminalText::Parse("[ " + item->Text + " ]");
                auto lines = TerminalText::Wrap(caption, cols);
                // A button takes one row, so a caption too long for its area is cut at the first
                // wrap.
                p.Lines = {lines.front()};
                int w = TerminalText::Width(p.Lines.front());
                // Centres the caption: "[ OK ]" is 6 wide, so in 20 columns it starts 7 in. Cols
                // then shrinks to the caption, so that neither collisions nor the frame count the
                // unused area.
                p.Col = col0 + std::max(0, (cols - w) / 2);
                p.Cols = w;
            } else {
                // One empty line reserves the bar's row; its cells are worked out from Fraction
                // when it is drawn.
                p.Lines = {{}};
            }
            int rows = static_cast<int>(p.Lines.size());
            // Tests the whole block of rows. If a label fills rows 4 to 6, an item below it that
            // wanted row 5 ends up at row 7 when their columns overlap.
            auto collides = [&](int row) {
                for (int r = row; r < std::min(height, row + rows); ++r)
                    for (int c = p.Col; c < p.Col + p.Cols && c < width; ++c)
                        if (used[r][c]) return true;
                return false;
            };
            while (p.Row < height && collides(p.Row)) ++p.Row;
            // An item with no free row left is dropped, and one that only partly fits loses its
            // last lines. This keeps the row indexes below within the window area.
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
            // r1 and c1 are one past the content, so r1 is already the bottom border's row.
            // Content in columns 10 to 15 gets borders at 8 and 17, with a blank column inside
            // each. Where the edge clamps a border onto content, the content is drawn later and
            // wins.
            int top = std::max(0, r0 - 1), bottom = std::min(height - 1, r1);
            int left = std::max(0, c0 - 2), right = std::min(width - 1, c1 + 1);
            for (int r = top; r <= bottom; ++r)
                for (int c = left; c <= right; ++c) {
                    // Inner cells stay the default blank, which wipes whatever earlier windows
                    // drew there.
                    Cell cell;
                    bool edgeRow = r == top || r == bottom, edgeCol = c == left || c == right;
                    if (edgeRow && edgeCol) cell.Text = r == top ? (c == left ? "┌" : "┐") : (c == left ? "└" : "┘");
                    else if (edgeRow) cell.Text = "─";
                    else if (edgeCol) cell.Text = "│";
                    SetCell(grid[r], c, cell);
                }
        }

        for (auto& p : placed) {
            if (p.Source->Type == Item::Kind::Bar) {
                float f = p.Source->Fraction;
                if (!(f >= 0)) f = 0;  // NaN and negatives draw empty; the value itself stays as set
                // A fraction above 1 fills the bar, and halves round up: 0.5 of 15 columns fills
                // 8.
                int filled = static_cast<int>(std::lround(std::min(f, 1.0f) * p.Cols));
                for (int c = 0; c < p.Cols && p.Col + c < width; ++c) {
                    Cell cell;
                    cell.Text = c < filled ? "█" : "░";
                    SetCell(grid[p.Row], p.Col + c, cell);
                }
                continue;
            }
            bool isButton = p.Source->Type == Item::Kind::Button;
            bool isFocused = isButton && p.Source->Focused;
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

void ScreenComposer::ComposeFooter(const ScreenScene& scene, Grid& grid, int width, int height) {
    // Only the first wrapped line is shown, so a long log line is cut rather than spilling into
    // the next row.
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
    put(height - 1, AnyPressable(scene) ? "Enter/Space: press   Tab/←/→: focus   o: OK   c/Esc: Cancel   Ctrl-C: quit"
                                        : "Ctrl-C: quit");
    if (height >= 10) {
        int row = height - 2;
        const auto& lines = scene.LogLines;
        // Goes from the newest line upwards, so the newest sits just above the keys and the one
        // before it a row higher.
        for (auto it = lines.rbegin(); it != lines.rend() && row >= height - 3; ++it, --row) put(row, *it);
    }
}

std::string ScreenComposer::RowText(const Row& row, bool trueColor) {
    std::string out = "\x1b[0m";
    // Equals the style of a default cell, so a plain row needs no further sequences.
    std::string current = "\x1b[0m";
    for (const auto& cell : row) {
        if (cell.Width == 0 && cell.Text.empty()) continue;
        std::string style = Sgr(cell.Color, cell.Reverse, cell.Dim, cell.Bold, trueColor);
        if (style != current) {
            out += style;
            current = style;
        }
        out += cell.Text;
    }
    return out + "\x1b[0m";
}

std::string ScreenComposer::StripEscapes(const std::string& row) {
    std::string out;
    for (size_t i = 0; i < row.size(); ++i) {
        if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
            // Steps past the bracket first, since it lies in the range of final bytes itself and
            // would end the scan at once. The for loop's own increment then skips the final byte.
            i += 2;
            while (i < row.size() && !(row[i] >= 0x40 && row[i] <= 0x7E)) ++i;
            continue;
        }
        out += row[i];
    }
    return out;
}

}  // namespace app
