#pragma once
// The contract between the host executable and a downloadable code module (a shared object).
//
// A module exports exactly one C symbol, CODELOADER_ENTRY_SYMBOL, which returns its reflection
// table: the module's simple name, its types by full name ("GameApp", "Ns.Type") and each type's
// public static methods by name. Everything else in a module is hidden (see CodeModule.cmake),
// and a module calls host code (GlobalConfig, the platform bridge, Assembly) through the
// executable's exported symbols.
//
// Values cross the boundary as codeloader::Object, a tagged union built only from standard types
// whose layout both sides share. Nothing here relies on typeid or std::any: a module built with
// hidden visibility has type_info objects of its own, so a type test across the boundary would
// fail. Reference kinds (arrays, the assembly list) are held by shared_ptr, so the very object the
// caller passed is the one the callee sees.
//
// A module stays mapped for the life of the process once loaded, so the table, its strings and
// its function pointers may be kept without further ownership.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace codeloader {

class Assembly;
class Object;

using ObjectArray = std::vector<Object>;
using AssemblyList = std::vector<std::shared_ptr<Assembly>>;

class Object {
public:
    enum class Kind : uint8_t { Null, Bool, Integer, Float, String, Array, AssemblyList };

    Object() = default;
    Object(std::nullptr_t) {}
    explicit Object(bool value) : _value(value) {}
    Object(int32_t value) : _value(static_cast<int64_t>(value)) {}
    Object(int64_t value) : _value(value) {}
    Object(double value) : _value(value) {}
    Object(std::string value) : _value(std::move(value)) {}
    Object(const char* value) : _value(std::string(value)) {}
    Object(std::shared_ptr<ObjectArray> value) : _value(std::move(value)) {}
    Object(std::shared_ptr<AssemblyList> value) : _value(std::move(value)) {}

    Kind GetKind() const { return static_cast<Kind>(_value.index()); }
    bool IsNull() const { return GetKind() == Kind::Null; }

    // Each accessor answers null when the object holds another kind.
    const bool* AsBool() const { return std::get_if<bool>(&_value); }
    const int64_t* AsInteger() const { return std::get_if<int64_t>(&_value); }
    const double* AsFloat() const { return std::get_if<double>(&_value); }
    const std::string* AsString() const { return std::get_if<std::string>(&_value); }
    std::shared_ptr<ObjectArray> AsArray() const { return Get<std::shared_ptr<ObjectArray>>(); }
    std::shared_ptr<AssemblyList> AsAssemblyList() const { return Get<std::shared_ptr<AssemblyList>>(); }

private:
    template <class T>
    T Get() const {
        const T* p = std::get_if<T>(&_value);
        return p ? *p : T();
    }

    // The alternatives' order is the order of Kind.
    std::variant<std::monostate, bool, int64_t, double, std::string, std::shared_ptr<ObjectArray>,
                 std::shared_ptr<AssemblyList>>
        _value;
};

// A public static method: called with one Object per declared parameter. Exceptions it raises
// pass to the caller of Method::Invoke unchanged.
using StaticMethod = Object (*)(const ObjectArray& args);

struct MethodEntry {
    const char* Name;
    int32_t ParameterCount;
    StaticMethod Function;
};

struct TypeEntry {
    const char* FullName;
    const MethodEntry* Methods;
    size_t MethodCount;
};

inline constexpr uint32_t ABI_VERSION = 1;

struct ModuleTable {
    uint32_t AbiVersion;  // ABI_VERSION of the headers the module was built with
    const char* SimpleName;
    const TypeEntry* Types;
    size_t TypeCount;
};

// Registers a table linked into the executable itself as a built-in assembly (defined by the
// host's codeloader library).
void RegisterBuiltInModule(const ModuleTable& table);

}  // namespace codeloader

#define CODELOADER_ENTRY_SYMBOL "codeloader_module_table"

// Exports `table` (a codeloader::ModuleTable with static storage) as the module's entry.
#define CODELOADER_MODULE_ENTRY(table)                                                                             \
    extern "C" __attribute__((visibility("default"))) const ::codeloader::ModuleTable* codeloader_module_table() { \
        return &(table);                                                                                           \
    }

// Registers `table` as a built-in assembly from a static initialiser (code linked into the
// executable, such as the main logic in the editor simulation). From a static library, link the
// library whole, or the linker drops the initialiser with the unreferenced object file.
#define CODELOADER_BUILT_IN_MODULE(table)                                                                            \
    namespace {                                                                                                      \
    [[maybe_unused]] const bool CODELOADER_BUILT_IN_REGISTERED = (::codeloader::RegisterBuiltInModule(table), true); \
    }

// Entry of a source that is built both ways: a downloadable module under add_code_module()
// (which defines CODELOADER_BUILDING_MODULE), a built-in assembly otherwise.
#ifdef CODELOADER_BUILDING_MODULE
#define CODELOADER_EXPORT_MODULE(table) CODELOADER_MODULE_ENTRY(table)
#else
#define CODELOADER_EXPORT_MODULE(table) CODELOADER_BUILT_IN_MODULE(table)
#endif
