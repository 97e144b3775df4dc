#pragma once
// The byte-size text the player sees in the download speed: "<n> Bytes" up to 1023 (negative
// counts included), then KB, MB and GB with two decimals ("1.50 KB"), each computed as a 32-bit
// float and written with the current culture's decimal separator. No unit of time is added.

#include <cstdint>
#include <string>

namespace packages {

class ByteSizeFormatter {
public:
    static std::string Format(int64_t sizeBytes);
};

}  // namespace packages
