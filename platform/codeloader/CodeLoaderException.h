#pragma once
// Base of the errors the code loader raises. Carries the stack at the point of the raise, so a
// caller can log the full text (type, message and stack trace) of a load that failed.

#include <stdexcept>
#include <string>

namespace codeloader {

class CodeLoaderException : public std::runtime_error {
public:
    explicit CodeLoaderException(const std::string& message);

    // Qualified name of the concrete type, e.g. "codeloader::BadImageFormatException".
    virtual const char* TypeName() const { return "codeloader::CodeLoaderException"; }
    // One frame per line, innermost first; empty when the stack could not be taken.
    const std::string& StackTrace() const { return _stackTrace; }
    // "<type>: <message>" followed by the stack trace.
    std::string FullText() const;

private:
    std::string _stackTrace;
};

}  // namespace codeloader
