/*
 * Scans the bytes once, mapping single characters directly and consuming an escape sequence whole,
 * so that its bytes are not read as keys of their own.
 */
#include "app/KeyDecoder.h"

namespace app {

std::vector<KeyDecoder::Key> KeyDecoder::Decode(std::string_view bytes) {
    std::vector<Key> keys;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        switch (c) {
            case '\t': keys.push_back(Key::FocusNext); break;
            case '\r':
            case '\n':
            case ' ': keys.push_back(Key::PressFocused); break;
            case 'o':
            case 'O': keys.push_back(Key::PressOk); break;
            case 'c':
            case 'C': keys.push_back(Key::PressCancel); break;
            case '\x1b': {
                // Esc before another Esc counts as a lone one and the second is read afresh, so
                // two in a row give PressCancel twice.
                if (i + 1 >= bytes.size() || bytes[i + 1] == '\x1b') {
                    keys.push_back(Key::PressCancel);  // Esc on its own
                    break;
                }
                char kind = bytes[i + 1];
                i += 1;
                // i already stands on the byte after Esc, so Alt+o does not press OK.
                if (kind != '[' && kind != 'O') break;  // Alt+key: ignored
                // A control sequence: parameters, then one final byte.
                size_t j = i + 1;
                while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
                if (j >= bytes.size()) {
                    i = j;
                    break;
                }
                // For Esc [ 1 ; 5 C the scan passes 1, ; and 5 and stops at C, which gives
                // FocusNext; the parameters play no part.
                char final = bytes[j];
                i = j;
                if (final == 'C') keys.push_back(Key::FocusNext);
                else if (final == 'D' || final == 'Z') keys.push_back(Key::FocusPrevious);
                break;
            }
            default: break;
        }
    }
    return keys;
}

}  // namespace app
