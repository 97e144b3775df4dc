#include "platform/codeloader/MetadataImage.h"

#include "platform/base/Sha256.h"

#include <algorithm>
#include <stdexcept>

namespace codeloader {
using base::Sha256;

namespace {

bool IsValidName(std::string_view name) {
    if (name.empty() || name.size() > MetadataImage::MAX_NAME_BYTES) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || c == '/' || c == '\\';
    });
}

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; });
    return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

MetadataResult MetadataImage::Parse(std::span<const uint8_t> bytes, MetadataImage& out) {
    std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    size_t headerEnd = all.substr(0, MAX_HEADER_BYTES).find("\n\n");
    if (headerEnd == std::string_view::npos) {
        // Tell a newer format from no metadata at all by its first line.
        return StartsWith(all, std::string(MAGIC) + " ") && !StartsWith(all, std::string(MAGIC) + " 1\n")
                   ? MetadataResult::UnsupportedVersion
                   : MetadataResult::InvalidImage;
    }
    std::string_view header = all.substr(0, headerEnd + 1);  // each line keeps its '\n'
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < header.size();) {
        size_t end = header.find('\n', start);
        lines.push_back(header.substr(start, end - start));
        start = end + 1;
    }
    const std::string magicPrefix = std::string(MAGIC) + " ";
    if (lines.empty() || !StartsWith(lines[0], magicPrefix)) return MetadataResult::InvalidImage;
    if (lines[0] != magicPrefix + std::to_string(FORMAT_VERSION)) return MetadataResult::UnsupportedVersion;
    if (lines.size() != 3 || !StartsWith(lines[1], "name=") || !StartsWith(lines[2], "sha256=")) {
        return MetadataResult::InvalidImage;
    }
    std::string_view name = lines[1].substr(5);
    std::string_view digest = lines[2].substr(7);
    if (!IsValidName(name) || !Sha256::IsHexDigest(digest)) return MetadataResult::InvalidImage;

    std::span<const uint8_t> payload = bytes.subspan(headerEnd + 2);
    std::string actual = Sha256::Hex(payload);
    if (actual != Lower(digest)) return MetadataResult::ChecksumMismatch;

    out.Name = std::string(name);
    out.PayloadSha256 = actual;
    out.PayloadSizeBytes = payload.size();
    return MetadataResult::OK;
}

std::vector<uint8_t> MetadataImage::Build(std::string_view name, std::span<const uint8_t> payload) {
    if (!IsValidName(name))
        throw std::invalid_argument("metadata image: invalid assembly name '" + std::string(name) + "'");
    std::string header = std::string(MAGIC) + " " + std::to_string(FORMAT_VERSION) + "\nname=" + std::string(name) +
                         "\nsha256=" + Sha256::Hex(payload) + "\n\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

}  // namespace codeloader
