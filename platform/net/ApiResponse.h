#pragma once
// The envelope of every login-server answer. `data` holds the record of the request in question:
// ApiResponse keeps it as a JSON value of any kind; ApiResponseOf<TData> reads it as a record,
// so that a `data` the record cannot read makes the whole body "not the envelope".

#include "platform/net/JsonValue.h"
#include "platform/net/RecordReader.h"
#include "platform/net/RecordWriter.h"

#include <cstdint>
#include <optional>
#include <string>

namespace net {

template <class TData>
struct ApiResponseOf {
    int32_t code = 0;
    bool success = false;
    std::optional<std::string> message;  // none when absent or null
    std::optional<TData> data;           // none when absent or null
    int64_t timestamp = 0;

    void ReadJson(RecordReader& r) {
        r.Read("code", code)
            .Read("success", success)
            .Read("message", message)
            .Read("data", data)
            .Read("timestamp", timestamp);
    }
    void WriteJson(RecordWriter& w) const {
        w.Write("code", code)
            .Write("success", success)
            .Write("message", message)
            .Write("data", data)
            .Write("timestamp", timestamp);
    }

    // The envelope read from a parsed body; a failure says why the body is not one.
    [[nodiscard]] static base::Result<ApiResponseOf> FromJson(const JsonValue& body) {
        return RecordReader::ReadRecord<ApiResponseOf>(body);
    }
    // The same as an optional with the reason written to `error`; kept for the HTTP client.
    static std::optional<ApiResponseOf> FromJson(const JsonValue& body, std::string* error) {
        return RecordReader::ReadRecord<ApiResponseOf>(body, error);
    }
};

using ApiResponse = ApiResponseOf<JsonValue>;

}  // namespace net
