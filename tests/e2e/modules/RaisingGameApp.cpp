// Test module "GameLogic" whose entry raises: a main logic that fails as it starts. Packed in
// place of the sample main logic by test_e2e.

#include "platform/codeloader/ModuleAbi.h"

#include <stdexcept>

namespace {

codeloader::Object Entrance(const codeloader::ObjectArray&) { throw std::runtime_error("the game could not start"); }

const codeloader::MethodEntry METHODS[] = {{"Entrance", 1, &Entrance}};
const codeloader::TypeEntry TYPES[] = {{"GameApp", METHODS, 1}};
const codeloader::ModuleTable TABLE = {codeloader::ABI_VERSION, "GameLogic", TYPES, 1};

}  // namespace

CODELOADER_EXPORT_MODULE(TABLE)
