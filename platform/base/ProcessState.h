#pragma once
// The one test hook for process-wide state. Every singleton that keeps such state registers its
// reset once, from a static initialiser beside the state:
//
//   const base::ProcessState::Registration RESET{base::ResetRank::Channels, 0, "engine::Transcript",
//                                                [] { Transcript::ResetForTests(); }};
//
// and ResetAllForTests() runs every registered reset, by rank, then by order within the rank.

#include <string>
#include <vector>

namespace base {

// Bands by the kind of state, lowest first, so that nothing is reset while a part reset before
// it could still use it.
enum class ResetRank : int {
    Owners = 100,    // registries that own other parts: their shutdown may still use everything else
    Runtime = 200,   // schedulers, scenes, caches, loaded code
    Channels = 300,  // the transcript, frame time, environment, logs
    Stores = 400,    // preferences and settings
    System = 500,    // the system's own singletons above the platform
};

class ProcessState {
public:
    using ResetFn = void (*)();

    class Registration {
    public:
        // `order` places resets within a rank; `name` identifies the state (a second
        // registration under one name is ignored).
        Registration(ResetRank rank, int order, const char* name, ResetFn reset);
    };

    // Tests only, main thread: resets every registered piece of process-wide state.
    static void ResetAllForTests();
    // The names of the registered resets, in the order ResetAllForTests runs them.
    static std::vector<std::string> RegisteredNames();
};

}  // namespace base
