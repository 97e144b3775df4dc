#pragma once
// The engine's own error log, a channel apart from the framework's AppLog. Entries go to the
// installed sinks and to the transcript (channel "engine").

#include "platform/base/Subscription.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class EngineLog {
public:
    enum class Level { Warning, Error };
    static void Error(const std::string& text);
    static void Warning(const std::string& text);

    // Sinks run in the order they were added, on the thread that logs (the main thread); one
    // stays until its subscription goes.
    using Sink = std::function<void(Level level, const std::string& text)>;
    static base::Subscription AddSink(Sink sink);
    // Test hook: drops every sink.
    static void ResetForTests();

private:
    static void RemoveSink(int id);
};

// Collects the engine log's entries while it lives (tests).
class EngineLogCapture {
public:
    EngineLogCapture();
    ~EngineLogCapture();
    EngineLogCapture(const EngineLogCapture&) = delete;
    EngineLogCapture& operator=(const EngineLogCapture&) = delete;
    const std::vector<std::string>& Errors() const { return _errors; }
    size_t Count(std::string_view text) const;
    bool ContainsPart(std::string_view part) const;

private:
    std::vector<std::string> _errors;
    base::Subscription _sink;  // after _errors: removed before they go
};

}  // namespace engine
