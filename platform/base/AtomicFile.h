#pragma once
// The one crash-safe writer, and whole-file reads. A write goes to a temporary file next to the
// target, is flushed (and synced to disk when durability is asked for), renamed over the target,
// and the folder is synced so that the rename itself survives a power loss.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace base {

class AtomicFile {
public:
    struct WriteOptions {
        mode_t Mode = 0644;  // permissions of a file that is created (before the umask)
        // Test hook: stop after the temporary file is written, as a crash between write and
        // rename would; the target keeps its old content and the call answers "".
        bool StopBeforeRenameForTests = false;
    };

    // Returns "" or an error text naming the file.
    static std::string Write(const std::filesystem::path& file, const std::string& bytes, bool durable);
    static std::string Write(const std::filesystem::path& file, const std::string& bytes, bool durable,
                             const WriteOptions& options);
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

}  // namespace base
