#pragma once
// SHA-256 over OpenSSL's EVP interface: incremental (bytes as they arrive) or in one call.
// Digests are written as 64 lower-case hex characters, the form manifests and hash files use.

#include "platform/base/Result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace base {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* data, size_t sizeBytes);
    // Ends the digest; the object starts over afterwards.
    std::string FinalHex();

    static std::string OfBytes(const void* data, size_t sizeBytes);
    static std::string OfBytes(std::string_view bytes) { return OfBytes(bytes.data(), bytes.size()); }
    struct FileDigest {
        std::string Hex;
        int64_t SizeBytes = 0;
    };
    // Hashes a file by streaming it: NotFound or IoError, with a text naming the file, when it
    // cannot be read.
    static Result<FileDigest> OfFile(const std::filesystem::path& file);
    static std::string Hex(std::span<const uint8_t> bytes) { return OfBytes(bytes.data(), bytes.size()); }
    // Whether `text` has the form of a digest (64 lower-case hex characters).
    static bool IsDigestText(std::string_view text);
    // The same in either letter case.
    static bool IsHexDigest(std::string_view text);

private:
    EVP_MD_CTX* _ctx;
};

}  // namespace base
