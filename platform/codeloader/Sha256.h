#pragma once
// SHA-256 of bytes, as lower-case hex.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace codeloader {

class Sha256 {
public:
    static std::string Hex(std::span<const uint8_t> bytes);
    // True for exactly 64 hex digits, either case.
    static bool IsHexDigest(std::string_view text);
};

}  // namespace codeloader
