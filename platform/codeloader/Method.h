#pragma once
// A public static method of a loaded type. A light handle: the entry it points to lives in a
// module that stays mapped for the life of the process.

#include "platform/codeloader/ModuleAbi.h"

#include <string>

namespace codeloader {

class Method {
public:
    explicit Method(const MethodEntry* entry) : _entry(entry) {}

    std::string Name() const { return _entry->Name; }
    int32_t ParameterCount() const { return _entry->ParameterCount; }
    bool IsStatic() const { return true; }

    // Calls the method with one element of `args` per parameter. Raises
    // TargetParameterCountException on another length; whatever the method raises passes on.
    Object Invoke(const ObjectArray& args) const;

private:
    const MethodEntry* _entry;
};

}  // namespace codeloader
