#pragma once
// The framework's procedure base: a state of the ProcedureFsm. Its handlers do nothing, so an
// override need not call them.

#include <typeinfo>

namespace framework {

class ProcedureFsm;

class FsmProcedure {
public:
    virtual ~FsmProcedure() = default;

    virtual void OnInit(ProcedureFsm& procedureOwner) {}
    virtual void OnEnter(ProcedureFsm& procedureOwner) {}
    virtual void OnUpdate(ProcedureFsm& procedureOwner, float elapseSeconds, float realElapseSeconds) {}
    virtual void OnLeave(ProcedureFsm& procedureOwner, bool isShutdown) {}
    virtual void OnDestroy(ProcedureFsm& procedureOwner) {}

protected:
    // Changes the state machine to the procedure of type T, synchronously: this procedure's
    // OnLeave, the switch, T's OnEnter, then the call returns. Refused with an error log when T
    // is not listed.
    template <class T>
    void ChangeState(ProcedureFsm& procedureOwner);
};

}  // namespace framework

#include "platform/framework/ProcedureFsm.h"

namespace framework {
template <class T>
void FsmProcedure::ChangeState(ProcedureFsm& procedureOwner) {
    procedureOwner.ChangeState(typeid(T));
}
}  // namespace framework
