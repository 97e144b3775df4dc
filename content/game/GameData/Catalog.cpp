// The second sample module, "GameData": a small catalogue that the main logic reaches through
// the assembly list it is handed. It is listed before "GameLogic", so it is loaded first.

#include "platform/codeloader/ModuleAbi.h"

#include <string>

#ifndef GAME_DATA_VERSION
#define GAME_DATA_VERSION "1.0.0"
#endif

using codeloader::Object;
using codeloader::ObjectArray;

namespace {

const char* const ITEMS[] = {"sword", "shield", "potion"};

Object Describe(const ObjectArray&) {
    std::string text = "catalogue " GAME_DATA_VERSION ":";
    for (const char* item : ITEMS) text += std::string(" ") + item;
    return Object(text);
}

Object Count(const ObjectArray&) { return Object(static_cast<int64_t>(std::size(ITEMS))); }

const codeloader::MethodEntry CATALOG_METHODS[] = {{"Describe", 0, &Describe}, {"Count", 0, &Count}};
const codeloader::TypeEntry TYPES[] = {{"GameData.Catalog", CATALOG_METHODS, 2}};
const codeloader::ModuleTable TABLE = {codeloader::ABI_VERSION, "GameData", TYPES, 1};

}  // namespace

CODELOADER_EXPORT_MODULE(TABLE)
