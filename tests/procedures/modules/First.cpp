// Test module "First": a downloadable assembly without the main logic.

#include "platform/codeloader/ModuleAbi.h"
#include "tests/procedures/modules/TestHost.h"

namespace {

[[maybe_unused]] const bool MARKED = (codeentry_test_mark("First:init"), true);

codeloader::Object Ping(const codeloader::ObjectArray&) { return codeloader::Object("pong"); }

const codeloader::MethodEntry METHODS[] = {{"Ping", 0, &Ping}};
const codeloader::TypeEntry TYPES[] = {{"First.Util", METHODS, 1}};
const codeloader::ModuleTable TABLE = {codeloader::ABI_VERSION, "First", TYPES, 1};

}  // namespace

CODELOADER_EXPORT_MODULE(TABLE)
