#pragma once
// The framework's levelled log. A call with arguments formats its text with the composite
// formatter in the current culture; a call without arguments writes the text as it stands.
// Every entry goes to the installed sinks and to the transcript (channel "app").

#include "platform/base/Subscription.h"
#include "platform/framework/FormatArg.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

enum class LogLevel : int { Debug = 0, Info = 1, Warning = 2, Error = 3, Fatal = 4 };
const char* LogLevelName(LogLevel level);  // "debug" ... "fatal"

class AppLog {
public:
    template <class... A>
    static void Debug(std::string_view format, A&&... args) {
        Log(LogLevel::Debug, format, std::forward<A>(args)...);
    }
    template <class... A>
    static void Info(std::string_view format, A&&... args) {
        Log(LogLevel::Info, format, std::forward<A>(args)...);
    }
    template <class... A>
    static void Warning(std::string_view format, A&&... args) {
        Log(LogLevel::Warning, format, std::forward<A>(args)...);
    }
    template <class... A>
    static void Error(std::string_view format, A&&... args) {
        Log(LogLevel::Error, format, std::forward<A>(args)...);
    }
    template <class... A>
    static void Fatal(std::string_view format, A&&... args) {
        Log(LogLevel::Fatal, format, std::forward<A>(args)...);
    }

    template <class... A>
    static void Log(LogLevel level, std::string_view format, A&&... args) {
        if constexpr (sizeof...(A) == 0) {
            Write(level, std::string(format));
        } else {
            std::vector<FormatArg> list{MakeFormatArg(std::forward<A>(args))...};
            WriteFormatted(level, format, list);
        }
    }

    static void Write(LogLevel level, const std::string& text);
    static void WriteFormatted(LogLevel level, std::string_view format, const std::vector<FormatArg>& args);

    // Sinks run in the order they were added, on the thread that logs; one stays until its
    // subscription goes.
    using Sink = std::function<void(LogLevel level, const std::string& text)>;
    static base::Subscription AddSink(Sink sink);
    // Entries below this level reach no sink and no transcript (default: Debug, everything).
    static void SetMinimumLevel(LogLevel level);
    // Test hook: drops every sink and logs every level again.
    static void ResetForTests();

private:
    static void RemoveSink(int id);
};

// Collects the AppLog's entries while it lives (tests).
class AppLogCapture {
public:
    struct Entry {
        LogLevel level;
        std::string text;
    };
    AppLogCapture();
    ~AppLogCapture();
    AppLogCapture(const AppLogCapture&) = delete;
    AppLogCapture& operator=(const AppLogCapture&) = delete;

    const std::vector<Entry>& Entries() const { return _entries; }
    bool Contains(LogLevel level, std::string_view text) const;      // an entry with exactly this text
    bool ContainsPart(LogLevel level, std::string_view part) const;  // an entry containing this text
    size_t Count(LogLevel level, std::string_view text) const;
    void Clear() { _entries.clear(); }

private:
    std::vector<Entry> _entries;
    base::Subscription _sink;  // after _entries: removed before they go
};

}  // namespace framework
