/*
 * Passes each log entry to the installed sinks and then records it in the transcript. AddSink
 * gives a sink a number, and the subscription it returns takes the sink out again by that number.
 * EngineLogCapture is itself such a sink and keeps the error texts for tests to compare.
 */
#include "platform/engine/EngineLog.h"

#include "platform/base/ProcessState.h"
#include "platform/engine/Transcript.h"

#include <algorithm>

namespace engine {
namespace {
struct State {
    std::vector<std::pair<int, EngineLog::Sink>> sinks;
    int nextId = 1;
};
State& S() {
    static State s;
    return s;
}
void Write(EngineLog::Level level, const std::string& text) {
    // A copy, since a sink may add or remove sinks while it runs; such a change takes effect from
    // the next entry.
    auto sinks = S().sinks;
    for (auto& [id, sink] : sinks) sink(level, text);
    Transcript::Record("log", {{"channel", "engine"},
                               {"level", level == EngineLog::Level::Error ? "error" : "warning"},
                               {"text", text}});
}
}  // namespace

void EngineLog::Error(const std::string& text) { Write(Level::Error, text); }
void EngineLog::Warning(const std::string& text) { Write(Level::Warning, text); }

base::Subscription EngineLog::AddSink(Sink sink) {
    int id = S().nextId++;
    S().sinks.emplace_back(id, std::move(sink));
    return base::Subscription([id] { RemoveSink(id); });
}
void EngineLog::RemoveSink(int id) {
    auto& v = S().sinks;
    // An id that is no longer in the list, as after a reset, removes nothing.
    v.erase(std::remove_if(v.begin(), v.end(), [id](auto& p) { return p.first == id; }), v.end());
}
// nextId stays: a subscription from before the reset must not remove a later sink.
void EngineLog::ResetForTests() { S().sinks.clear(); }

EngineLogCapture::EngineLogCapture()
    : _sink(EngineLog::AddSink([this](EngineLog::Level level, const std::string& text) {
          // Warnings are dropped here, so Count and ContainsPart see errors alone.
          if (level == EngineLog::Level::Error) _errors.push_back(text);
      })) {}
EngineLogCapture::~EngineLogCapture() = default;
// Counts entries equal to the whole text: after "disk full" was logged, "disk" counts 0 here but
// satisfies ContainsPart.
size_t EngineLogCapture::Count(std::string_view text) const {
    return static_cast<size_t>(std::count(_errors.begin(), _errors.end(), text));
}
bool EngineLogCapture::ContainsPart(std::string_view part) const {
    return std::any_of(_errors.begin(), _errors.end(), [&](auto& e) { return e.find(part) != std::string::npos; });
}

namespace {
const base::ProcessState::Registration RESET{base::ResetRank::Channels, 3, "engine::EngineLog",
                                             [] { EngineLog::ResetForTests(); }};
}  // namespace

}  // namespace engine
