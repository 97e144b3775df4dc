/*
 * Runs a fixed list of procedures, one of them current at a time. Start enters the first by name;
 * after that procedures switch by type through ChangeState, which receives control from inside
 * their own handlers or from outside. Both paths end in Enter, which sets the current procedure
 * before calling its OnEnter. Shutdown ends the machine for good. A separate registry maps type
 * names to factories that create the procedures.
 */
#include "platform/framework/ProcedureFsm.h"

#include "platform/engine/Transcript.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/FsmProcedure.h"

#include <cxxabi.h>

#include <cstdlib>

namespace framework {
namespace {
// A function-local map, because registrations run during static initialization, where the order
// across source files is not fixed.
std::map<std::string, ProcedureRegistry::Factory>& Factories() {
    static std::map<std::string, ProcedureRegistry::Factory> f;
    return f;
}
std::string Demangle(const char* name) {
    int status = 0;
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && d ? d : name;
    // The demangled text is allocated with malloc, so it is freed here after being copied; free
    // accepts null when demangling failed.
    std::free(d);
    return out;
}
std::string ShortName(const std::string& typeName) {
    auto dot = typeName.rfind('.');
    return dot == std::string::npos ? typeName : typeName.substr(dot + 1);
}
}  // namespace

void ProcedureRegistry::Register(const std::string& typeName, Factory factory) {
    // A second registration under the same name replaces the first.
    Factories()[typeName] = std::move(factory);
}

std::shared_ptr<FsmProcedure> ProcedureRegistry::Create(const std::string& typeName) {
    auto it = Factories().find(typeName);
    return it == Factories().end() ? nullptr : it->second();
}

ProcedureFsm::ProcedureFsm(std::vector<Entry> procedures) : _procedures(std::move(procedures)) {
    // The list is already stored, so an OnInit handler can look up the other procedures.
    for (auto& e : _procedures) e.procedure->OnInit(*this);
}

// Calls no handlers; OnLeave and OnDestroy run only through Shutdown.
ProcedureFsm::~ProcedureFsm() = default;

base::Status ProcedureFsm::Start(const std::string& typeName) {
    for (size_t i = 0; i < _procedures.size(); ++i)
        if (_procedures[i].typeName == typeName) {
            Enter(i);
            return base::Status::Ok();
        }
    const std::string text = "ProcedureFsm: entrance procedure '" + typeName + "' is not in the procedure list";
    AppLog::Error(text);
    return base::Status::Error(base::StatusCode::NotFound, text);
}

void ProcedureFsm::Enter(size_t index) {
    _currentIndex = index;
    _current = _procedures[index].procedure.get();
    engine::Transcript::Record("procedure", {{"name", ShortName(_procedures[index].typeName)}});
    // Must stay last: OnEnter may call ChangeState, and nothing afterwards may overwrite the
    // procedure that the nested call made current.
    _current->OnEnter(*this);
}

const std::string& ProcedureFsm::CurrentProcedureName() const {
    static const std::string none;
    return _current ? _procedures[_currentIndex].typeName : none;
}

bool ProcedureFsm::HasProcedure(const std::type_info& type) const {
    // Compares the exact dynamic type, so asking for a base class finds nothing, whereas
    // GetProcedure also accepts one.
    for (auto& e : _procedures)
        if (typeid(*e.procedure) == type) return true;
    return false;
}

void ProcedureFsm::Update(float elapseSeconds, float realElapseSeconds) {
    if (_current && !_shutdown) _current->OnUpdate(*this, elapseSeconds, realElapseSeconds);
}

void ProcedureFsm::ChangeState(const std::type_info& type) {
    if (_shutdown) return;
    for (size_t i = 0; i < _procedures.size(); ++i) {
        if (typeid(*_procedures[i].procedure) != type) continue;
        // Reached only once the target is found, so a refused change leaves the current procedure
        // running. Changing to the current type leaves and enters it again.
        if (_current) _current->OnLeave(*this, false);
        Enter(i);
        return;
    }
    AppLog::Error("ProcedureFsm: can not change state to '{0}', it is not in the procedure list",
                  Demangle(type.name()));
}

void ProcedureFsm::Shutdown() {
    if (_shutdown) return;
    // Set before the handlers run, so a ChangeState from OnLeave or OnDestroy is ignored.
    _shutdown = true;
    if (_current) _current->OnLeave(*this, true);
    for (auto& e : _procedures) e.procedure->OnDestroy(*this);
}

}  // namespace framework
