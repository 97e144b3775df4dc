#pragma once
// The entrance: window manager, stored language, stored sound settings; passes on to the
// splash at its first update.

#include "GameScripts/Procedure/ProcedureBase.h"
#include "platform/framework/AudioModule.h"

namespace Procedure {

class ProcedureLaunch : public ProcedureBase {
public:
    bool UseNativeDialog() const override { return true; }
    void OnInit(framework::ProcedureFsm& procedureOwner) override;
    void OnEnter(framework::ProcedureFsm& procedureOwner) override;
    void OnUpdate(framework::ProcedureFsm& procedureOwner, float elapseSeconds, float realElapseSeconds) override;

private:
    void InitLanguageSettings();
    void InitSoundSettings();
    std::shared_ptr<framework::AudioModule> _audioModule;
};

}  // namespace Procedure
