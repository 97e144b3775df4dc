#include "platform/framework/AppLog.h"

#include "platform/base/ProcessState.h"
#include "platform/engine/Transcript.h"
#include "platform/framework/CompositeFormat.h"

#include <algorithm>

namespace framework {
namespace {
struct State {
    std::vector<std::pair<int, AppLog::Sink>> sinks;
    int nextId = 1;
    LogLevel minimum = LogLevel::Debug;
};
State& S() {
    static State s;
    return s;
}
}  // namespace

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
        case LogLevel::Fatal: return "fatal";
    }
    return "info";
}

void AppLog::Write(LogLevel level, const std::string& text) {
    auto& s = S();
    if (level < s.minimum) return;
    auto sinks = s.sinks;
    for (auto& [id, sink] : sinks) sink(level, text);
    engine::Transcript::Record("log", {{"channel", "app"}, {"level", LogLevelName(level)}, {"text", text}});
}

void AppLog::WriteFormatted(LogLevel level, std::string_view format, const std::vector<FormatArg>& args) {
    auto result = CompositeFormat(format, args, Culture::Current());
    if (result.error) Write(LogLevel::Error, "AppLog: bad format \"" + std::string(format) + "\": " + *result.error);
    Write(level, result.text);
}

base::Subscription AppLog::AddSink(Sink sink) {
    int id = S().nextId++;
    S().sinks.emplace_back(id, std::move(sink));
    return base::Subscription([id] { RemoveSink(id); });
}

void AppLog::RemoveSink(int id) {
    auto& v = S().sinks;
    v.erase(std::remove_if(v.begin(), v.end(), [id](auto& p) { return p.first == id; }), v.end());
}

void AppLog::SetMinimumLevel(LogLevel level) { S().minimum = level; }

void AppLog::ResetForTests() {
    // nextId stays: a subscription from before the reset must not remove a later sink.
    S().sinks.clear();
    S().minimum = LogLevel::Debug;
}

AppLogCapture::AppLogCapture()
    : _sink(AppLog::AddSink([this](LogLevel level, const std::string& text) {
          _entries.push_back({level, text});
      })) {}
AppLogCapture::~AppLogCapture() = default;

bool AppLogCapture::Contains(LogLevel level, std::string_view text) const { return Count(level, text) > 0; }

bool AppLogCapture::ContainsPart(LogLevel level, std::string_view part) const {
    return std::any_of(_entries.begin(), _entries.end(),
                       [&](const Entry& e) { return e.level == level && e.text.find(part) != std::string::npos; });
}

size_t AppLogCapture::Count(LogLevel level, std::string_view text) const {
    return static_cast<size_t>(std::count_if(_entries.begin(), _entries.end(),
                                             [&](const Entry& e) { return e.level == level && e.text == text; }));
}

namespace {
const base::ProcessState::Registration RESET{base::ResetRank::Channels, 4, "framework::AppLog",
                                             [] { AppLog::ResetForTests(); }};
}  // namespace

}  // namespace framework
