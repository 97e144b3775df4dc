#pragma once
// Writes a wire record as a JSON object whose members come in the order they are written
// (nlohmann::ordered_json), which is the order the record lists them in.
//
// A record type declares `void WriteJson(net::RecordWriter& writer) const`:
//     void WriteJson(net::RecordWriter& w) const { w.Write("platform", platform).Write("appVersion", appVersion); }
// Values may be texts, bools, integers, doubles, net::JsonValue, other records, std::vector of
// these, or std::optional of these (none is written as JSON null).

#include "platform/net/JsonValue.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace net {

class RecordWriter;

template <class T>
concept WritableRecord = requires(const T& record, RecordWriter& writer) {
    record.WriteJson(writer);
};

class RecordWriter {
public:
    template <class T>
    RecordWriter& Write(std::string_view name, const T& value) {
        _json[std::string(name)] = ToJson(value);
        return *this;
    }

    const nlohmann::ordered_json& Json() const { return _json; }

    // The JSON form of a record or value.
    template <class T>
    static nlohmann::ordered_json ToJson(const T& value) {
        if constexpr (WritableRecord<T>) {
            RecordWriter nested;
            value.WriteJson(nested);
            return nested._json;
        } else if constexpr (std::is_same_v<T, JsonValue>) {
            return value.ToNlohmann();
        } else {
            return nlohmann::ordered_json(value);
        }
    }
    template <class T>
    static nlohmann::ordered_json ToJson(const std::optional<T>& value) {
        return value ? ToJson(*value) : nlohmann::ordered_json(nullptr);
    }
    template <class T>
    static nlohmann::ordered_json ToJson(const std::vector<T>& items) {
        auto out = nlohmann::ordered_json::array();
        for (const auto& item : items) out.push_back(ToJson(item));
        return out;
    }

private:
    nlohmann::ordered_json _json = nlohmann::ordered_json::object();
};

}  // namespace net
