#pragma once
// One scripted answer of a login-server endpoint (version check or online parameters).

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace devserver {

struct LoginAnswer {
    int Status = 200;
    // The envelope members as the scenario gives them; members it leaves out are filled in
    // (code, success, message, timestamp) when the answer is written. Absent when Body is set.
    std::optional<nlohmann::ordered_json> Envelope;
    // A body sent byte for byte instead of an envelope.
    std::optional<std::string> Body;
    std::string ContentType = "application/json";
    int DelayMs = 0;
    // Close the connection without sending a byte (after DelayMs).
    bool Close = false;
};

}  // namespace devserver
