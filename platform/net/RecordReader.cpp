/*
 * Checks JSON members against the field types of a record and copies them out, keeping the first
 * failure as text with the member's path. The header's templates look members up and call the
 * ReadValue overloads here, which either fill the output and return true or record a reason
 * through Fail and return false.
 */
#include "platform/net/RecordReader.h"

#include <cstdlib>
#include <limits>

namespace net {

RecordReader::RecordReader(const JsonValue& value, std::string path) : _path(std::move(path)) {
    // Only a pointer is kept, so the value must outlive the reader.
    if (value.IsObject()) _object = &value;
    else
        Fail((_path.empty() ? std::string("record") : "member " + _path) + ": expected object, got " +
             JsonKindName(value.Kind()));
}

RecordReader& RecordReader::ReadObject(std::string_view name, std::optional<JsonValue>& out) {
    // Also guards the pointer below: _object is null only when the constructor has already
    // recorded a failure.
    if (!Ok()) return *this;
    const JsonValue* member = _object->Find(name);
    if (!member || member->IsNull()) {
        out.reset();
    } else if (!member->IsObject()) {
        WrongKind(MemberPath(name), "object or null", *member);
    } else {
        out = *member;
    }
    return *this;
}

bool RecordReader::ReadValue(const JsonValue& value, std::string& out, const std::string& path) {
    const std::string* text = value.GetString();
    if (!text) return WrongKind(path, "string", value);
    out = *text;
    return true;
}

bool RecordReader::ReadValue(const JsonValue& value, bool& out, const std::string& path) {
    auto b = value.GetBool();
    if (!b) return WrongKind(path, "bool", value);
    out = *b;
    return true;
}

bool RecordReader::ReadValue(const JsonValue& value, int32_t& out, const std::string& path) {
    auto i = value.GetInteger();
    // A big integer is still an integer, so it passes this check and is reported as out of range
    // instead of as the wrong kind.
    if (!i && !value.IsBigInteger()) return WrongKind(path, "integer", value);
    // A missing i here means a big integer; testing it first keeps *i from being read when empty.
    if (!i || *i < std::numeric_limits<int32_t>::min() || *i > std::numeric_limits<int32_t>::max())
        return Fail("member " + path + ": integer out of the 32-bit range");
    out = static_cast<int32_t>(*i);
    return true;
}

bool RecordReader::ReadValue(const JsonValue& value, int64_t& out, const std::string& path) {
    auto i = value.GetInteger();
    if (!i && !value.IsBigInteger()) return WrongKind(path, "integer", value);
    if (!i) return Fail("member " + path + ": integer out of the 64-bit range");
    out = *i;
    return true;
}

bool RecordReader::ReadValue(const JsonValue& value, double& out, const std::string& path) {
    // Any numeric kind is accepted, and large integers are rounded to a double.
    if (auto f = value.GetFloat()) out = *f;
    else if (auto i = value.GetInteger()) out = static_cast<double>(*i);
    else if (auto* big = value.GetBigIntegerText()) out = std::strtod(big->c_str(), nullptr);
    else return WrongKind(path, "number", value);
    return true;
}

bool RecordReader::ReadValue(const JsonValue& value, JsonValue& out, const std::string&) {
    out = value;
    return true;
}

// Builds dotted paths: "code" under "data" gives "data.code", and at the root just "code".
std::string RecordReader::MemberPath(std::string_view name) const {
    if (_path.empty()) return std::string(name);
    std::string path = _path;
    path += '.';
    path += name;
    return path;
}

bool RecordReader::WrongKind(const std::string& path, const char* expected, const JsonValue& got) {
    return Fail("member " + path + ": expected " + expected + ", got " + JsonKindName(got.Kind()));
}

bool RecordReader::Fail(std::string reason) {
    // An empty _error is what Ok takes as success, so a reason must never be empty.
    if (_error.empty()) _error = std::move(reason);
    return false;
}

}  // namespace net
