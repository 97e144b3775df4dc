// Test module "Beta": a second module with a namespaced type.

#include "platform/codeloader/ModuleAbi.h"
#include "tests/codeloader/modules/TestHost.h"

using codeloader::Object;
using codeloader::ObjectArray;

namespace {

[[maybe_unused]] const bool MARKED = (codeloader_test_mark("Beta:init"), true);

Object Name(const ObjectArray&) { return Object("Beta.Thing"); }

const codeloader::MethodEntry THING_METHODS[] = {{"Name", 0, &Name}};
const codeloader::TypeEntry TYPES[] = {{"Beta.Thing", THING_METHODS, 1}};
const codeloader::ModuleTable TABLE = {codeloader::ABI_VERSION, "Beta", TYPES, 1};

}  // namespace

CODELOADER_EXPORT_MODULE(TABLE)
