#pragma once
// What a cache clearing removes.

namespace packages {

enum class ClearCacheMode : int {
    ClearUnusedBundleFiles = 0,  // cached bundle files the active manifest no longer lists
    ClearAllBundleFiles = 1,     // every cached bundle file
};

}  // namespace packages
