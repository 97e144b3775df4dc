/*
 * Stores a bar's fraction, from props through Configure or at run time through SetFraction, which
 * also records it for an observed bar.
 */
#include "platform/ui/ProgressFillBar.h"

#include "platform/engine/Templates.h"
#include "platform/engine/Transcript.h"

namespace ui {

void ProgressFillBar::SetFraction(float fraction) {
    _fraction = fraction;
    // Unchanged values are recorded too: setting 0.5 twice on an observed bar gives two entries.
    if (IsObserved()) engine::Transcript::Record("progress", {{"window", ObservedWindow()}, {"value", fraction}});
}

base::Status ProgressFillBar::Configure(const nlohmann::json& props) {
    if (!props.is_object()) return PropsRefused("props must be an object");
    if (auto f = props.find("fraction"); f != props.end()) {
        if (!f->is_number()) return PropsRefused("fraction must be a number");
        _fraction = f->get<float>();
    }
    return base::Status::Ok();
}

}  // namespace ui

using ui::ProgressFillBar;
ENGINE_REGISTER_COMPONENT(ProgressFillBar, "ProgressFillBar")
