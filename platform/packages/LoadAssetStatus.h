#pragma once
// Why an asset load failed (passed to the failure callback).

namespace packages {

enum class LoadAssetStatus : int {
    Success = 0,
    NotExist = 1,  // no asset at that location in the package
    NotReady = 2,  // the package is not initialised, or the bundle is not downloaded
    Failed = 3,    // the bytes could not be read, fetched or verified
};

}  // namespace packages
