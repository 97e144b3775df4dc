#pragma once
// Checks on names that come from manifests, servers and asset folders before they become
// paths. A bundle file name is one flat path component; an asset address is a relative path of
// plain components. Nothing that passes can name a place outside the folder it is joined to.
// These are predicates, not operations that fail: callers say in their own errors which name was
// refused and why.

#include <string_view>

namespace base {

class SafeName {
public:
    // One component: not empty, at most 200 bytes, no '/', '\\', control characters or ':', and
    // not starting with '.' (so neither "." nor ".." nor hidden files).
    [[nodiscard]] static bool IsSafeFileName(std::string_view name);
    // A relative path of '/'-separated components, each a safe file name apart from a leading
    // '.' being allowed when the component is not "." or ".."; no empty component, no leading
    // '/', no backslash, at most 1024 bytes.
    [[nodiscard]] static bool IsSafeAddress(std::string_view address);
    // A version as it appears inside file names: [A-Za-z0-9._-], 1-64 bytes, not "." or "..".
    [[nodiscard]] static bool IsSafeVersion(std::string_view version);
};

}  // namespace base
