#include "platform/codeloader/CodeLoaderException.h"

#include <execinfo.h>

#include <cstdlib>

namespace codeloader {

namespace {

std::string CaptureStack() {
    constexpr int MAX_FRAMES = 48;
    void* frames[MAX_FRAMES];
    int count = backtrace(frames, MAX_FRAMES);
    char** symbols = backtrace_symbols(frames, count);
    if (symbols == nullptr) return {};
    std::string text;
    // Frame 0 is this function and frame 1 the exception's constructor.
    for (int i = 2; i < count; ++i) {
        text += "   at ";
        text += symbols[i];
        text += '\n';
    }
    std::free(symbols);
    return text;
}

}  // namespace

CodeLoaderException::CodeLoaderException(const std::string& message)
    : std::runtime_error(message), _stackTrace(CaptureStack()) {}

std::string CodeLoaderException::FullText() const {
    std::string text = std::string(TypeName()) + ": " + what();
    if (!_stackTrace.empty()) text += "\n" + _stackTrace;
    return text;
}

}  // namespace codeloader
