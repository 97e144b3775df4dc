#include "platform/codeloader/Assembly.h"

namespace codeloader {

Assembly::Assembly(const ModuleTable& table, bool builtIn, std::string imageSha256)
    : _table(table), _simpleName(table.SimpleName), _builtIn(builtIn), _imageSha256(std::move(imageSha256)) {}

std::optional<Type> Assembly::GetType(std::string_view fullName) const {
    for (size_t i = 0; i < _table.TypeCount; ++i) {
        if (fullName == _table.Types[i].FullName) return Type(&_table.Types[i]);
    }
    return std::nullopt;
}

std::vector<Type> Assembly::GetTypes() const {
    std::vector<Type> types;
    types.reserve(_table.TypeCount);
    for (size_t i = 0; i < _table.TypeCount; ++i) types.emplace_back(&_table.Types[i]);
    return types;
}

}  // namespace codeloader
