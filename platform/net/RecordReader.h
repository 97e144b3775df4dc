#pragma once
// Reads a wire record from a JSON object by the rules every answer of the servers follows:
// a member that is absent reads as empty (text "", bool false, number 0, std::optional none),
// a member that is JSON null reads as none (or empty for a plain field), members the record does
// not name are ignored, and a member of the wrong JSON kind (or an integer out of the field's
// range) fails the whole record. The first failure is kept; later reads do nothing.
//
// A record type declares `void ReadJson(net::RecordReader& reader)` and reads its members there:
//     void ReadJson(net::RecordReader& r) { r.Read("storeUrl", storeUrl).Read("hotfixUrl", hotfixUrl); }
// Fields may be std::string, bool, int32_t, int64_t, double, net::JsonValue (any kind), another
// record, std::vector of any of these, or std::optional of any of these.

#include "platform/net/JsonValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace net {

class RecordReader;

template <class T>
concept ReadableRecord = requires(T& record, RecordReader& reader) {
    record.ReadJson(reader);
};

class RecordReader {
public:
    // A value that is not an object (JSON null included) fails at once. path names the value in
    // error texts ("data.versionInfo").
    explicit RecordReader(const JsonValue& value, std::string path = "");

    bool Ok() const { return _error.empty(); }
    // Which member failed and why ("member data.code: expected integer, got string").
    const std::string& Error() const { return _error; }

    template <class T>
    RecordReader& Read(std::string_view name, T& out) {
        if (!Ok()) return *this;
        const JsonValue* member = _object ? _object->Find(name) : nullptr;
        if (!member || member->IsNull()) {
            out = T{};
            return *this;
        }
        T value{};
        if (ReadValue(*member, value, MemberPath(name))) out = std::move(value);
        return *this;
    }

    template <class T>
    RecordReader& Read(std::string_view name, std::optional<T>& out) {
        if (!Ok()) return *this;
        const JsonValue* member = _object ? _object->Find(name) : nullptr;
        if (!member || member->IsNull()) {
            out.reset();
            return *this;
        }
        T value{};
        if (ReadValue(*member, value, MemberPath(name))) out = std::move(value);
        return *this;
    }

    // A member that must be a JSON object or null (free-form objects such as parameter maps).
    RecordReader& ReadObject(std::string_view name, std::optional<JsonValue>& out);

    // Reads a whole record from a value; a failure (InvalidArgument) says which member failed
    // and why.
    template <ReadableRecord T>
    [[nodiscard]] static base::Result<T> ReadRecord(const JsonValue& value) {
        RecordReader reader(value);
        T record{};
        if (reader.Ok()) record.ReadJson(reader);
        if (!reader.Ok()) return base::Status::Error(base::StatusCode::InvalidArgument, reader.Error());
        return record;
    }
    // The same as an optional with the reason written to `error` when given; kept for the HTTP
    // client, which keeps the reason beside an optional envelope.
    template <ReadableRecord T>
    static std::optional<T> ReadRecord(const JsonValue& value, std::string* error) {
        auto record = ReadRecord<T>(value);
        if (!record.IsOk()) {
            if (error) *error = record.GetStatus().Text();
            return std::nullopt;
        }
        return std::move(record).Value();
    }

private:
    bool ReadValue(const JsonValue& value, std::string& out, const std::string& path);
    bool ReadValue(const JsonValue& value, bool& out, const std::string& path);
    bool ReadValue(const JsonValue& value, int32_t& out, const std::string& path);
    bool ReadValue(const JsonValue& value, int64_t& out, const std::string& path);
    bool ReadValue(const JsonValue& value, double& out, const std::string& path);
    bool ReadValue(const JsonValue& value, JsonValue& out, const std::string& path);

    template <ReadableRecord T>
    bool ReadValue(const JsonValue& value, T& out, const std::string& path) {
        RecordReader nested(value, path);
        if (nested.Ok()) out.ReadJson(nested);
        if (!nested.Ok()) return Fail(nested.Error());
        return true;
    }

    template <class T>
    bool ReadValue(const JsonValue& value, std::vector<T>& out, const std::string& path) {
        const JsonValue::Array* items = value.GetArray();
        if (!items) return WrongKind(path, "array", value);
        out.clear();
        out.reserve(items->size());
        for (size_t i = 0; i < items->size(); ++i) {
            T item{};
            if (!ReadValue((*items)[i], item, path + "[" + std::to_string(i) + "]")) return false;
            out.push_back(std::move(item));
        }
        return true;
    }

    template <class T>
    bool ReadValue(const JsonValue& value, std::optional<T>& out, const std::string& path) {
        if (value.IsNull()) {
            out.reset();
            return true;
        }
        T item{};
        if (!ReadValue(value, item, path)) return false;
        out = std::move(item);
        return true;
    }

    std::string MemberPath(std::string_view name) const;
    bool WrongKind(const std::string& path, const char* expected, const JsonValue& got);
    bool Fail(std::string reason);

    const JsonValue* _object = nullptr;
    std::string _path;
    std::string _error;
};

}  // namespace net
