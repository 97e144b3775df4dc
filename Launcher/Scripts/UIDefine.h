#pragma once
// The launcher's window names and the window table they fill.

#include <map>
#include <string>

class UIDefine {
public:
    static inline const std::string UILoadUpdate = "UILoadUpdate";
    static inline const std::string UILoadTip = "UILoadTip";

    // Adds the two rows (name -> "AssetLoad/" + name) where missing; `list` may be null.
    static void RegisterUI(std::map<std::string, std::string>* list);
};
