#pragma once
// The state-machine module: holds the procedure state machine and updates it every frame
// (UpdatePhase::Logic). StartProcedures builds it from the LaunchSettings' procedure list.

#include "platform/base/IModule.h"
#include "platform/base/Result.h"
#include "platform/framework/ProcedureFsm.h"

#include <memory>
#include <string>
#include <vector>

namespace framework {

class FsmModule : public base::IModule {
public:
    base::UpdatePhase Phase() const override { return base::UpdatePhase::Logic; }
    void Update(float elapseSeconds, float realElapseSeconds) override;
    void Shutdown() override;

    // Creates one instance of each listed procedure type and builds the state machine (every
    // OnInit in list order) inside this call; enters the entrance one frame later. A type that
    // cannot be created, or an entrance not in the list, is logged and no procedure is entered.
    // Answers the state machine, or the logged reason it could not be built.
    [[nodiscard]] base::Result<std::shared_ptr<ProcedureFsm>> StartProcedures(const std::vector<std::string>& typeNames,
                                                                              const std::string& entrance);

    ProcedureFsm* Procedures() const { return _fsm.get(); }
    // Test hook: shuts the state machine down and forgets it, so that a test can start again.
    void ResetForTests();

private:
    std::shared_ptr<ProcedureFsm> _fsm;
};

}  // namespace framework
