#pragma once

// The button set of the message box.
enum class MessageShowType : int {
    None = 0,       // no button
    OneButton = 1,  // OK only
    TwoButton = 2,  // OK and Cancel
};
