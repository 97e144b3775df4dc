#pragma once
// Reads a package from local files only, as its initialisation needs it: the editor folder
// (EditorSimulate), the built-in package (Offline, Host, Web) and, in the Host mode, the on-disk
// cache with the versions it keeps (opened, checked against the committed index, cleared of
// what no kept version needs). Pure apart from the files it reads and the cache it repairs;
// runs on a worker thread, from copies.

#include "platform/packages/PackageCache.h"
#include "platform/packages/PackageManifest.h"
#include "platform/packages/ResourcePlayMode.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace packages {

class LocalPackageReader {
public:
    static constexpr const char* SIMULATE_VERSION = "Simulate";

    struct Request {
        ResourcePlayMode Mode = ResourcePlayMode::Offline;
        std::string Package;
        std::filesystem::path BuiltinDir;
        std::filesystem::path EditorRoot;
        std::filesystem::path CacheDir;
        std::string PublisherKey;
    };
    struct Package {
        bool Ok = false;
        // The failure is raised by the awaiting caller (a missing built-in version file).
        bool Raise = false;
        std::string Error;
        // For the log (main thread).
        std::vector<std::string> Warnings;
        std::shared_ptr<const PackageManifest> Builtin;
        std::shared_ptr<const PackageManifest> Active;
        std::shared_ptr<const PackageManifest> Complete;
        std::shared_ptr<const PackageManifest> Pending;
        std::shared_ptr<PackageCache> Cache;
    };

    // Worker thread.
    static Package Read(const Request& request);

private:
    static void ReadEditorFolder(const Request& request, Package& out);
    static void ReadBuiltin(const Request& request, Package& out);
    static void OpenCache(const Request& request, Package& out);
};

}  // namespace packages
