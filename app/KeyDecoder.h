#pragma once
// Turns the bytes a terminal sends for keys into what they do to the message box's buttons:
// Tab, Right (CSI or SS3 "C") move the focus on, Left and Shift-Tab back; Enter, line feed and
// Space press the focused button; "o"/"O" press OK, "c"/"C" and Esc on its own press Cancel.
// Alt+key, other control sequences and everything else do nothing. Each call stands alone: a
// sequence cut off at the end of `bytes` is dropped (a terminal writes a key's sequence at once).

#include <string_view>
#include <vector>

namespace app {

class KeyDecoder {
public:
    enum class Key { FocusNext, FocusPrevious, PressFocused, PressOk, PressCancel };

    static std::vector<Key> Decode(std::string_view bytes);
};

}  // namespace app
