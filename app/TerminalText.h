#pragma once
// Text handling of the terminal frontend: UTF-8 decoding with the terminal display width of each
// character (East Asian wide and fullwidth characters take two cells, combining marks none),
// the colour mark-up of labels ("<color=#RRGGBB>…</color>", nestable), removal of control
// characters (texts may come from a server and must not drive the terminal), and wrapping.
// Texts written to the terminal outside the drawing (the log) are neutralised instead: their
// control characters are shown as escapes, so nothing is lost and nothing is obeyed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class TerminalText {
public:
    static constexpr int32_t NO_COLOR = -1;

    // One character as drawn: its UTF-8 bytes, its width in cells (0, 1 or 2) and its colour
    // (0xRRGGBB or NO_COLOR). A line break is a glyph with Text "\n" and width 0.
    struct Glyph {
        std::string Text;
        int Width = 1;
        int32_t Color = NO_COLOR;
    };

    // Cells a code point takes in a terminal.
    static int CodePointWidth(char32_t cp);
    // Cells a UTF-8 text takes (mark-up counted as text; invalid bytes as one cell each).
    static int DisplayWidth(std::string_view utf8);

    // Decodes a label text: colour mark-up becomes glyph colours; unmatched or unknown tags stay
    // as text; C0/C1 control characters and DEL are dropped, except line feed (kept as a line
    // break) and tab (a space); invalid UTF-8 becomes U+FFFD.
    static std::vector<Glyph> Parse(std::string_view labelText);

    // A text made safe to write to a terminal as it stands (log lines on stderr): C0 controls
    // other than line feed and tab, DEL and ESC become "\xHH", C1 controls "\u00HH", and each
    // byte of invalid UTF-8 "\xHH"; everything else is kept. Its result is left unchanged by a
    // second pass.
    static std::string Neutralise(std::string_view text);

    // Splits glyphs into lines of at most `width` cells: at line feeds, and otherwise at the
    // last break opportunity that fits by the Unicode line-breaking rules (after spaces, between
    // CJK characters, never before closing or after opening punctuation); a word longer than the
    // line breaks anywhere. Spaces at the edges of a wrapped line are dropped.
    static std::vector<std::vector<Glyph>> Wrap(const std::vector<Glyph>& glyphs, int width);

    // Total cells of a line.
    static int Width(const std::vector<Glyph>& line);
};

}  // namespace app
