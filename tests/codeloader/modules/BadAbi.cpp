// Test module whose table claims an ABI version the loader does not read.

#include "platform/codeloader/ModuleAbi.h"

namespace {
const codeloader::ModuleTable TABLE = {codeloader::ABI_VERSION + 98, "BadAbi", nullptr, 0};
}  // namespace

CODELOADER_EXPORT_MODULE(TABLE)
