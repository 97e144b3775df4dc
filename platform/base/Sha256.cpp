#include "platform/base/Sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace base {

namespace {
std::string ToHex(const unsigned char* data, size_t n) {
    static const char* DIGITS = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = DIGITS[data[i] >> 4];
        out[2 * i + 1] = DIGITS[data[i] & 15];
    }
    return out;
}
}  // namespace

Sha256::Sha256() : _ctx(EVP_MD_CTX_new()) {
    if (!_ctx || EVP_DigestInit_ex(_ctx, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 unavailable");
}

Sha256::~Sha256() { EVP_MD_CTX_free(_ctx); }

void Sha256::Update(const void* data, size_t sizeBytes) {
    if (sizeBytes) EVP_DigestUpdate(_ctx, data, sizeBytes);
}

std::string Sha256::FinalHex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(_ctx, md, &n);
    EVP_DigestInit_ex(_ctx, EVP_sha256(), nullptr);
    return ToHex(md, n);
}

std::string Sha256::OfBytes(const void* data, size_t sizeBytes) {
    Sha256 h;
    h.Update(data, sizeBytes);
    return h.FinalHex();
}

Result<Sha256::FileDigest> Sha256::OfFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        StatusCode code = errno == ENOENT ? StatusCode::NotFound : StatusCode::IoError;
        return Status::Error(code, "cannot open " + file.string() + ": " + std::strerror(errno));
    }
    Sha256 h;
    std::vector<char> buf(1 << 16);
    int64_t total = 0;
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        auto got = in.gcount();
        if (got > 0) {
            h.Update(buf.data(), static_cast<size_t>(got));
            total += got;
        }
    }
    if (in.bad()) return Status::Error(StatusCode::IoError, "cannot read " + file.string());
    return FileDigest{h.FinalHex(), total};
}

bool Sha256::IsDigestText(std::string_view text) {
    if (text.size() != 64) return false;
    // Eight characters at a time (manifests check two digests per bundle). Each byte is first
    // required to be ASCII, so adding a per-byte constant below 0x80 never carries into the next
    // byte and bit 7 of each byte says whether it reached the bound.
    constexpr uint64_t ONES = 0x0101010101010101ull, HIGH = 0x8080808080808080ull;
    auto atLeast = [](uint64_t w, unsigned lo) { return w + ONES * (0x80 - lo); };
    auto above = [](uint64_t w, unsigned hi) { return w + ONES * (0x7f - hi); };
    uint64_t nonAscii = 0, inRange = HIGH;
    for (size_t i = 0; i < 64; i += 8) {
        uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        nonAscii |= w;
        uint64_t digit = atLeast(w, '0') & ~above(w, '9');
        uint64_t lower = atLeast(w, 'a') & ~above(w, 'f');
        inRange &= digit | lower;
    }
    return (nonAscii & HIGH) == 0 && (inRange & HIGH) == HIGH;
}

bool Sha256::IsHexDigest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit) return false;
    }
    return true;
}

}  // namespace base
