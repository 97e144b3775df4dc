#pragma once
// The procedure state machine: built from procedure instances (every OnInit in list order),
// started at an entrance, updating the current procedure every frame, changing state
// synchronously and refusing a change to a procedure it does not hold.

#include "platform/base/Status.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace framework {

class FsmProcedure;

class ProcedureFsm {
public:
    struct Entry {
        std::string typeName;  // "Procedure.ProcedureLaunch"
        std::shared_ptr<FsmProcedure> procedure;
    };
    // Runs every OnInit in list order.
    explicit ProcedureFsm(std::vector<Entry> procedures);
    ~ProcedureFsm();

    // Enters the procedure of this type name; an unknown one is refused with an error log.
    [[nodiscard]] base::Status Start(const std::string& typeName);
    void Update(float elapseSeconds, float realElapseSeconds);
    void ChangeState(const std::type_info& type);
    // OnLeave(true) of the current procedure, then every destroy handler.
    void Shutdown();

    FsmProcedure* CurrentProcedure() const { return _current; }
    const std::string& CurrentProcedureName() const;
    bool IsRunning() const { return _current != nullptr; }
    template <class T>
    T* GetProcedure() const {
        for (auto& e : _procedures)
            if (auto* p = dynamic_cast<T*>(e.procedure.get())) return p;
        return nullptr;
    }
    bool HasProcedure(const std::type_info& type) const;
    // Procedure entries in list order.
    const std::vector<Entry>& Procedures() const { return _procedures; }

private:
    void Enter(size_t index);
    std::vector<Entry> _procedures;
    FsmProcedure* _current = nullptr;
    size_t _currentIndex = 0;
    bool _shutdown = false;
};

// Maps procedure type names to factories; the procedures register themselves.
class ProcedureRegistry {
public:
    using Factory = std::function<std::shared_ptr<FsmProcedure>()>;
    static void Register(const std::string& typeName, Factory factory);
    static std::shared_ptr<FsmProcedure> Create(const std::string& typeName);  // nullptr when unknown
};

#define FRAMEWORK_REGISTER_PROCEDURE(Type, NameText)                                                 \
    namespace {                                                                                      \
    const bool registered_procedure_##Type = [] {                                                    \
        ::framework::ProcedureRegistry::Register(NameText, [] { return std::make_shared<Type>(); }); \
        return true;                                                                                 \
    }();                                                                                             \
    }

}  // namespace framework
