#pragma once
// The JSON object model: an immutable tree of values that keeps what the wire said. Objects keep
// their members in document order under their exact, case-sensitive names; numbers keep their
// kind, so that an integer literal beyond the 64-bit signed range (a big integer) stays apart
// from a float literal. Copies share the tree, which is never changed after it is built, so a
// value may be handed from the network thread to the main thread as it stands.

#include "platform/base/Result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace net {

enum class JsonKind { Null, Bool, Integer, BigInteger, Float, String, Array, Object };
const char* JsonKindName(JsonKind kind);  // "null", "bool", "integer", "big integer", ...

class JsonValue {
public:
    using Array = std::vector<JsonValue>;
    using Member = std::pair<std::string, JsonValue>;
    using Object = std::vector<Member>;

    // Bounds of Parse. Deep nesting is refused while parsing because copying, dumping and even
    // destroying a tree recurses once per level.
    struct ParseLimits {
        size_t MaxDepth = 64;
        size_t MaxBytes = 8 * 1024 * 1024;
    };

    JsonValue() = default;  // null
    static JsonValue FromBool(bool value);
    static JsonValue FromInteger(int64_t value);
    static JsonValue FromFloat(double value);
    static JsonValue FromString(std::string value);
    // An integer literal outside the 64-bit signed range, kept as its decimal text
    // (an optional '-' followed by digits).
    static JsonValue FromBigInteger(std::string decimalText);
    static JsonValue FromArray(Array items);
    // Later members with a name already present replace the earlier value in its place.
    static JsonValue FromObject(Object members);

    // Parses UTF-8 JSON text. Fails with a readable reason for malformed text, invalid UTF-8,
    // nesting deeper than MaxDepth, a number outside the double range (InvalidArgument) or text
    // longer than MaxBytes (TooLarge).
    [[nodiscard]] static base::Result<JsonValue> Parse(std::string_view text);
    [[nodiscard]] static base::Result<JsonValue> Parse(std::string_view text, const ParseLimits& limits);
    // The same with the reason written to `error` when given; kept for the HTTP client, which
    // keeps the reason beside an optional body.
    static std::optional<JsonValue> Parse(std::string_view text, std::string* error);
    static std::optional<JsonValue> Parse(std::string_view text, const ParseLimits& limits, std::string* error);

    // Converts a nlohmann value (records built by the app, tests). Unsigned values above the
    // 64-bit signed range become big integers.
    static JsonValue FromNlohmann(const nlohmann::ordered_json& value);
    // The reverse; a big integer becomes the nearest double, as nlohmann has no such kind.
    nlohmann::ordered_json ToNlohmann() const;

    JsonKind Kind() const { return _kind; }
    bool IsNull() const { return _kind == JsonKind::Null; }
    bool IsBool() const { return _kind == JsonKind::Bool; }
    bool IsInteger() const { return _kind == JsonKind::Integer; }
    bool IsBigInteger() const { return _kind == JsonKind::BigInteger; }
    bool IsFloat() const { return _kind == JsonKind::Float; }
    bool IsString() const { return _kind == JsonKind::String; }
    bool IsArray() const { return _kind == JsonKind::Array; }
    bool IsObject() const { return _kind == JsonKind::Object; }

    // Each reader answers none (or null) when the value is of another kind.
    std::optional<bool> GetBool() const;
    std::optional<int64_t> GetInteger() const;
    std::optional<double> GetFloat() const;
    const std::string* GetString() const;
    const std::string* GetBigIntegerText() const;
    const Array* GetArray() const;
    const Object* GetObject() const;

    // The member of an object by its exact name; null when absent or when this is no object.
    const JsonValue* Find(std::string_view name) const;
    // Items of an array or members of an object; 0 for the other kinds.
    size_t Size() const;

    // Indented text (four spaces, one member or item per line). Never throws: text that is not
    // valid UTF-8 (possible only in values built by hand) is written with U+FFFD in its place.
    std::string ToIndentedString(int indent = 4) const;
    std::string ToCompactString() const;

    friend bool operator==(const JsonValue& a, const JsonValue& b);

private:
    // Members with a name index once an object is large enough for linear lookups to matter.
    struct ObjectData {
        Object members;
        std::unordered_map<std::string_view, size_t> index;  // views into members' names
    };
    using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, std::shared_ptr<const Array>,
                                 std::shared_ptr<const ObjectData>>;
    JsonValue(JsonKind kind, Storage storage) : _kind(kind), _storage(std::move(storage)) {}
    void Write(std::string& out, int indent, int level) const;

    JsonKind _kind = JsonKind::Null;
    Storage _storage;
};

}  // namespace net
