/*
 * Expands a composite format in one left-to-right pass that copies plain text byte by byte, halves
 * doubled braces and replaces items with their arguments' text. An item is parsed up to its
 * closing brace before its index is checked against the arguments and FormatValue is asked for the
 * text. Failures leave through one lambda that returns the raw format and a reason, so half-built
 * output is not handed out.
 */
#include "platform/framework/CompositeFormat.h"

#include <algorithm>
#include <exception>

namespace framework {
namespace {

// Upper bounds that keep a bad text from asking for gigabytes of output.
constexpr size_t INDEX_LIMIT = 1000000;
constexpr int WIDTH_LIMIT = 1000000;

// Skips UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts once. Alignment pads by this
// count; byte lengths would leave columns with accented text too short.
size_t CodePointCount(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(),
                                             [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
}

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

}  // namespace

FormatResult CompositeFormat(std::string_view format, std::span<const FormatArg> args, const Culture& culture) {
    auto fail = [&](std::string why) { return FormatResult{std::string(format), std::move(why)}; };
    try {
        std::string out;
        size_t pos = 0;
        const size_t n = format.size();
        while (pos < n) {
            char ch = format[pos];
            if (ch == '}') {
                if (pos + 1 < n && format[pos + 1] == '}') {
                    out += '}';
                    pos += 2;
                    continue;
                }
                return fail("'}' at position " + std::to_string(pos) + " closes no format item");
            }
            if (ch != '{') {
                out += ch;
                ++pos;
                continue;
            }
            if (pos + 1 < n && format[pos + 1] == '{') {
                out += '{';
                pos += 2;
                continue;
            }
            const size_t start = pos++;
            const std::string where = "format item at position " + std::to_string(start);
            auto skipSpaces = [&] {
                while (pos < n && format[pos] == ' ') ++pos;
            };

            // "{[0]}" names the same argument as "{0}".
            bool bracketed = pos < n && format[pos] == '[';
            if (bracketed) ++pos;
            if (pos >= n || !IsDigit(format[pos])) return fail(where + " has no argument index");
            size_t index = 0;
            while (pos < n && IsDigit(format[pos])) {
                index = index * 10 + static_cast<size_t>(format[pos++] - '0');
                // Checked after each digit, so the next multiplication starts from a value below
                // the limit and cannot overflow, however many digits follow. 999999 is the largest
                // index accepted.
                if (index >= INDEX_LIMIT) return fail(where + " has an index that is too large");
            }
            if (bracketed) {
                if (pos >= n || format[pos] != ']') return fail(where + " has an unclosed '['");
                ++pos;
            }
            skipSpaces();

            int width = 0;
            bool leftAligned = false;
            if (pos < n && format[pos] == ',') {
                ++pos;
                skipSpaces();
                if (pos < n && format[pos] == '-') {
                    leftAligned = true;
                    ++pos;
                }
                if (pos >= n || !IsDigit(format[pos])) return fail(where + " has a bad alignment");
                while (pos < n && IsDigit(format[pos])) {
                    width = width * 10 + (format[pos++] - '0');
                    if (width >= WIDTH_LIMIT) return fail(where + " has an alignment that is too large");
                }
                skipSpaces();
            }

            std::string_view itemFormat;
            if (pos < n && format[pos] == ':') {
                size_t begin = ++pos;
                // The first '}' ends the format string, even when another follows. In "{0:0}}}" it
                // closes the item, and the remaining pair becomes one literal '}'.
                while (pos < n && format[pos] != '}') {
                    if (format[pos] == '{') return fail(where + " has a '{' in its format string");
                    ++pos;
                }
                itemFormat = format.substr(begin, pos - begin);
            }
            if (pos >= n) return fail(where + " is not closed");
            if (format[pos] != '}') return fail(where + " has unexpected text");
            ++pos;

            // Comes after the syntax checks, so an item that is both malformed and out of range is
            // reported as malformed.
            if (index >= args.size()) {
                return fail(where + " refers to argument " + std::to_string(index) + " but " +
                            std::to_string(args.size()) + (args.size() == 1 ? " argument was" : " arguments were") +
                            " given");
            }
            auto text = FormatValue(args[index], itemFormat, culture);
            if (!text)
                return fail(where + ": format string \"" + std::string(itemFormat) + "\" does not apply to argument " +
                            std::to_string(index));

            size_t length = CodePointCount(*text);
            // The sizes are unsigned, so they are compared before subtracting: width 6 with "1.50"
            // pads by 2, while width 3 pads by 0 and leaves the text uncut.
            size_t padding = static_cast<size_t>(width) > length ? static_cast<size_t>(width) - length : 0;
            if (!leftAligned) out.append(padding, ' ');
            out += *text;
            if (leftAligned) out.append(padding, ' ');
        }
        return {std::move(out), std::nullopt};
    } catch (const std::exception& e) {
        // Covers what the work above may throw, such as std::bad_alloc for a huge padding.
        return fail(std::string("formatting failed: ") + e.what());
    }
}

}  // namespace framework
