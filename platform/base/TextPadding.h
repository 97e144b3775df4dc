#pragma once
// Spare capacity that a text read whole (a file, a response body) keeps past its end, so that a
// JSON parser that reads a little past the end of its input can take the text in place instead
// of copying it.

#include <cstddef>

namespace base {

inline constexpr size_t TEXT_PADDING_BYTES = 64;

}  // namespace base
