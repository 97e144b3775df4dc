/*
 * Keeps a label's text and records changes made through SetText while the label is observed.
 * Configure sets the text without a transcript entry.
 */
#include "platform/ui/Label.h"

#include "platform/engine/Templates.h"
#include "platform/engine/Transcript.h"

#include <regex>

namespace ui {

void Label::SetText(const std::string& text) {
    if (text == _text) return;
    _text = text;
    if (IsObserved())
        engine::Transcript::Record("label",
                                   {{"window", ObservedWindow()}, {"field", ObservedField()}, {"text", _text}});
}

base::Status Label::Configure(const nlohmann::json& props) {
    if (!props.is_object()) return PropsRefused("props must be an object");
    if (auto t = props.find("text"); t != props.end()) {
        if (!t->is_string()) return PropsRefused("text must be a string");
        _text = t->get<std::string>();
    }
    return base::Status::Ok();
}

std::string Label::StripMarkup(const std::string& text) {
    // Static, so the pattern is compiled once. Closing tags and opening tags with 6 to 8 hex
    // digits match; a tag with a colour name stays in the text.
    static const std::regex tag("</?color(=#[0-9A-Fa-f]{6,8})?>");
    return std::regex_replace(text, tag, "");
}

}  // namespace ui

using ui::Label;
ENGINE_REGISTER_COMPONENT(Label, "Label")
