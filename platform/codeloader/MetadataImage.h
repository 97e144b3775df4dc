#pragma once
// The metadata image format of this code loader: a short text header naming the assembly and
// stating the SHA-256 of the payload, then the payload itself.
//
//   CODELOADER-METADATA 1\n
//   name=<assembly simple name>\n
//   sha256=<64 hex digits: SHA-256 of the payload>\n
//   \n
//   <payload: any bytes, possibly none>
//
// The name is 1 to 255 bytes, without control characters, '/' or '\\'. The header (up to and
// including the blank line) is at most 1024 bytes. The payload is opaque to the loader.
// Build() writes the format; launcher-pack or a shell (printf + sha256sum + cat) can as well.

#include "platform/codeloader/MetadataResult.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace codeloader {

class MetadataImage {
public:
    static constexpr std::string_view MAGIC = "CODELOADER-METADATA";
    static constexpr int FORMAT_VERSION = 1;
    static constexpr size_t MAX_HEADER_BYTES = 1024;
    static constexpr size_t MAX_NAME_BYTES = 255;

    std::string Name;
    std::string PayloadSha256;  // lower-case hex
    size_t PayloadSizeBytes = 0;

    // OK and fills `out`, or the code of the first fault found (never AlreadyRegistered or
    // InvalidMode, which are the registry's to answer).
    static MetadataResult Parse(std::span<const uint8_t> bytes, MetadataImage& out);
    // Raises std::invalid_argument for a name the format does not allow.
    static std::vector<uint8_t> Build(std::string_view name, std::span<const uint8_t> payload);
};

}  // namespace codeloader
