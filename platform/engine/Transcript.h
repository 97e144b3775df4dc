#pragma once
// Observation channel of the engine: one JSON object per thing a person or a test would observe
// (a procedure entered, a window built, a label changed, a request sent, ...). The app writes
// the records as JSON lines (--transcript); tests and the headless frontend subscribe to them.
// Main thread only: platform code on worker threads records from the main-thread side of its
// hand-over.

#include "platform/base/Subscription.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {

class Transcript {
public:
    using Listener = std::function<void(const nlohmann::ordered_json& record)>;

    // Records {"frame": <current frame>, "event": event, ...members}. Cheap when nobody listens.
    static void Record(const std::string& event, nlohmann::ordered_json members = nlohmann::ordered_json::object());

    // Listeners run in the order they were added, inside Record; one stays until its
    // subscription goes.
    static base::Subscription AddListener(Listener listener);
    static bool HasListeners();

    // The frame number stamped on records; set by the engine at the start of every frame.
    static void SetFrame(int64_t frame);
    static int64_t Frame();

    // Test hook: drops every listener and resets the frame to 0.
    static void ResetForTests();

private:
    static void RemoveListener(int id);
};

}  // namespace engine
