/*
 * Turns JSON text into an immutable value tree and back, and converts the tree to and from
 * nlohmann's ordered form. Parse checks the byte limit, then lets nlohmann's SAX parser drive a
 * builder that keeps one frame per open container; a closed container becomes a value and goes to
 * its parent, or becomes the result when no frame is left. The From functions pair a kind with the
 * matching storage alternative, and the readers, Write and the comparison rely on that pairing.
 * Arrays and objects sit behind shared pointers to const data, so copies share them.
 */
#include "platform/net/JsonValue.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>

namespace net {
namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one (overlong forms,
// surrogates and code points above U+10FFFF are invalid).
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    if (c < 0x80) return 1;
    size_t length;
    uint32_t cp;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07;
    } else return 0;
    // A sequence cut off by the end of the text is refused before its continuation bytes are read.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        unsigned char cc = byte(i + k);
        if ((cc & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82 and ends as
        // 0x20AC.
        cp = (cp << 6) | (cc & 0x3F);
    }
    // The lead byte alone does not rule out overlong forms: E0 80 80 passes the loop but gives 0,
    // which is below 0x800.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return length;
}

// Appends text as a JSON string literal; invalid UTF-8 bytes become U+FFFD.
void WriteString(std::string& out, std::string_view text) {
    static const char* HEX = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            size_t n = Utf8SequenceLength(text, i);
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                // Only one byte is skipped, so scanning resumes at the next byte and no valid
                // character after a bad one is lost. A text ending in the cut-off pair E2 82
                // yields two replacement characters.
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += HEX[c >> 4];
                    out += HEX[c & 0x0F];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

// Shortest text that reads back as the same double, always recognisable as a float.
void WriteFloat(std::string& out, double value) {
    // JSON has no NaN or infinity, so both are written as null and read back as the Null kind, not
    // as Float.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[64];
    // With no precision given, to_chars picks the shortest round-trip form whatever the locale,
    // and that form fits easily in 64 characters.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string_view text(buffer, static_cast<size_t>(end - buffer));
    out.append(text);
    // 3.0 comes out of to_chars as "3", which Parse would read as an Integer; the suffix keeps it
    // a Float. A text such as "1e+30" already carries its mark.
    if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

// Applied to nlohmann's exception messages, which can quote raw bytes of the rejected input, so
// that error texts are valid UTF-8.
std::string SanitizedUtf8(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t n = Utf8SequenceLength(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Builds the tree from nlohmann's SAX events. Parsing stops at the first refused event.
class TreeBuilder {
public:
    using json = nlohmann::json;

    explicit TreeBuilder(const JsonValue::ParseLimits& limits) : _limits(limits) {}

    bool null() { return Add(JsonValue()); }
    bool boolean(bool value) { return Add(JsonValue::FromBool(value)); }
    bool number_integer(json::number_integer_t value) { return Add(JsonValue::FromInteger(value)); }
    bool number_unsigned(json::number_unsigned_t value) {
        // nlohmann reports non-negative integers as unsigned. 9223372036854775807 still fits and
        // stays an Integer, while 9223372036854775808 becomes a BigInteger.
        if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return Add(JsonValue::FromInteger(static_cast<int64_t>(value)));
        return Add(JsonValue::FromBigInteger(std::to_string(value)));
    }
    bool number_float(json::number_float_t value, const json::string_t& raw) {
        // nlohmann turns an integer literal that overflows 64 bits into a float; its raw text
        // still tells the two apart.
        if (raw.find_first_of(".eE") == std::string::npos) return Add(JsonValue::FromBigInteger(raw));
        return Add(JsonValue::FromFloat(value));
    }
    bool string(json::string_t& value) { return Add(JsonValue::FromString(std::move(value))); }
    bool binary(json::binary_t&) { return Refuse("binary values are not JSON"); }

    bool start_object(std::size_t) { return Open(true); }
    bool key(json::string_t& name) {
        // The name waits in the object's own frame until its value is complete. A nested container
        // works in a frame of its own, so the outer name survives while the inner members are
        // read.
        _frames.back().key = std::move(name);
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(false); }
    bool end_array() { return Close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        return Refuse(SanitizedUtf8(ex.what()));
    }

    // Moves the tree out, so it is to be taken once, after parsing has succeeded.
    std::optional<JsonValue> Result() { return std::move(_result); }
    const std::string& Error() const { return _error; }

private:
    // A container still being read; isObject decides whether items or members is filled, and the
    // other stays empty.
    struct Frame {
        bool isObject;
        JsonValue::Array items;
        JsonValue::Object members;  // repeated names are merged by FromObject
        std::string key;
    };

    bool Open(bool isObject) {
        // Checked before the push, so with a MaxDepth of 64 the 65th open container is refused. A
        // scalar at the root needs no frame.
        if (_frames.size() >= _limits.MaxDepth)
            return Refuse("JSON nested deeper than " + std::to_string(_limits.MaxDepth) + " levels");
        _frames.push_back(Frame{isObject, {}, {}, {}});
        return true;
    }

    bool Close() {
        // The frame is taken off the stack before Add runs, because Add attaches the finished
        // container to whatever frame is then on top, which must be its parent.
        Frame frame = std::move(_frames.back());
        _frames.pop_back();
        return Add(frame.isObject ? JsonValue::FromObject(std::move(frame.members))
                                  : JsonValue::FromArray(std::move(frame.items)));
    }

    bool Add(JsonValue value) {
        // With no container open, the value is the root of the document.
        if (_frames.empty()) {
            _result = std::move(value);
            return true;
        }
        Frame& frame = _frames.back();
        if (!frame.isObject) {
            frame.items.push_back(std::move(value));
            return true;
        }
        // Moving the key out is fine because the parser sends a new key event before the next
        // member's value.
        frame.members.emplace_back(std::move(frame.key), std::move(value));
        return true;
    }

    bool Refuse(std::string reason) {
        // The first reason is kept, and the false result passes back through the event to make
        // nlohmann stop.
        if (_error.empty()) _error = std::move(reason);
        return false;
    }

    JsonValue::ParseLimits _limits;
    std::vector<Frame> _frames;
    std::optional<JsonValue> _result;
    std::string _error;
};

}  // namespace

const char* JsonKindName(JsonKind kind) {
    switch (kind) {
        case JsonKind::Null: return "null";
        case JsonKind::Bool: return "bool";
        case JsonKind::Integer: return "integer";
        case JsonKind::BigInteger: return "big integer";
        case JsonKind::Float: return "float";
        case JsonKind::String: return "string";
        case JsonKind::Array: return "array";
        case JsonKind::Object: return "object";
    }
    // Reached only by a value outside the enumerators.
    return "null";
}

// In these factories the kind must match the stored alternative: readers check only _kind before
// calling std::get, which throws on a mismatch.
JsonValue JsonValue::FromBool(bool value) { return JsonValue(JsonKind::Bool, value); }
JsonValue JsonValue::FromInteger(int64_t value) { return JsonValue(JsonKind::Integer, value); }
JsonValue JsonValue::FromFloat(double value) { return JsonValue(JsonKind::Float, value); }
JsonValue JsonValue::FromString(std::string value) { return JsonValue(JsonKind::String, std::move(value)); }
// Shares the std::string alternative with String, so _kind alone tells the two apart. The text is
// not checked here, and Write emits it unquoted as it stands.
JsonValue JsonValue::FromBigInteger(std::string decimalText) {
    return JsonValue(JsonKind::BigInteger, std::move(decimalText));
}
JsonValue JsonValue::FromArray(Array items) {
    return JsonValue(JsonKind::Array, std::make_shared<const Array>(std::move(items)));
}
// Merges in one pass, with seen mapping each name to its position in the result: a=1, b=2, a=3
// becomes a=3, b=2.
JsonValue JsonValue::FromObject(Object members) {
    // Below this count, taken after merging, the index stays empty and Find scans the members.
    constexpr size_t INDEX_FROM_MEMBERS = 8;
    auto data = std::make_shared<ObjectData>();
    data->members.reserve(members.size());
    std::unordered_map<std::string, size_t> seen;
    for (auto& [name, value] : members) {
        // The map copies the name as its key, so the original can still be moved into the member
        // list afterwards.
        auto [it, inserted] = seen.try_emplace(name, data->members.size());
        if (inserted) data->members.emplace_back(std::move(name), std::move(value));
        else data->members[it->second].second = std::move(value);
    }
    // Built once the member vector no longer moves, so the views stay valid.
    if (data->members.size() >= INDEX_FROM_MEMBERS)
        for (size_t i = 0; i < data->members.size(); ++i) data->index.emplace(data->members[i].first, i);
    // Only the pointer changes hands. The ObjectData stays at its address, and being const from
    // here on, its names cannot move away from under the index views.
    return JsonValue(JsonKind::Object, std::shared_ptr<const ObjectData>(std::move(data)));
}

base::Result<JsonValue> JsonValue::Parse(std::string_view text) { return Parse(text, ParseLimits{}); }

std::optional<JsonValue> JsonValue::Parse(std::string_view text, std::string* error) {
    return Parse(text, ParseLimits{}, error);
}

// Flattens the Result into an optional; error is written only on failure, so a caller's earlier
// text stays there after a success.
std::optional<JsonValue> JsonValue::Parse(std::string_view text, const ParseLimits& limits, std::string* error) {
    auto parsed = Parse(text, limits);
    if (!parsed.IsOk()) {
        if (error) *error = parsed.GetStatus().Text();
        return std::nullopt;
    }
    return std::move(parsed).Value();
}

base::Result<JsonValue> JsonValue::Parse(std::string_view text, const ParseLimits& limits) {
    auto fail = [](std::string reason) {
        return base::Status::Error(base::StatusCode::InvalidArgument, std::move(reason));
    };
    // Refused by size alone, before any parsing work or allocation for the tree.
    if (text.size() > limits.MaxBytes)
        return base::Status::Error(base::StatusCode::TooLarge, "JSON text of " + std::to_string(text.size()) +
                                                                   " bytes exceeds the limit of " +
                                                                   std::to_string(limits.MaxBytes) + " bytes");
    TreeBuilder builder(limits);
    bool ok = false;
    try {
        // The whole text must be one JSON value. Anything but whitespace after it raises
        // parse_error, so ok is false even though the builder already holds a root.
        ok = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &builder);
    } catch (const std::exception& ex) {
        // A standard exception thrown during parsing, by nlohmann or by the builder's own work,
        // also ends as an InvalidArgument status.
        return fail(SanitizedUtf8(ex.what()));
    }
    // The builder's reason is preferred because it covers both syntax errors and its own refusals,
    // such as too deep nesting.
    if (!ok) return fail(builder.Error().empty() ? "malformed JSON" : builder.Error());
    auto result = builder.Result();
    if (!result) return fail("empty JSON text");
    return std::move(*result);
}

// Recurses once per level and copies everything, so the result does not depend on the source.
// ParseLimits plays no part here.
JsonValue JsonValue::FromNlohmann(const nlohmann::ordered_json& value) {
    using t = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case t::boolean: return FromBool(value.get<bool>());
        case t::number_integer: return FromInteger(value.get<int64_t>());
        case t::number_unsigned: {
            auto u = value.get<uint64_t>();
            if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                return FromInteger(static_cast<int64_t>(u));
            return FromBigInteger(std::to_string(u));
        }
        case t::number_float: return FromFloat(value.get<double>());
        case t::string: return FromString(value.get<std::string>());
        case t::array: {
            Array items;
            items.reserve(value.size());
            for (const auto& item : value) items.push_back(FromNlohmann(item));
            return FromArray(std::move(items));
        }
        case t::object: {
            Object members;
            members.reserve(value.size());
            // ordered_json iterates in insertion order, so the members keep their order.
            for (const auto& [name, item] : value.items()) members.emplace_back(name, FromNlohmann(item));
            return FromObject(std::move(members));
        }
        // Null lands here, as do binary and discarded values, which have no counterpart in this
        // model.
        default: return JsonValue();
    }
}

nlohmann::ordered_json JsonValue::ToNlohmann() const {
    switch (_kind) {
        case JsonKind::Null: return nullptr;
        case JsonKind::Bool: return std::get<bool>(_storage);
        case JsonKind::Integer: return std::get<int64_t>(_storage);
        case JsonKind::BigInteger: {
            const auto& text = std::get<std::string>(_storage);
            // Digits beyond a double's precision are lost: 9223372036854775809 becomes
            // 9223372036854775808. GetBigIntegerText keeps the exact digits.
            double approx = std::strtod(text.c_str(), nullptr);
            return approx;
        }
        case JsonKind::Float: return std::get<double>(_storage);
        case JsonKind::String: return std::get<std::string>(_storage);
        case JsonKind::Array: {
            auto out = nlohmann::ordered_json::array();
            for (const auto& item : *GetArray()) out.push_back(item.ToNlohmann());
            return out;
        }
        case JsonKind::Object: {
            auto out = nlohmann::ordered_json::object();
            // FromObject left each name once, so every assignment appends a member and the order
            // carries over.
            for (const auto& [name, item] : *GetObject()) out[name] = item.ToNlohmann();
            return out;
        }
    }
    return nullptr;
}

std::optional<bool> JsonValue::GetBool() const {
    if (_kind != JsonKind::Bool) return std::nullopt;
    return std::get<bool>(_storage);
}
std::optional<int64_t> JsonValue::GetInteger() const {
    if (_kind != JsonKind::Integer) return std::nullopt;
    return std::get<int64_t>(_storage);
}
// The numeric readers do not convert: an Integer 3 gives none here, and a caller that accepts
// either kind must ask for both.
std::optional<double> JsonValue::GetFloat() const {
    if (_kind != JsonKind::Float) return std::nullopt;
    return std::get<double>(_storage);
}
// The pointer leads into this value's own storage, so it must not outlive the value or an
// assignment to it.
const std::string* JsonValue::GetString() const {
    return _kind == JsonKind::String ? &std::get<std::string>(_storage) : nullptr;
}
const std::string* JsonValue::GetBigIntegerText() const {
    return _kind == JsonKind::BigInteger ? &std::get<std::string>(_storage) : nullptr;
}
// The pointer does not keep the shared array alive; some JsonValue holding it must outlive the
// use. The same goes for GetObject and Find.
const JsonValue::Array* JsonValue::GetArray() const {
    return _kind == JsonKind::Array ? std::get<std::shared_ptr<const Array>>(_storage).get() : nullptr;
}
const JsonValue::Object* JsonValue::GetObject() const {
    return _kind == JsonKind::Object ? &std::get<std::shared_ptr<const ObjectData>>(_storage)->members : nullptr;
}

const JsonValue* JsonValue::Find(std::string_view name) const {
    if (_kind != JsonKind::Object) return nullptr;
    const ObjectData& data = *std::get<std::shared_ptr<const ObjectData>>(_storage);
    // An empty index means a small object, not an absent name, so the search falls through to the
    // scan.
    if (!data.index.empty()) {
        auto it = data.index.find(name);
        return it == data.index.end() ? nullptr : &data.members[it->second].second;
    }
    for (const auto& [memberName, value] : data.members)
        if (memberName == name) return &value;
    return nullptr;
}

size_t JsonValue::Size() const {
    if (auto* a = GetArray()) return a->size();
    if (auto* o = GetObject()) return o->size();
    return 0;
}

// Appends to one shared buffer, recursing once per level. A negative indent means compact: no line
// breaks, and no space after a colon.
void JsonValue::Write(std::string& out, int indent, int level) const {
    auto newline = [&](int depth) {
        if (indent < 0) return;
        out += '\n';
        // With an indent of 4, an item two levels down starts after 8 spaces.
        out.append(static_cast<size_t>(indent) * static_cast<size_t>(depth), ' ');
    };
    switch (_kind) {
        case JsonKind::Null: out += "null"; return;
        case JsonKind::Bool: out += std::get<bool>(_storage) ? "true" : "false"; return;
        case JsonKind::Integer: out += std::to_string(std::get<int64_t>(_storage)); return;
        case JsonKind::BigInteger: out += std::get<std::string>(_storage); return;
        case JsonKind::Float: WriteFloat(out, std::get<double>(_storage)); return;
        case JsonKind::String: WriteString(out, std::get<std::string>(_storage)); return;
        case JsonKind::Array: {
            const Array& items = *GetArray();
            // An empty container stays on one line even in indented text.
            if (items.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            for (size_t i = 0; i < items.size(); ++i) {
                // The comma goes before every item but the first, so none trails the last.
                if (i) out += ',';
                newline(level + 1);
                items[i].Write(out, indent, level + 1);
            }
            // The closing bracket returns to the container's own level, one step left of its
            // items.
            newline(level);
            out += ']';
            return;
        }
        case JsonKind::Object: {
            const Object& members = *GetObject();
            if (members.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            for (size_t i = 0; i < members.size(); ++i) {
                if (i) out += ',';
                newline(level + 1);
                WriteString(out, members[i].first);
                out += indent < 0 ? ":" : ": ";
                members[i].second.Write(out, indent, level + 1);
            }
            newline(level);
            out += '}';
            return;
        }
    }
}

std::string JsonValue::ToIndentedString(int indent) const {
    std::string out;
    // A negative indent is raised to 0, since Write would take it as a request for compact text.
    // Zero still breaks lines but adds no leading spaces.
    Write(out, indent < 0 ? 0 : indent, 0);
    return out;
}

std::string JsonValue::ToCompactString() const {
    std::string out;
    Write(out, -1, 0);
    return out;
}

// Kinds must match first, so Integer 1 and Float 1.0 differ. Objects are compared member by member
// in order, so the same members in another order are unequal.
bool operator==(const JsonValue& a, const JsonValue& b) {
    if (a._kind != b._kind) return false;
    switch (a._kind) {
        // Containers are compared by content. Comparing the storage would compare the shared
        // pointers, and two equal trees built apart would differ.
        case JsonKind::Array: return *a.GetArray() == *b.GetArray();
        case JsonKind::Object: return *a.GetObject() == *b.GetObject();
        default: return a._storage == b._storage;
    }
}

}  // namespace net
