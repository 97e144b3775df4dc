// Key bytes as terminals send them, and what they mean for the buttons.

#include "app/KeyDecoder.h"

#include <gtest/gtest.h>

using app::KeyDecoder;
using Key = KeyDecoder::Key;

TEST(KeyDecoderTest, DecodesKeysAndSequences) {
    struct Case {
        std::string Bytes;
        std::vector<Key> Keys;
    };
    const Case cases[] = {
        {"\t", {Key::FocusNext}},
        {"\x1b[C", {Key::FocusNext}},      // Right
        {"\x1bOC", {Key::FocusNext}},      // Right in application cursor mode
        {"\x1b[1;5C", {Key::FocusNext}},   // Ctrl-Right: parameters before the final byte
        {"\x1b[D", {Key::FocusPrevious}},  // Left
        {"\x1bOD", {Key::FocusPrevious}},
        {"\x1b[Z", {Key::FocusPrevious}},  // Shift-Tab
        {"\r", {Key::PressFocused}},
        {"\n", {Key::PressFocused}},
        {" ", {Key::PressFocused}},
        {"oO", {Key::PressOk, Key::PressOk}},
        {"cC", {Key::PressCancel, Key::PressCancel}},
        {"\x1b", {Key::PressCancel}},  // Esc on its own
        {"\x1b\x1b", {Key::PressCancel, Key::PressCancel}},
        {"\x1bo", {}},                // Alt+o
        {"\x1b[A\x1b[B\x1b[5~", {}},  // Up, Down, Page Up
        {"\x1b[1;5", {}},             // cut off: dropped, not read as Esc or keys
        {"x\x03q1", {}},
        {"\t\x1b[D\r", {Key::FocusNext, Key::FocusPrevious, Key::PressFocused}},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyDecoder::Decode(c.Bytes), c.Keys) << testing::PrintToString(c.Bytes);
}
