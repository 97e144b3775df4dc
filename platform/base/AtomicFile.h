#pragma once
// The one crash-safe writer, and whole-file reads. A write goes to a temporary file next to the
// target, is flushed (and synced to disk when durability is asked for), renamed over the target,
// and the folder is synced so that the rename itself survives a power loss. A reader sees the
// old content or the new, never a part.

#include "platform/base/Result.h"
#include "platform/base/Status.h"

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace base {

class AtomicFile {
public:
    struct WriteOptions {
        mode_t Mode = 0644;  // permissions of the new file (before the umask)
        // Never over an existing file: the write fails ("cannot create …: File exists") and the
        // file that is there stays as it is.
        bool NoReplace = false;
        // Test hook: stop after the temporary file is written, as a crash between write and
        // rename would; the target keeps its old content and the call answers Ok.
        bool StopBeforeRenameForTests = false;
    };

    // IoError with a text naming the target when the file could not be written; the target is
    // then unchanged and no temporary file is left.
    static Status Write(const std::filesystem::path& file, const std::string& bytes, bool durable);
    static Status Write(const std::filesystem::path& file, const std::string& bytes, bool durable,
                        const WriteOptions& options);
    // The whole file, at most `maxBytes`: NotFound, InvalidArgument (not a regular file), TooLarge
    // or IoError otherwise, with a text naming the file. The text keeps TEXT_PADDING_BYTES of
    // spare capacity past its end.
    static Result<std::string> Read(const std::filesystem::path& file, size_t maxBytes = 64u << 20);
    // Whether `name` is the temporary name Write uses next to a target ("<target>.tmp<pid>_<n>"),
    // so that one a crash left behind can be recognised and removed.
    static bool IsTempName(const std::string& name);
    // fsync of a folder, so that a rename inside it survives a power loss.
    static Status SyncFolder(const std::filesystem::path& folder);
};

}  // namespace base
