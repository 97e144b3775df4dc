#pragma once
// Draws a ScreenScene into the terminal's cells, and cells into rows of text with ANSI styling.
// It touches neither the terminal nor the engine's scene, so any scene can be composed at any
// size in a test.
//
// Layout follows the templates: each item's area is mapped onto the cells, labels wrap inside
// their area's width (CJK characters count two cells, lines break where the Unicode line-breaking
// rules allow) and push later items down when they need more rows. A window that holds buttons
// is drawn as a framed panel over the windows before it. Below the windows: the last two log
// lines (on ten rows or more) and a line with the keys that work now.

#include "app/ScreenScene.h"
#include "app/TerminalText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace app {

class ScreenComposer {
public:
    struct Cell {
        std::string Text = " ";
        int Width = 1;  // 0: the right half of a wide character
        int32_t Color = TerminalText::NO_COLOR;
        bool Reverse = false, Dim = false, Bold = false;
    };
    using Row = std::vector<Cell>;
    using Grid = std::vector<Row>;

    // `height` rows of exactly `width` cells (at least one of each).
    static Grid Compose(const ScreenScene& scene, int width, int height);
    // A row as text with ANSI styling: 24-bit colours with `trueColor`, else the nearest of 256.
    static std::string RowText(const Row& row, bool trueColor);
    // A row's text without its escape sequences.
    static std::string StripEscapes(const std::string& row);

private:
    static void SetCell(Row& row, int c, const Cell& cell);
    static void ComposeWindows(const ScreenScene& scene, Grid& grid, int width, int height);
    static void ComposeFooter(const ScreenScene& scene, Grid& grid, int width, int height);
};

}  // namespace app
