#include "platform/base/SafeName.h"

#include <array>

namespace base {

namespace {
// A table and no early exit: a manifest checks two names per bundle, and a bad one is rare.
bool HasBadChar(std::string_view s) {
    static constexpr auto BAD = [] {
        std::array<unsigned char, 256> t{};
        for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':';
        return t;
    }();
    unsigned char bad = 0;
    for (unsigned char c : s) bad |= BAD[c];
    return bad != 0;
}
}  // namespace

bool SafeName::IsSafeFileName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.front() == '.') return false;
    return !HasBadChar(name);
}

bool SafeName::IsSafeAddress(std::string_view address) {
    if (address.empty() || address.size() > 1024 || address.front() == '/') return false;
    size_t start = 0;
    while (true) {
        size_t end = address.find('/', start);
        std::string_view part =
            address.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part.size() > 200 || part == "." || part == ".." || HasBadChar(part)) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool SafeName::IsSafeVersion(std::string_view version) {
    if (version.empty() || version.size() > 64 || version == "." || version == "..") return false;
    for (char c : version) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace base
