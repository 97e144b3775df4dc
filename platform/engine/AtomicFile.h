#pragma once
// Whole-file reads and crash-safe replacement: write a temporary file next to the target, flush
// it (optionally to disk), rename it over the target, and sync the folder when durability is
// asked for.

#include <filesystem>
#include <string>

namespace engine {

class AtomicFile {
public:
    // Returns "" or an error text naming the file.
    static std::string Write(const std::filesystem::path& file, const std::string& bytes, bool durable);
    // Reads at most `maxBytes`; false (and an error text) when the file is missing, unreadable
    // or larger.
    static bool Read(const std::filesystem::path& file, std::string& out, std::string& error,
                     size_t maxBytes = 64u << 20);
    // Whether `name` is the temporary name Write uses next to a target ("<target>.tmp<pid>_<n>"),
    // so that one a crash left behind can be recognised and removed.
    static bool IsTempName(const std::string& name);
    // fsync of a folder, so that a rename inside it survives a power loss.
    static void SyncFolder(const std::filesystem::path& folder);
};

}  // namespace engine
