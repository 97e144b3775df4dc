/*
 * Builds the resource module's settings in one call, copying values from the LaunchSettings
 * singleton and deriving two folders from AppPaths.
 */
#include "platform/packages/ResourceSettings.h"

#include "platform/engine/AppPaths.h"
#include "platform/framework/LaunchSettings.h"

namespace packages {

ResourceSettings ResourceSettings::FromLaunchSettings() {
    const auto& launch = framework::LaunchSettings::Instance();
    ResourceSettings s;
    // The cast carries the value over as it stands, so the launch setting and ResourcePlayMode
    // must keep the same numbering.
    s.PlayMode = static_cast<ResourcePlayMode>(launch.PlayMode);
    s.PackageName = launch.PackageName;
    s.UpdatableWhilePlaying = launch.UpdatableWhilePlaying;
    s.MaxParallelDownloads = launch.MaxParallelDownloads;
    s.DownloadRetryCount = launch.DownloadRetryCount;
    s.PublisherKey = launch.PublisherKey;
    s.EditorAssetRoot = launch.EditorAssetRoot;
    s.CaFile = launch.CaFile;
    s.BuiltinPackagesDir = engine::AppPaths::StreamingAssetsDir() / "package";
    s.CacheRootDir = engine::AppPaths::PersistentDir() / "cache";
    return s;
}

}  // namespace packages
