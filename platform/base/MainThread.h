#pragma once
// The process's main thread: the one that ran the static initialisers, which is the thread that
// runs main() and every frame. AssertMainThread() guards the entry points documented as main
// thread only; it checks in debug builds and costs nothing in release builds.

#include <cassert>

namespace base {

bool IsMainThread();

inline void AssertMainThread() {
#ifndef NDEBUG
    assert(IsMainThread() && "a main-thread-only call was made from another thread");
#endif
}

}  // namespace base
