#pragma once
// Symbols the test executable exports to the test modules.

extern "C" void codeloader_test_mark(const char* text);
