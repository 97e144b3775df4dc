#pragma once
// The audio module: switches and volumes of music, sound and UI sound. This app plays no
// audio; the values are held for whoever reads them.

#include "platform/base/IModule.h"

namespace framework {

class AudioModule : public base::IModule {
public:
    bool MusicEnable = true;
    float MusicVolume = 1.0f;
    bool SoundEnable = true;
    float SoundVolume = 1.0f;
    bool UISoundEnable = true;
    float UISoundVolume = 1.0f;
};

}  // namespace framework
