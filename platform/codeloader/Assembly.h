#pragma once
// A loaded code assembly: a downloadable module mapped from bytes, or a built-in one linked into
// the executable. Made only by the CodeLoader, which has checked its reflection table. A module
// is never unmapped (its code may be referenced from anywhere once it ran), so an Assembly and
// the Types and Methods it hands out stay valid for the life of the process.

#include "platform/codeloader/ModuleAbi.h"
#include "platform/codeloader/Type.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace codeloader {

class Assembly {
public:
    Assembly(const Assembly&) = delete;
    Assembly& operator=(const Assembly&) = delete;

    // The module's own simple name ("GameLogic"), from its table.
    const std::string& SimpleName() const { return _simpleName; }
    // The type of that exact full name ("GameApp", "Ns.Type"), or none.
    std::optional<Type> GetType(std::string_view fullName) const;
    std::vector<Type> GetTypes() const;

    bool IsBuiltIn() const { return _builtIn; }
    // SHA-256 (lower-case hex) of the image it was loaded from; empty for a built-in assembly.
    const std::string& ImageSha256() const { return _imageSha256; }

private:
    friend class CodeLoader;
    Assembly(const ModuleTable& table, bool builtIn, std::string imageSha256);

    const ModuleTable& _table;
    std::string _simpleName;
    bool _builtIn;
    std::string _imageSha256;
};

}  // namespace codeloader
