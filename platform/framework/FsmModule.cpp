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
    // StartProcedures checked that the entrance is listed; a refusal would be logged by Start.
    if (auto f = fsm.lock()) (void)f->Start(entrance);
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

base::Result<std::shared_ptr<ProcedureFsm>> FsmModule::StartProcedures(const std::vector<std::string>& typeNames,
                                                                       const std::string& entrance) {
    // Each refusal is logged as before and answered with the same text.
    auto refuse = [](std::string text) {
        AppLog::Error(text);
        return base::Status::Error(base::StatusCode::InvalidArgument, std::move(text));
    };
    if (_fsm) {
        return refuse("ProcedureFsm: the procedures are started already; a second start is refused");
    }
    if (typeNames.empty()) {
        return refuse("ProcedureFsm: the settings list no procedures");
    }
    std::vector<ProcedureFsm::Entry> entries;
    for (auto& name : typeNames) {
        auto p = ProcedureRegistry::Create(name);
        if (!p) {
            return refuse("ProcedureFsm: can not create procedure '" + name + "': no such procedure type");
        }
        entries.push_back({name, std::move(p)});
    }
    if (std::find(typeNames.begin(), typeNames.end(), entrance) == typeNames.end()) {
        return refuse("ProcedureFsm: entrance procedure '" + entrance + "' is not in the procedure list");
    }
    _fsm = std::make_shared<ProcedureFsm>(std::move(entries));
    EnterNextFrame(_fsm, entrance);
    return _fsm;
}

}  // namespace framework
