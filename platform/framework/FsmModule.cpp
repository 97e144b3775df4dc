#include "platform/framework/FsmModule.h"

#include "platform/framework/AppLog.h"
#include "platform/framework/FsmProcedure.h"
#include "platform/tasks/Task.h"

#include <algorithm>

namespace framework {
namespace {
// A member-less coroutine: state arrives as parameters (g++ 12 drops lambda captures).
tasks::FireAndForget EnterNextFrame(std::weak_ptr<ProcedureFsm> fsm, std::string entrance) {
    co_await tasks::NextFrame();
    if (auto f = fsm.lock()) f->Start(entrance);
}
}  // namespace

void FsmModule::Update(float elapseSeconds, float realElapseSeconds) {
    if (auto fsm = _fsm) fsm->Update(elapseSeconds, realElapseSeconds);
}

void FsmModule::Shutdown() {
    // The procedures stay allocated: callbacks they handed out (boxes, requests) may still hold
    // them until the module itself goes.
    if (_fsm) _fsm->Shutdown();
}

void FsmModule::ResetForTests() {
    Shutdown();
    _fsm.reset();
}

std::shared_ptr<ProcedureFsm> FsmModule::StartProcedures(const std::vector<std::string>& typeNames,
                                                         const std::string& entrance) {
    if (_fsm) {
        AppLog::Error("ProcedureFsm: the procedures are started already; a second start is refused");
        return nullptr;
    }
    if (typeNames.empty()) {
        AppLog::Error("ProcedureFsm: the settings list no procedures");
        return nullptr;
    }
    std::vector<ProcedureFsm::Entry> entries;
    for (auto& name : typeNames) {
        auto p = ProcedureRegistry::Create(name);
        if (!p) {
            AppLog::Error("ProcedureFsm: can not create procedure '{0}': no such procedure type", name);
            return nullptr;
        }
        entries.push_back({name, std::move(p)});
    }
    if (std::find(typeNames.begin(), typeNames.end(), entrance) == typeNames.end()) {
        AppLog::Error("ProcedureFsm: entrance procedure '{0}' is not in the procedure list", entrance);
        return nullptr;
    }
    _fsm = std::make_shared<ProcedureFsm>(std::move(entries));
    EnterNextFrame(_fsm, entrance);
    return _fsm;
}

}  // namespace framework
