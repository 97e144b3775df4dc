// A shared object that is no code module: it exports no entry.

extern "C" int codeloader_test_no_entry_answer() { return 42; }
