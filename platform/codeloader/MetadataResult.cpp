#include "platform/codeloader/MetadataResult.h"

namespace codeloader {

const char* MetadataResultName(MetadataResult result) {
    switch (result) {
        case MetadataResult::OK: return "OK";
        case MetadataResult::InvalidImage: return "InvalidImage";
        case MetadataResult::UnsupportedVersion: return "UnsupportedVersion";
        case MetadataResult::ChecksumMismatch: return "ChecksumMismatch";
        case MetadataResult::AlreadyRegistered: return "AlreadyRegistered";
        case MetadataResult::InvalidMode: return "InvalidMode";
    }
    return "Unknown";
}

}  // namespace codeloader
