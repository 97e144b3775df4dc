#pragma once
// A bar that sizes its fill by a fraction: full length × fraction, 0 empty, 1 full. The
// fraction is kept as set, unclamped; drawing clamps.

#include "platform/ui/Widget.h"

namespace ui {

class ProgressFillBar : public Widget {
public:
    float Fraction() const { return _fraction; }
    void SetFraction(float fraction);
    [[nodiscard]] base::Status Configure(const nlohmann::json& props) override;

private:
    float _fraction = 0;
};

}  // namespace ui
