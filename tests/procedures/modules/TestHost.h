#pragma once
// Symbols that test_procedures exports to its test modules.

#include "platform/codeloader/ModuleAbi.h"

// Leaves a mark that the module's code ran (its static initialiser, its entry).
extern "C" void codeentry_test_mark(const char* text);
// Receives the arguments of GameApp.Entrance as the procedure passed them.
extern "C" void codeentry_test_entrance(const codeloader::ObjectArray* args);
