#include "platform/ui/ProgressFillBar.h"

#include "platform/engine/Templates.h"
#include "platform/engine/Transcript.h"

namespace ui {

void ProgressFillBar::SetFraction(float fraction) {
    _fraction = fraction;
    if (IsObserved()) engine::Transcript::Record("progress", {{"window", ObservedWindow()}, {"value", fraction}});
}

std::string ProgressFillBar::Configure(const nlohmann::json& props) {
    if (!props.is_object()) return "props must be an object";
    if (auto f = props.find("fraction"); f != props.end()) {
        if (!f->is_number()) return "fraction must be a number";
        _fraction = f->get<float>();
    }
    return "";
}

}  // namespace ui

using ui::ProgressFillBar;
ENGINE_REGISTER_COMPONENT(ProgressFillBar, "ProgressFillBar")
