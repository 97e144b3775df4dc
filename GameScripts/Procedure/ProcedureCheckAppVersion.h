#pragma once
// The version check: asks the login server whether this application may run. The answer may
// redirect to another login server, let the start go on, demand a store update or refuse the
// start; a failed transfer offers a retry. Completion hands the resource server address to the
// resource module and the answer's values to the global configuration.

#include "GameScripts/Procedure/ProcedureBase.h"
#include "platform/net/ApiResponse.h"

#include <functional>
#include <optional>
#include <string>

namespace Procedure {

class ProcedureCheckAppVersion : public ProcedureBase {
public:
    struct VersionInfo {
        std::optional<std::string> minVersion;
        std::optional<std::string> recommendedVersion;
        std::optional<std::string> minHotfixVersion;
        std::optional<std::string> storeUrl;
        std::optional<std::string> hotfixUrl;
        std::optional<std::string> message;
        void ReadJson(net::RecordReader& r);
    };
    struct CheckVersionResponseData {
        std::optional<VersionInfo> versionInfo;
        std::optional<std::string> loginServerUrl;
        bool testAd = false;
        std::optional<std::string> region;
        std::optional<std::string> serverTag;
        void ReadJson(net::RecordReader& r);
    };
    struct DeviceInfo {
        std::string platform;
        std::string appVersion;
        std::string hotfixVersion = "2088-08-08-8888";
        std::string deviceId;
        void WriteJson(net::RecordWriter& w) const;
    };
    struct CheckVersionRequest {
        DeviceInfo deviceInfo;
        void WriteJson(net::RecordWriter& w) const;
    };
    using Response = net::ApiResponseOf<CheckVersionResponseData>;

    static constexpr const char* VERSION_CHECK_PATH = "/api/v1/auth/version-check";
    static constexpr int REQUEST_TIMEOUT_SECONDS = 30;
    // Redirects followed in a row before the check gives up with the refusal box, so that two
    // login servers pointing at each other cannot keep the start busy for ever.
    static constexpr int MAX_REDIRECTS = 10;
    static constexpr int64_t CODE_REDIRECT = 307;

    bool UseNativeDialog() const override { return true; }
    void OnEnter(framework::ProcedureFsm& procedureOwner) override;
    void OnUpdate(framework::ProcedureFsm& procedureOwner, float elapseSeconds, float realElapseSeconds) override;

    // The default login server base URL (a setting, without a trailing slash).
    static std::string ServerUrl();

    bool IsCheckComplete() const { return _isCheckComplete; }

private:
    void SendCheckVersionRequest(const std::string& serverUrl);
    void OnCheckVersionSucceeded(const std::string& serverUrl, const Response& resp);
    void OnCheckVersionFailed(const std::string& serverUrl, int64_t errCode, const std::optional<std::string>& errMsg,
                              const std::optional<Response>& resp);
    void SetCheckCompleted(const std::optional<Response>& resp);
    void ShowMessageBox(const std::string& msg, std::function<void()> confirAction);
    void ShowRefusalBox(int64_t errCode);

    bool _isCheckComplete = false;
    int _redirectsInARow = 0;
};

}  // namespace Procedure
