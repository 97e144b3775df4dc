#pragma once
// A package version's manifest: the bundles (resource files) with size, SHA-256 and tags, and
// the assets inside each bundle (address, asset name, byte range, SHA-256 of the asset's bytes).
// Immutable once parsed, so worker threads and the main thread can share it.
//
// JSON form (written by launcher-pack, member order free when reading):
//   {"format": 1, "package": "DefaultPackage", "version": "1.0.0",
//    "bundles": [{"name": "config_gameconfig.json_1a2b3c4d.bundle", "size": 120, "sha256": "…",
//                 "tags": ["PRELOAD"],
//                 "assets": [{"address": "Config/GameConfig.json", "name": "GameConfig.json",
//                             "offset": 0, "size": 120, "sha256": "…"}]}]}
//
// Parsing uses simdjson On-Demand (a 100,000-bundle manifest parses in tens of milliseconds; the
// bundles of a large one on a few threads); call it off the main thread for anything but small
// manifests.

#include "platform/base/Result.h"
#include "platform/base/Status.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace packages {

class PackageManifest {
public:
    struct Asset {
        std::string Address;
        std::string Name;
        int64_t Offset = 0;
        int64_t SizeBytes = 0;
        std::string Sha256;
    };
    struct Bundle {
        std::string FileName;
        int64_t SizeBytes = 0;
        std::string Sha256;
        std::vector<std::string> Tags;
        std::vector<Asset> Assets;
        bool HasTag(std::string_view tag) const;
        bool HasAnyTag(const std::vector<std::string>& tags) const;
    };

    PackageManifest() = default;
    // The lookup tables point into the bundles: a copy would point into the original.
    PackageManifest(const PackageManifest&) = delete;
    PackageManifest& operator=(const PackageManifest&) = delete;

    std::string PackageName;
    std::string Version;
    std::vector<Bundle> Bundles;

    // Parses and checks a manifest: safe and unique bundle names and addresses, digests of the
    // right form, asset ranges inside their bundle, bundle sizes whose sum fits in an int64.
    // `expectedPackage`/`expectedVersion` (when not empty) must match. InvalidArgument, with a
    // text starting "invalid manifest: ", when the text is not a valid manifest.
    static base::Result<std::shared_ptr<PackageManifest>> Parse(std::string_view json,
                                                                const std::string& expectedPackage,
                                                                const std::string& expectedVersion);
    // The same; a text with base::TEXT_PADDING_BYTES of room past its end (as AtomicFile::Read
    // and net::FileFetcher leave it) is parsed in place instead of copied.
    static base::Result<std::shared_ptr<PackageManifest>> Parse(const std::string& json,
                                                                const std::string& expectedPackage,
                                                                const std::string& expectedVersion);
    // Builds the lookup tables; Parse calls it, code that fills a manifest by hand must too.
    // InvalidArgument for a duplicate name or address.
    base::Status BuildIndex();
    std::string ToJson() const;

    const Bundle* FindBundle(std::string_view fileName) const;
    // The asset at an address and its bundle, or {nullptr, nullptr}.
    std::pair<const Bundle*, const Asset*> FindAsset(std::string_view address) const;

    // File names of a package version (the same in the built-in package, on the server and in
    // the cache).
    // The asset name of an address: its last component, without a trailing ".bytes".
    static std::string AssetNameOf(const std::string& address);
    static std::string VersionFileName(const std::string& package);
    static std::string HashFileName(const std::string& package, const std::string& version);
    static std::string ManifestFileName(const std::string& package, const std::string& version);
    static std::string SignatureFileName(const std::string& package, const std::string& version);

private:
    // Open-addressing tables (FlatSlots.h) keyed by the strings in `Bundles` themselves: no node
    // or key copy per entry.
    struct AssetRef {
        uint32_t Bundle;
        uint32_t Asset;
    };
    const std::string& AddressOf(uint32_t ref) const;
    std::vector<uint64_t> _bundleSlots;
    std::vector<AssetRef> _assetRefs;
    std::vector<uint64_t> _assetSlots;
};

}  // namespace packages
