#pragma once
// Loads downloadable code modules from bytes and keeps the process's list of assemblies.
//
// Loading from bytes: the bytes go into an anonymous memory file (memfd), which is sealed against
// any further change, optionally hashed (read back from that same file) and compared with the
// SHA-256 the caller expects, and only then mapped with dlopen("/proc/self/fd/N", RTLD_NOW |
// RTLD_LOCAL). Mapping runs the module's static initialisers, so a refused hash means none of its
// code ran. An ELF image whose segments reach past its end (a truncated file) is refused before
// the mapping too: the dynamic loader would map it and the process would die of SIGBUS. The memfd stays open for as
// long as the module is mapped, which is for the life of the process: the dynamic loader matches an already loaded
// module by its path, so a reused descriptor number would otherwise hand back an older module.
//
// Metadata registration (LoadMetadataForAOTAssembly) is a small, honest stand-in: it validates
// a metadata image (the format of MetadataImage: magic header, assembly name, SHA-256 of the
// payload), records the assembly name and mode in a process-wide list, and answers a result
// code. It does not interpret the payload, makes no code runnable and has no effect on loading
// or calling code modules, which carry everything they need in their own image.
//
// Modules are process-wide, so the app uses Instance(); tests may make loaders of their own.
// Calls may come from any thread; the lists are guarded.

#include "platform/codeloader/Assembly.h"
#include "platform/codeloader/MetadataMode.h"
#include "platform/codeloader/MetadataResult.h"
#include "platform/codeloader/ModuleAbi.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace codeloader {

class CodeLoader {
public:
    static CodeLoader& Instance();

    CodeLoader() = default;
    CodeLoader(const CodeLoader&) = delete;
    CodeLoader& operator=(const CodeLoader&) = delete;

    // Loads a module from its image. `nameHint` names the memory file (seen in /proc and in
    // messages) and nothing else. Raises BadImageFormatException, carrying the dynamic loader's
    // text, for bytes that are no loadable module ("invalid ELF header", "file too short"), for a
    // module without the entry symbol and for a malformed reflection table.
    std::shared_ptr<Assembly> LoadFromBytes(std::span<const uint8_t> bytes, std::string_view nameHint);
    // The same, refusing with ImageHashMismatchException, before anything is mapped, bytes whose
    // SHA-256 is not `expectedSha256Hex` (64 hex digits, either case; anything else raises
    // std::invalid_argument).
    std::shared_ptr<Assembly> LoadFromBytes(std::span<const uint8_t> bytes, std::string_view nameHint,
                                            std::string_view expectedSha256Hex);

    // Adds a table linked into the executable as a built-in assembly. Registering the same table
    // again answers the assembly made the first time. Raises BadImageFormatException for a
    // malformed table.
    std::shared_ptr<Assembly> RegisterBuiltIn(const ModuleTable& table);

    // The assemblies of the process: the built-in ones in registration order, then those loaded
    // from bytes in load order.
    std::vector<std::shared_ptr<Assembly>> LoadedAssemblies() const;

    // See the header comment. Never raises for bad bytes: the result code tells.
    MetadataResult LoadMetadataForAOTAssembly(std::span<const uint8_t> bytes, MetadataMode mode);
    // Assembly names of the registered metadata, in registration order.
    std::vector<std::string> RegisteredMetadata() const;

    // Test hook: forgets every assembly and metadata record (mapped modules stay mapped).
    void ResetForTests();

private:
    std::shared_ptr<Assembly> Load(std::span<const uint8_t> bytes, std::string_view nameHint,
                                   const std::string* expectedSha256);

    struct MetadataRecord {
        std::string Name;
        MetadataMode Mode;
        std::string PayloadSha256;
    };

    mutable std::mutex _mutex;
    std::vector<std::shared_ptr<Assembly>> _builtIn;
    std::vector<std::shared_ptr<Assembly>> _loaded;
    std::vector<MetadataRecord> _metadata;
};

}  // namespace codeloader
