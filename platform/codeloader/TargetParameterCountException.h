#pragma once
// Raised by Method::Invoke when the argument array's length differs from the method's
// parameter count; the method is not called.

#include "platform/codeloader/CodeLoaderException.h"

namespace codeloader {

class TargetParameterCountException : public CodeLoaderException {
public:
    using CodeLoaderException::CodeLoaderException;
    const char* TypeName() const override { return "codeloader::TargetParameterCountException"; }
};

}  // namespace codeloader
