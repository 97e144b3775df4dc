#pragma once
// A type of a loaded assembly, as its module's reflection table describes it: a full name and
// its public static methods.

#include "platform/codeloader/Method.h"
#include "platform/codeloader/ModuleAbi.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace codeloader {

class Type {
public:
    explicit Type(const TypeEntry* entry) : _entry(entry) {}

    std::string FullName() const { return _entry->FullName; }
    // The public method of that exact name (case-sensitive), or none. Only public static methods
    // are ever listed in a table.
    std::optional<Method> GetMethod(std::string_view name) const;
    std::vector<Method> GetMethods() const;

private:
    const TypeEntry* _entry;
};

}  // namespace codeloader
