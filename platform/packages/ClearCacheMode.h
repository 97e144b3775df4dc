#pragma once
// What a cache clearing removes.

namespace packages {

enum class ClearCacheMode : int {
    ClearUnusedBundleFiles = 0,  // cached copies that neither the active, the complete nor a pending version lists
    ClearAllBundleFiles = 1,     // every cached bundle file (the built-in package becomes the complete version)
};

}  // namespace packages
