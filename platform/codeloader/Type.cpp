#include "platform/codeloader/Type.h"

namespace codeloader {

std::optional<Method> Type::GetMethod(std::string_view name) const {
    for (size_t i = 0; i < _entry->MethodCount; ++i) {
        if (name == _entry->Methods[i].Name) return Method(&_entry->Methods[i]);
    }
    return std::nullopt;
}

std::vector<Method> Type::GetMethods() const {
    std::vector<Method> methods;
    methods.reserve(_entry->MethodCount);
    for (size_t i = 0; i < _entry->MethodCount; ++i) methods.emplace_back(&_entry->Methods[i]);
    return methods;
}

}  // namespace codeloader
