#pragma once
// The static operations through which the downloaded main logic reaches the native account,
// advertisement, analytics, purchase and sharing SDK of an iOS build. This build runs on Android,
// where every operation returns at once without effect and the tracking authorisation counts as
// complete. The bridge holds no state.
//
// Downloaded code modules call these operations directly through the executable's exported
// symbols, so every operation is defined out of line in the executable. Values of any kind cross
// the module boundary as codeloader::Object (no type_info is compared across it).

#include "platform/codeloader/ModuleAbi.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class IOSBridge {
public:
    // A text that may be absent.
    using Text = std::optional<std::string>;
    // A map from text keys to values of any kind, which may be absent.
    using ValueMap = std::optional<std::map<std::string, codeloader::Object>>;
    // A list of texts, which may be absent.
    using TextList = std::optional<std::vector<Text>>;

    IOSBridge();

    static void SdkLogin();
    static void SetRoleInfo(const Text& roleId, const Text& roleName, int32_t roleLevel, const Text& serverId,
                            const Text& serverName, bool isFirstLogin);
    static void SwitchAccount();
    static void RemoveAccount();
    static void ShowUserCenter();
    static void ShowAgreement(int32_t agreementTypeIdx);
    static void ShowVideoAd(const Text& unitName, const Text& placement, const Text& extensionParam);
    static void ShowOpenAd(const Text& unitName, const Text& placement);
    static void ReportEvent(const Text& eventName, const ValueMap& eventParam, int32_t eventConsumerType);
    static void UpdateUserAttributes(const ValueMap& param, bool isOnce);
    static void Purchase(const Text& productId, const Text& extensionParam);
    static void RequestSdkProductInfos(const TextList& productIds);
    static void SetSdkLanguage(const Text& language);
    static void Share(const Text& text, const Text& imgPath, const Text& url);
    // Always true on this platform, before and after RequestAttAuth.
    static bool IsAttAuthCompleted();
    static void RequestAttAuth();
};
