#include "platform/codeloader/CodeLoader.h"

#include "platform/base/ProcessState.h"
#include "platform/base/Sha256.h"
#include "platform/codeloader/BadImageFormatException.h"
#include "platform/codeloader/ImageHashMismatchException.h"
#include "platform/codeloader/MetadataImage.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>

namespace codeloader {
using base::Sha256;

namespace {

// The name hint comes from a package: it only labels the memory file (memfd names are limited to
// 249 bytes) and messages, so it is cut and kept printable on one line.
std::string Printable(std::string_view hint) {
    std::string name;
    for (char c : hint.substr(0, 200)) {
        auto u = static_cast<unsigned char>(c);
        name += (u < 0x20 || u == 0x7F || c == '/') ? '_' : c;
    }
    return name;
}

std::string Quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

std::string ErrnoText() { return std::strerror(errno); }

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string LowerHex(std::string_view hex) {
    std::string out(hex);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'F') ? char(c + 32) : c; });
    return out;
}

// A read-only mapping of the whole memory file (none for an empty file).
struct SealedView {
    explicit SealedView(int fd) {
        struct stat st {};
        if (fstat(fd, &st) != 0) return;
        if (st.st_size == 0) {
            Ok = true;
            return;
        }
        void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) return;
        Bytes = std::span<const uint8_t>(static_cast<const uint8_t*>(p), static_cast<size_t>(st.st_size));
        Ok = true;
    }
    ~SealedView() {
        if (!Bytes.empty()) munmap(const_cast<uint8_t*>(Bytes.data()), Bytes.size());
    }
    SealedView(const SealedView&) = delete;
    SealedView& operator=(const SealedView&) = delete;

    bool Ok = false;
    std::span<const uint8_t> Bytes;
};

// The dynamic loader maps segments without checking them against the file's size, and touching
// a page past the end of a file raises SIGBUS, so a truncated image would kill the process
// instead of failing to load. Images whose headers do not even parse are left to the loader,
// whose own text then tells why.
std::string TruncatedSegment(std::span<const uint8_t> image) {
    Elf64_Ehdr header;
    if (image.size() < sizeof(header)) return {};
    std::memcpy(&header, image.data(), sizeof(header));
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr)) {
        return {};
    }
    uint64_t tableEnd = header.e_phoff + uint64_t(header.e_phnum) * sizeof(Elf64_Phdr);
    if (header.e_phoff > image.size() || tableEnd > image.size()) return {};
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, image.data() + header.e_phoff + uint64_t(i) * sizeof(segment), sizeof(segment));
        if (segment.p_filesz == 0) continue;
        bool past = segment.p_offset > image.size() || segment.p_filesz > image.size() - segment.p_offset;
        if (past) {
            return "segment " + std::to_string(i) + " (offset " + std::to_string(segment.p_offset) + ", " +
                   std::to_string(segment.p_filesz) + " bytes) extends past the end of the " +
                   std::to_string(image.size()) + "-byte file";
        }
    }
    return {};
}

// Checks every pointer and name of a table before any of it is used.
void ValidateTable(const ModuleTable* table, const std::string& what) {
    auto fail = [&](const std::string& why) {
        throw BadImageFormatException(what + ": malformed module table: " + why);
    };
    if (table == nullptr) fail("the entry returned no table");
    if (table->AbiVersion != ABI_VERSION) {
        fail("ABI version " + std::to_string(table->AbiVersion) + ", this loader reads " + std::to_string(ABI_VERSION));
    }
    if (table->SimpleName == nullptr || table->SimpleName[0] == '\0') fail("no simple name");
    if (table->TypeCount > 0 && table->Types == nullptr) fail("no type list");
    std::set<std::string_view> typeNames;
    for (size_t i = 0; i < table->TypeCount; ++i) {
        const TypeEntry& type = table->Types[i];
        if (type.FullName == nullptr || type.FullName[0] == '\0') fail("type " + std::to_string(i) + " has no name");
        if (!typeNames.insert(type.FullName).second) fail("type " + Quoted(type.FullName) + " listed twice");
        if (type.MethodCount > 0 && type.Methods == nullptr)
            fail("type " + Quoted(type.FullName) + " has no method list");
        std::set<std::string_view> methodNames;
        for (size_t j = 0; j < type.MethodCount; ++j) {
            const MethodEntry& method = type.Methods[j];
            std::string where = "method " + std::to_string(j) + " of " + Quoted(type.FullName);
            if (method.Name == nullptr || method.Name[0] == '\0') fail(where + " has no name");
            if (method.Function == nullptr) fail(where + " has no function");
            if (method.ParameterCount < 0) fail(where + " has a negative parameter count");
            if (!methodNames.insert(method.Name).second) fail(where + " repeats the name " + Quoted(method.Name));
        }
    }
}

}  // namespace

void RegisterBuiltInModule(const ModuleTable& table) { CodeLoader::Instance().RegisterBuiltIn(table); }

CodeLoader& CodeLoader::Instance() {
    static CodeLoader instance;
    return instance;
}

std::shared_ptr<Assembly> CodeLoader::LoadFromBytes(std::span<const uint8_t> bytes, std::string_view nameHint) {
    return Load(bytes, nameHint, nullptr);
}

std::shared_ptr<Assembly> CodeLoader::LoadFromBytes(std::span<const uint8_t> bytes, std::string_view nameHint,
                                                    std::string_view expectedSha256Hex) {
    if (!Sha256::IsHexDigest(expectedSha256Hex)) {
        throw std::invalid_argument("code image " + Quoted(Printable(nameHint)) + ": expected SHA-256 " +
                                    Quoted(Printable(expectedSha256Hex.substr(0, 80))) + " is not 64 hex digits");
    }
    std::string expected = LowerHex(expectedSha256Hex);
    return Load(bytes, nameHint, &expected);
}

std::shared_ptr<Assembly> CodeLoader::Load(std::span<const uint8_t> bytes, std::string_view nameHint,
                                           const std::string* expectedSha256) {
    const std::string name = Printable(nameHint);
    const std::string what = "code image " + Quoted(name);
    int fd = memfd_create(name.empty() ? "code-module" : name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) throw CodeLoaderException(what + ": memfd_create failed: " + ErrnoText());
    // Until the module is mapped the descriptor is ours to close; afterwards it stays open.
    struct FdGuard {
        int Fd;
        ~FdGuard() {
            if (Fd >= 0) close(Fd);
        }
    } guard{fd};

    if (!WriteAll(fd, bytes)) throw CodeLoaderException(what + ": writing the memory file failed: " + ErrnoText());
    // Sealed, the file can no longer change between the hash check and the mapping, whoever
    // else might reach it through /proc.
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        throw CodeLoaderException(what + ": sealing the memory file failed: " + ErrnoText());
    }
    // Everything below is checked on the sealed file itself, which is what dlopen will map.
    std::string actual;
    {
        SealedView view(fd);
        if (!view.Ok) throw CodeLoaderException(what + ": reading back the memory file failed: " + ErrnoText());
        actual = Sha256::Hex(view.Bytes);
        if (expectedSha256 != nullptr && actual != *expectedSha256) {
            throw ImageHashMismatchException(what + ": sha256 mismatch (expected " + *expectedSha256 + ", got " +
                                             actual + "); not loaded");
        }
        if (std::string fault = TruncatedSegment(view.Bytes); !fault.empty()) {
            throw BadImageFormatException(what + " could not be loaded: image truncated: " + fault);
        }
    }

    std::string path = "/proc/self/fd/" + std::to_string(fd);
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        throw BadImageFormatException(what + " could not be loaded: " + (error ? error : "unknown loader error"));
    }
    // Mapped: its initialisers have run and may have handed its code to the host, so it is never
    // unmapped, even when it turns out to be unusable below.
    guard.Fd = -1;

    dlerror();
    void* entry = dlsym(handle, CODELOADER_ENTRY_SYMBOL);
    if (entry == nullptr) {
        const char* error = dlerror();
        throw BadImageFormatException(
            what +
            " is no code module: " + (error ? std::string(error) : "entry symbol " CODELOADER_ENTRY_SYMBOL " is null"));
    }
    using EntryFunction = const ModuleTable* (*)();
    const ModuleTable* table = reinterpret_cast<EntryFunction>(entry)();
    ValidateTable(table, what);

    std::shared_ptr<Assembly> assembly(new Assembly(*table, false, actual));
    std::lock_guard lock(_mutex);
    _loaded.push_back(assembly);
    return assembly;
}

std::shared_ptr<Assembly> CodeLoader::RegisterBuiltIn(const ModuleTable& table) {
    ValidateTable(&table, "built-in module");
    std::lock_guard lock(_mutex);
    for (const auto& assembly : _builtIn) {
        if (&assembly->_table == &table) return assembly;
    }
    std::shared_ptr<Assembly> assembly(new Assembly(table, true, std::string()));
    _builtIn.push_back(assembly);
    return assembly;
}

std::vector<std::shared_ptr<Assembly>> CodeLoader::LoadedAssemblies() const {
    std::lock_guard lock(_mutex);
    std::vector<std::shared_ptr<Assembly>> all = _builtIn;
    all.insert(all.end(), _loaded.begin(), _loaded.end());
    return all;
}

MetadataResult CodeLoader::LoadMetadataForAOTAssembly(std::span<const uint8_t> bytes, MetadataMode mode) {
    if (mode != MetadataMode::Consistent && mode != MetadataMode::SuperSet) return MetadataResult::InvalidMode;
    MetadataImage image;
    MetadataResult result = MetadataImage::Parse(bytes, image);
    if (result != MetadataResult::OK) return result;
    std::lock_guard lock(_mutex);
    for (const auto& record : _metadata) {
        if (record.Name == image.Name) return MetadataResult::AlreadyRegistered;
    }
    _metadata.push_back({image.Name, mode, image.PayloadSha256});
    return MetadataResult::OK;
}

std::vector<std::string> CodeLoader::RegisteredMetadata() const {
    std::lock_guard lock(_mutex);
    std::vector<std::string> names;
    for (const auto& record : _metadata) names.push_back(record.Name);
    return names;
}

void CodeLoader::ResetForTests() {
    std::lock_guard lock(_mutex);
    _builtIn.clear();
    _loaded.clear();
    _metadata.clear();
}

namespace {
const base::ProcessState::Registration RESET{base::ResetRank::Runtime, 3, "codeloader::CodeLoader",
                                             [] { CodeLoader::Instance().ResetForTests(); }};
}  // namespace

}  // namespace codeloader
