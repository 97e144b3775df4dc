#pragma once
// Raised for bytes that are no loadable code module: the dynamic loader refused them (its text
// is in the message), the entry symbol is missing, or the reflection table is malformed.

#include "platform/codeloader/CodeLoaderException.h"

namespace codeloader {

class BadImageFormatException : public CodeLoaderException {
public:
    using CodeLoaderException::CodeLoaderException;
    const char* TypeName() const override { return "codeloader::BadImageFormatException"; }
};

}  // namespace codeloader
