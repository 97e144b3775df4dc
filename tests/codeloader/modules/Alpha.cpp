// Test module "Alpha": a main-logic entry, per-load state, arity and failure cases.

#include "platform/codeloader/Assembly.h"
#include "platform/codeloader/ModuleAbi.h"
#include "tests/codeloader/modules/TestHost.h"

#include <stdexcept>

using codeloader::Object;
using codeloader::ObjectArray;

namespace {

[[maybe_unused]] const bool MARKED = (codeloader_test_mark("Alpha:init"), true);

int64_t g_counter = 0;

// Answers [the list object it received, the simple names it sees in it joined by ';'].
Object Entrance(const ObjectArray& args) {
    std::shared_ptr<ObjectArray> inner = args[0].AsArray();
    if (!inner || inner->size() != 1) throw std::invalid_argument("Entrance expects an object array of length 1");
    std::shared_ptr<codeloader::AssemblyList> list = (*inner)[0].AsAssemblyList();
    if (!list) throw std::invalid_argument("Entrance expects the assembly list");
    std::string names;
    for (const auto& assembly : *list) names += assembly->SimpleName() + ";";
    return Object(std::make_shared<ObjectArray>(ObjectArray{Object(list), Object(names)}));
}

Object Increment(const ObjectArray&) { return Object(++g_counter); }

Object Add(const ObjectArray& args) { return Object(*args[0].AsInteger() + *args[1].AsInteger()); }

Object Fail(const ObjectArray&) { throw std::runtime_error("Alpha.Fail raised"); }

const codeloader::MethodEntry GAME_APP_METHODS[] = {{"Entrance", 1, &Entrance}};
const codeloader::MethodEntry COUNTER_METHODS[] = {
    {"Increment", 0, &Increment},
    {"Add", 2, &Add},
    {"Fail", 0, &Fail},
};
const codeloader::TypeEntry TYPES[] = {
    {"GameApp", GAME_APP_METHODS, 1},
    {"Alpha.Counter", COUNTER_METHODS, 3},
};
const codeloader::ModuleTable TABLE = {codeloader::ABI_VERSION, "Alpha", TYPES, 2};

}  // namespace

CODELOADER_EXPORT_MODULE(TABLE)
