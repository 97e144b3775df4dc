#pragma once
// A call an animation clip asks for at a point of its time line: the function's name and its
// parameter values.

#include <cstdint>
#include <string>

namespace engine {

class AnimationEvent {
public:
    virtual ~AnimationEvent();

    float TimeSeconds = 0;
    std::string FunctionName;
    std::string StringParameter;
    float FloatParameter = 0;
    int32_t IntParameter = 0;
};

}  // namespace engine
