// Test module "Main": the main logic, whose entry hands its arguments to the test.

#include "platform/codeloader/ModuleAbi.h"
#include "tests/procedures/modules/TestHost.h"

namespace {

[[maybe_unused]] const bool MARKED = (codeentry_test_mark("Main:init"), true);

codeloader::Object Entrance(const codeloader::ObjectArray& args) {
    codeentry_test_entrance(&args);
    return codeloader::Object();
}

const codeloader::MethodEntry METHODS[] = {{"Entrance", 1, &Entrance}};
const codeloader::TypeEntry TYPES[] = {{"GameApp", METHODS, 1}};
const codeloader::ModuleTable TABLE = {codeloader::ABI_VERSION, "Main", TYPES, 1};

}  // namespace

CODELOADER_EXPORT_MODULE(TABLE)
