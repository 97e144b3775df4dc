#pragma once
// What the resource module is built with: the build's resource settings, taken once when the
// module is made. Plain data, read-only after construction, copied into the parts that need it
// (worker jobs included).

#include "platform/packages/ResourcePlayMode.h"

#include <filesystem>
#include <string>

namespace packages {

struct ResourceSettings {
    ResourcePlayMode PlayMode = ResourcePlayMode::Offline;
    std::string PackageName = "DefaultPackage";  // the default package
    bool UpdatableWhilePlaying = false;
    int MaxParallelDownloads = 8;
    int DownloadRetryCount = 3;
    std::string PublisherKey;                  // Ed25519 public key, hex
    std::filesystem::path EditorAssetRoot;     // source folder of the editor simulation mode
    std::string CaFile;                        // CA bundle for every request; empty = the system's
    std::filesystem::path BuiltinPackagesDir;  // <data>/StreamingAssets/package
    std::filesystem::path CacheRootDir;        // <persistent>/cache

    // The build's LaunchSettings and the app's folders, as they are now.
    static ResourceSettings FromLaunchSettings();
};

}  // namespace packages
