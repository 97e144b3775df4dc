#pragma once
// Builds one version of a resource package: every input file becomes one bundle holding one
// asset; the manifest lists them with sizes, digests and tags; the manifest is hashed and signed.
// Output (flat folder): the bundles, then PackageManifest_<P>_<v>.json/.hash/.sig, and
// PackageManifest_<P>.version last, so a reader never sees a version without its files.

#include "platform/packages/PackRules.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pack {

struct PackInput {
    std::string Address;
    std::filesystem::path File;
};

struct PackOptions {
    std::string PackageName;
    std::string Version;
    std::filesystem::path OutDir;
    std::filesystem::path AssetDir;      // may be empty
    std::vector<PackInput> ExtraInputs;  // files from elsewhere (the build tree), by address
    packages::PackRules Rules;
    std::string SecretKeyHex;
};

class PackBuilder {
public:
    // Returns "" or an error text. Nothing is written when an input is refused.
    static std::string Build(const PackOptions& options, std::string& summary);
    // The bundle file name of an address: flat, safe, and distinct for distinct addresses.
    static std::string BundleNameFor(const std::string& address);
};

}  // namespace pack
