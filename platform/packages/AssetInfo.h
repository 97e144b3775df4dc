#pragma once
// One asset as the active manifest lists it.

#include <cstdint>
#include <string>
#include <vector>

namespace packages {

struct AssetInfo {
    std::string Address;            // the location to load it by
    std::string AssetName;          // the loaded asset's name
    std::string BundleName;         // the bundle file that holds its bytes
    std::vector<std::string> Tags;  // the bundle's tags
    int64_t SizeBytes = 0;
    std::string Sha256;  // of the asset's bytes
};

}  // namespace packages
