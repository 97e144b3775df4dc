#include "app/TerminalText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace app {
namespace {

struct Range {
    char32_t First, Last;
};

// Zero-width: combining marks, zero-width spaces and joiners, variation selectors.
constexpr Range ZERO_WIDTH[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},
    {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// East Asian Wide (W) and Fullwidth (F) blocks.
constexpr Range WIDE[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
    {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

template <size_t N>
bool InRanges(const Range (&ranges)[N], char32_t cp) {
    auto it = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                               [](char32_t c, const Range& r) { return c < r.First; });
    return it != std::begin(ranges) && cp <= (it - 1)->Last;
}

// Decodes one code point at `i`; advances `i`. Invalid or truncated sequences, overlong forms
// and surrogates give U+FFFD and consume one byte.
char32_t Decode(std::string_view s, size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 1) {
        ++i;
        return b;
    }
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t MIN[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < MIN[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

std::string Encode(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "<color=#RRGGBB>" or "<color=#RRGGBBAA>" at `i`: its length and colour, or 0.
size_t OpenTag(std::string_view s, size_t i, int32_t& color) {
    constexpr std::string_view head = "<color=#";
    if (s.substr(i, head.size()) != head) return 0;
    size_t j = i + head.size();
    size_t digits = 0;
    while (j + digits < s.size() && HexDigit(s[j + digits]) >= 0) ++digits;
    if ((digits != 6 && digits != 8) || j + digits >= s.size() || s[j + digits] != '>') return 0;
    int32_t rgb = 0;
    for (size_t k = 0; k < 6; ++k) rgb = rgb * 16 + HexDigit(s[j + k]);
    color = rgb;  // the alpha pair, when present, is not drawn
    return head.size() + digits + 1;
}

bool IsSpace(const TerminalText::Glyph& g) { return g.Text == " "; }

// For each glyph, whether a line may break before it, by the Unicode line-breaking rules: never
// before closing punctuation ("。", "」", "、"), after opening punctuation ("「"), or inside a
// latin word or a number; between CJK characters, after spaces and after hyphens it may. Without
// ICU's rules (no data) a line may break anywhere.
std::vector<bool> BreakOpportunities(const std::vector<TerminalText::Glyph>& glyphs) {
    std::vector<bool> canBreak(glyphs.size() + 1, true);
    // One iterator for the thread, made once: making one costs far more than a frame's wrapping.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
        return U_FAILURE(status) ? nullptr : std::move(made);
    }();
    thread_local icu::UnicodeString text;  // the iterator keeps a reference to its text
    if (!iterator) return canBreak;
    text.remove();
    std::vector<int32_t> starts;  // UTF-16 offset of each glyph
    starts.reserve(glyphs.size());
    for (const auto& g : glyphs) {
        starts.push_back(text.length());
        text.append(icu::UnicodeString::fromUTF8(g.Text));
    }
    std::fill(canBreak.begin(), canBreak.end(), false);
    iterator->setText(text);
    for (int32_t at = iterator->first(); at != icu::BreakIterator::DONE; at = iterator->next()) {
        auto it = std::lower_bound(starts.begin(), starts.end(), at);
        if (it != starts.end() && *it == at) canBreak[it - starts.begin()] = true;
    }
    canBreak[glyphs.size()] = true;
    return canBreak;
}

}  // namespace

int TerminalText::CodePointWidth(char32_t cp) {
    if (cp == 0) return 0;
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;
    if (cp < 0x300) return 1;
    if (InRanges(ZERO_WIDTH, cp)) return 0;
    if (InRanges(WIDE, cp)) return 2;
    return 1;
}

int TerminalText::DisplayWidth(std::string_view utf8) {
    int width = 0;
    for (size_t i = 0; i < utf8.size();) width += CodePointWidth(Decode(utf8, i));
    return width;
}

std::vector<TerminalText::Glyph> TerminalText::Parse(std::string_view text) {
    // Closing tags pair with open ones; an unmatched "</color>" is text. Tags are matched ahead
    // of time so that an opening tag without its closing one also stays text.
    std::vector<Glyph> out;
    std::vector<int32_t> stack;
    // Count closers still ahead so an opener is only honoured when one follows it.
    auto closersAfter = [&](size_t from) {
        size_t n = 0;
        for (size_t p = text.find("</color>", from); p != std::string_view::npos; p = text.find("</color>", p + 1)) ++n;
        return n;
    };
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '<') {
            int32_t color;
            if (size_t len = OpenTag(text, i, color); len && closersAfter(i + len) > stack.size()) {
                stack.push_back(color);
                i += len;
                continue;
            }
            if (text.substr(i, 8) == "</color>" && !stack.empty()) {
                stack.pop_back();
                i += 8;
                continue;
            }
        }
        char32_t cp = Decode(text, i);
        int32_t color = stack.empty() ? NO_COLOR : stack.back();
        if (cp == '\n') {
            out.push_back({"\n", 0, color});
        } else if (cp == '\t') {
            out.push_back({" ", 1, color});
        } else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
            continue;  // never let a text send control sequences to the terminal
        } else {
            int w = CodePointWidth(cp);
            if (w == 0 && !out.empty() && out.back().Text != "\n") {
                out.back().Text += Encode(cp);  // a combining mark rides on its base
            } else if (w > 0) {
                out.push_back({Encode(cp), w, color});
            }
        }
    }
    return out;
}

std::string TerminalText::Neutralise(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    auto escape = [](std::string& out, const char* prefix, unsigned value) {
        out += prefix;
        out += HEX[(value >> 4) & 0xF];
        out += HEX[value & 0xF];
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F) escape(out, "\\x", b);
            else out += static_cast<char>(b);
            ++i;
            continue;
        }
        size_t at = i;
        char32_t cp = Decode(text, i);
        if (i - at == 1) {
            escape(out, "\\x", b);  // no valid UTF-8: Decode took this one byte alone
        } else if (cp < 0xA0) {
            escape(out, "\\u00", static_cast<unsigned>(cp));
        } else {
            out.append(text.substr(at, i - at));
        }
    }
    return out;
}

std::vector<std::vector<TerminalText::Glyph>> TerminalText::Wrap(const std::vector<Glyph>& glyphs, int width) {
    std::vector<std::vector<Glyph>> lines(1);
    if (width < 2) width = 2;  // a wide character must fit somewhere
    int used = 0;
    auto wrapLine = [&] {
        while (!lines.back().empty() && IsSpace(lines.back().back())) lines.back().pop_back();
        lines.emplace_back();
        used = 0;
    };
    auto place = [&](const Glyph& g) {
        if (IsSpace(g) && used == 0 && lines.size() > 1) return;  // no leading space on a later line
        if (used + g.Width > width) {
            if (IsSpace(g)) return;  // the line breaks at this space
            wrapLine();              // a word wider than the line breaks anywhere
        }
        lines.back().push_back(g);
        used += g.Width;
    };
    const auto canBreak = BreakOpportunities(glyphs);
    // Piece by piece between break opportunities: a piece that does not fit on the line starts
    // the next one; its trailing spaces may hang past the edge (they are dropped there).
    for (size_t start = 0; start < glyphs.size();) {
        size_t end = start + 1;
        while (end < glyphs.size() && !canBreak[end] && glyphs[end - 1].Text != "\n") ++end;
        size_t last = end;
        while (last > start && (IsSpace(glyphs[last - 1]) || glyphs[last - 1].Text == "\n")) --last;
        int pieceWidth = 0;
        for (size_t k = start; k < last; ++k) pieceWidth += glyphs[k].Width;
        if (used > 0 && used + pieceWidth > width) wrapLine();
        for (size_t k = start; k < end; ++k) {
            if (glyphs[k].Text == "\n") {
                lines.emplace_back();
                used = 0;
            } else {
                place(glyphs[k]);
            }
        }
        start = end;
    }
    return lines;
}

int TerminalText::Width(const std::vector<Glyph>& line) {
    int w = 0;
    for (const auto& g : line) w += g.Width;
    return w;
}

}  // namespace app
