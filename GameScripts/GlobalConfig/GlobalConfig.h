#pragma once
// The process-wide configuration that the version check fills and the downloaded main logic
// reads for the life of the process: the test-advertisement flag, the region and the server tag,
// the first-run default-language rule, and the online parameters fetched from the login server
// with typed getters that fall back to the caller's default. Main thread only.
//
// Downloaded code modules call this class through the executable's exported symbols, so every
// piece of state lives in GlobalConfig.cpp; nothing here is inline-only.

#include "platform/framework/Localizer.h"
#include "platform/net/ApiResponse.h"
#include "platform/net/JsonValue.h"
#include "platform/net/RecordReader.h"
#include "platform/net/RecordWriter.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class GlobalConfig {
public:
    static constexpr framework::LanguageId DEFAULT_LANGUAGE = framework::LanguageId::Japanese;
    static constexpr const char* ONLINE_PARAM_PATH = "/api/v1/auth/parameter";
    static constexpr int ONLINE_PARAM_TIMEOUT_SECONDS = 30;

    // The one instance, made on the first call.
    static GlobalConfig& Instance();

    // Test hook: forgets the instance, so the next Instance() makes a fresh one (no values, no
    // parameters). A request still outstanding from the old instance is ignored when it ends.
    static void ResetForTests();

    GlobalConfig(const GlobalConfig&) = delete;
    GlobalConfig& operator=(const GlobalConfig&) = delete;

    bool IsTestAd() const;
    // Empty until InitializeVersionCheckParams; an absent value and an empty one read alike.
    const std::string& Region() const;
    const std::string& ServerTag() const;

    // Stores the version check's values (the region lower-cased in the current culture, nothing
    // trimmed) and runs ReCheckDefaultLanguage.
    void InitializeVersionCheckParams(bool testAd, const std::optional<std::string>& region,
                                      const std::optional<std::string>& serverTag);
    // Once per device: picks the language from the region and the system language, applies it
    // and stores it as "Setting.Language". Does nothing once that preference exists.
    void ReCheckDefaultLanguage();

    // Posts the parameter request to serverUrl + "/api/v1/auth/parameter" and returns at once;
    // the answer replaces the parameters held when it arrives (a later frame), a failure is only
    // logged. An absent URL counts as empty.
    void RequestOnlineParam(const std::optional<std::string>& serverUrl);

    // Typed reads of the parameter `key` (exact name). A missing member, a value of a kind the
    // getter does not take, an integer out of range or a text that does not parse gives
    // defaultValue. Never logs, never throws.
    bool GetBoolParam(std::string_view key, bool defaultValue = false) const;
    std::string GetStringParam(std::string_view key, const std::string& defaultValue = "") const;
    int32_t GetIntParam(std::string_view key, int32_t defaultValue = 0) const;
    float GetFloatParam(std::string_view key, float defaultValue = 0.0f) const;

private:
    struct DeviceInfo {
        std::string platform;
        std::string appVersion;
        void WriteJson(net::RecordWriter& w) const;
    };
    struct GetOnlineParamRequest {
        DeviceInfo deviceInfo;
        void WriteJson(net::RecordWriter& w) const;
    };
    struct GetOnlineParamResponse {
        std::optional<net::JsonValue> parameters;  // an object, or none for absent or null
        void ReadJson(net::RecordReader& r);
    };
    using OnlineParamResponse = net::ApiResponseOf<GetOnlineParamResponse>;

    GlobalConfig();

    void OnOnlineParamSucceeded(const OnlineParamResponse& apiResp);
    // Reads no state of the instance, so it also serves answers that outlive it.
    static void OnOnlineParamFailed(int64_t errorCode, const std::optional<std::string>& errorMsg,
                                    const std::optional<OnlineParamResponse>& apiResp);

    // The member `key` of the parameters held, or null.
    const net::JsonValue* FindParam(std::string_view key) const;

    // Shared so that a request's handlers can tell whether their instance is still the one.
    static std::shared_ptr<GlobalConfig> _instance;

    bool _isTestAd = false;
    std::string _region;
    std::string _serverTag;
    // Replaced whole by each successful answer, never changed in place.
    std::optional<net::JsonValue> _paramJson;
};
