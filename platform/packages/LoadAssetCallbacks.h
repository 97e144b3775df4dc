#pragma once
// The callback pair of an asset load. Exactly one of them runs per accepted load, on the main
// thread, from the package manager's frame update (never inside the load call). `assetName` is
// the location exactly as it was given to the load.

#include "platform/engine/TextBlob.h"
#include "platform/packages/LoadAssetStatus.h"

#include <any>
#include <functional>
#include <memory>
#include <string>

namespace packages {

struct LoadAssetCallbacks {
    using SuccessCallback = std::function<void(const std::string& assetName, std::shared_ptr<engine::TextBlob> asset,
                                               float durationSeconds, const std::any& userData)>;
    using FailureCallback = std::function<void(const std::string& assetName, LoadAssetStatus status,
                                               const std::string& errorMessage, const std::any& userData)>;

    SuccessCallback LoadAssetSuccessCallback;
    FailureCallback LoadAssetFailureCallback;
};

}  // namespace packages
