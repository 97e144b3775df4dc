#pragma once
// What the end-to-end tests read back from a package folder and a device's persistent folder:
// a package version's manifest and asset bytes, the cache index's lines, and the bundle requests
// and log texts of a launcher transcript.

#include "platform/packages/PackageManifest.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace e2e_test {

// The manifest of the current version of `package` in the package folder `dir`; null when it
// does not parse.
std::shared_ptr<packages::PackageManifest> ManifestIn(const std::filesystem::path& dir, const std::string& package);
// The bytes of the asset at `address` in that version; throws when the manifest has no such asset.
std::string AssetBytes(const std::filesystem::path& dir, const std::string& package, const std::string& address);
// The lines of the cache index in `cacheDir`, name -> sha256 (empty when there is no index).
std::map<std::string, std::string> IndexLines(const std::filesystem::path& cacheDir);
// Whether a transcript holds a log record with exactly this text.
bool HasLog(const std::vector<nlohmann::ordered_json>& records, const std::string& text);
// Whether it holds a log record of this level whose text contains `part`.
bool HasLog(const std::vector<nlohmann::ordered_json>& records, const std::string& level, const std::string& part);
// Bundle files requested from the resource server ("/res/<name>.bundle"), by file name.
std::multiset<std::string> BundleRequests(const std::vector<nlohmann::ordered_json>& records);

}  // namespace e2e_test
