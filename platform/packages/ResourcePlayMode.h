#pragma once
// Play modes of the resource module (the build setting PlayMode). A value outside the list (a
// build setting of 7, say) is held as it is and, like Custom, is not supported.

namespace packages {

enum class ResourcePlayMode : int {
    EditorSimulate = 0,  // assets straight from the EditorAssetRoot folder, no manifest download
    Offline = 1,         // the built-in package only
    Host = 2,            // built-in package, on-disk cache, resource server (primary and fallback)
    Web = 3,             // built-in package and resource server, no cache on disk
    Custom = 4,          // not supported: initialisation succeeds, every other operation fails
};

inline bool IsSupported(ResourcePlayMode mode) {
    return static_cast<int>(mode) >= 0 && static_cast<int>(mode) <= static_cast<int>(ResourcePlayMode::Web);
}

}  // namespace packages
