#pragma once
// The package manager writes its files with the engine's crash-safe writer.

#include "platform/engine/AtomicFile.h"

namespace packages {
using engine::AtomicFile;
}  // namespace packages
