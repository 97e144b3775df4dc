#pragma once
// The phases of a frame's module update, in the order they run. A module says which kind of work
// it does; the phases name kinds of work, never a module, so no layer names the ones above it.
// Modules of one phase run in creation order.

namespace base {

enum class UpdatePhase : int {
    HandOver = 10,    // results that other threads finished (network transfers) reach the main thread
    Services = 20,    // services advance their operations and report outcomes
    Resumption = 30,  // coroutines waiting for the next frame, a delay or an operation resume
    Routines = 40,    // frame-stepped routines take their next step
    Logic = 50,       // the application's logic (state machines) runs on what the earlier phases delivered
    Default = 100,
};

}  // namespace base
