#pragma once
// A text label. The text may carry colour mark-up ("<color=#BA3026>…</color>"), which the
// frontend renders.

#include "platform/ui/Widget.h"

#include <string>

namespace ui {

class Label : public Widget {
public:
    const std::string& Text() const { return _text; }
    // Records a "label" transcript entry when the label is observed and the text changed.
    void SetText(const std::string& text);
    [[nodiscard]] base::Status Configure(const nlohmann::json& props) override;

    // The text without colour mark-up.
    static std::string StripMarkup(const std::string& text);

private:
    std::string _text;
};

}  // namespace ui
