#pragma once
// Process-wide state, and the one test hook that resets it.
//
// The idiom, for every piece of process-wide state:
//   - The state is one `struct State` reached through `S()`, a function-local static defined in
//     the owner's .cpp: built on first use, so static initialisers of other files may already
//     use it. A class of static members keeps State in an unnamed namespace of its .cpp (or as a
//     private nested type when header templates need it); a singleton object reached through
//     `Instance()` keeps that object in its State, or is itself the function-local static.
//   - `ResetForTests()` assigns a fresh State over the old one, so references to the owner stay
//     valid. What must outlive a reset is kept: the id counter of registrations, so that a
//     subscription from before the reset can never remove a listener added after it.
//   - The same .cpp registers that reset once, at its end:
//
//       namespace {
//       const base::ProcessState::Registration RESET{base::ResetRank::Channels, 0, "engine::Transcript",
//                                                    [] { Transcript::ResetForTests(); }};
//       }  // namespace
//
// The system's own singletons whose private `_instance` field is part of their interface
// (GlobalConfig, LoadText) keep that field as their State and register the same way.
// ResetAllForTests() runs every registered reset, by rank, then by order within the rank.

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
