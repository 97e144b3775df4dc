#include "platform/codeloader/MetadataMode.h"

namespace codeloader {

const char* MetadataModeName(MetadataMode mode) {
    switch (mode) {
        case MetadataMode::Consistent: return "Consistent";
        case MetadataMode::SuperSet: return "SuperSet";
    }
    return "Unknown";
}

}  // namespace codeloader
