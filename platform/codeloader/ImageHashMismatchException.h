#pragma once
// Raised when the bytes of a code image do not have the SHA-256 the caller expected. The image
// was never mapped: none of its code ran.

#include "platform/codeloader/CodeLoaderException.h"

namespace codeloader {

class ImageHashMismatchException : public CodeLoaderException {
public:
    using CodeLoaderException::CodeLoaderException;
    const char* TypeName() const override { return "codeloader::ImageHashMismatchException"; }
};

}  // namespace codeloader
