/*
 * Asks the version server whether this app may start and turns the answer into one of four
 * outcomes: go on, ask another server, offer a retry, or quit. OnEnter sends the first request;
 * its handlers run later and decide by response code. Handlers never change state themselves:
 * SetCheckCompleted hands the answer's values to the resource service and GlobalConfig, then
 * raises a flag that OnUpdate turns into the move to ProcedureInitPackage. While a message box is
 * open the flag stays down, so the procedure waits.
 */
#include "GameScripts/Procedure/ProcedureCheckAppVersion.h"

#include "GameScripts/GlobalConfig/GlobalConfig.h"
#include "GameScripts/Procedure/ProcedureInitPackage.h"
#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "platform/engine/AppEnvironment.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/LaunchSettings.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/net/HttpJsonClient.h"

namespace Procedure {

using framework::AppLog;
using framework::ModuleRegistry;

void ProcedureCheckAppVersion::VersionInfo::ReadJson(net::RecordReader& r) {
    r.Read("minVersion", minVersion)
        .Read("recommendedVersion", recommendedVersion)
        .Read("minHotfixVersion", minHotfixVersion)
        .Read("storeUrl", storeUrl)
        .Read("hotfixUrl", hotfixUrl)
        .Read("message", message);
}

// loginServerUrl is used only when the code is CODE_REDIRECT; the last three go to GlobalConfig on
// completion.
void ProcedureCheckAppVersion::CheckVersionResponseData::ReadJson(net::RecordReader& r) {
    r.Read("versionInfo", versionInfo)
        .Read("loginServerUrl", loginServerUrl)
        .Read("testAd", testAd)
        .Read("region", region)
        .Read("serverTag", serverTag);
}

void ProcedureCheckAppVersion::DeviceInfo::WriteJson(net::RecordWriter& w) const {
    w.Write("platform", platform)
        .Write("appVersion", appVersion)
        .Write("hotfixVersion", hotfixVersion)
        .Write("deviceId", deviceId);
}

void ProcedureCheckAppVersion::CheckVersionRequest::WriteJson(net::RecordWriter& w) const {
    w.Write("deviceInfo", deviceInfo);
}

std::string ProcedureCheckAppVersion::ServerUrl() { return framework::LaunchSettings::Instance().ServerUrl; }

// Both fields are reset before the request goes out: a flag left true by an earlier run would make
// OnUpdate leave at once, without a new check.
void ProcedureCheckAppVersion::OnEnter(framework::ProcedureFsm&) {
    _isCheckComplete = false;
    _redirectsInARow = 0;
    auto localizer = ModuleRegistry::Get<framework::Localizer>();
    LauncherMgr::Show(UIDefine::UILoadUpdate, localizer->LookupText("base_toast_13"));
    // An empty default URL is refused with the setter's warning; the request then fails like any
    // unreachable server and its box offers the retry.
    (void)framework::LaunchSettings::Instance().SetLoginServerUrl(ServerUrl());
    SendCheckVersionRequest(ServerUrl());
}

// The state machine is at hand here but not in the request handlers, which is why they only leave
// a flag.
void ProcedureCheckAppVersion::OnUpdate(framework::ProcedureFsm& procedureOwner, float, float) {
    if (_isCheckComplete) ChangeState<ProcedureInitPackage>(procedureOwner);
}

void ProcedureCheckAppVersion::SendCheckVersionRequest(const std::string& serverUrl) {
    // The request context: this request's handlers, and the retry boxes they open, use the base
    // URL it was sent to.
    std::string url = serverUrl + VERSION_CHECK_PATH;
    CheckVersionRequest request;
    request.deviceInfo.platform = engine::AppEnvironment::PlatformName();
    request.deviceInfo.appVersion = engine::AppEnvironment::ApplicationVersion();
    request.deviceInfo.deviceId = engine::AppEnvironment::DeviceUniqueIdentifier();
    auto http = ModuleRegistry::Get<net::HttpJsonClient>();
    // serverUrl is captured by value because the handlers outlive this call. The procedure itself
    // is captured as a plain pointer, so it has to exist until the request has ended.
    http->PostJson<CheckVersionResponseData>(
        url, "", net::RecordWriter::ToJson(request),
        [this, serverUrl](const Response& resp) { OnCheckVersionSucceeded(serverUrl, resp); },
        [this, serverUrl](int64_t code, const std::optional<std::string>& msg, const std::optional<Response>& resp) {
            OnCheckVersionFailed(serverUrl, code, msg, resp);
        },
        REQUEST_TIMEOUT_SECONDS);
}

// An answer without data is treated as a failure under its own code: code 500 with no data ends in
// the refusal box, while 202 with no data still completes. With data, a code other than
// CODE_REDIRECT that is delivered here counts as a pass.
void ProcedureCheckAppVersion::OnCheckVersionSucceeded(const std::string& serverUrl, const Response& resp) {
    if (!resp.data) {
        OnCheckVersionFailed(serverUrl, resp.code, resp.message, resp);
        return;
    }
    const auto& data = *resp.data;
    LauncherMgr::RefreshServerTag(data.serverTag.value_or(""));
    if (resp.code == CODE_REDIRECT) {
        const std::string target = data.loginServerUrl.value_or("");
        // An empty target names no server to ask: the setter refuses it with its warning. It and
        // a redirect chain past the bound end like a refused start instead of looping.
        if (++_redirectsInARow > MAX_REDIRECTS ||
            !framework::LaunchSettings::Instance().SetLoginServerUrl(target).IsOk()) {
            _redirectsInARow = 0;
            AppLog::Warning("版本检查失败, errCode={0}, errMsg={1}", resp.code,
                            target.empty() ? std::string("redirect without a login server")
                                           : std::string("too many redirects"));
            ShowRefusalBox(resp.code);
            return;
        }
        SendCheckVersionRequest(target);
        return;
    }
    _redirectsInARow = 0;
    SetCheckCompleted(resp);
}

// Reached from the HTTP client and from OnCheckVersionSucceeded. The response may be absent, so
// each use of it is guarded, and the server tag on screen changes only when data came along.
void ProcedureCheckAppVersion::OnCheckVersionFailed(const std::string& serverUrl, int64_t errCode,
                                                    const std::optional<std::string>& errMsg,
                                                    const std::optional<Response>& resp) {
    _redirectsInARow = 0;
    AppLog::Warning("版本检查失败, errCode={0}, errMsg={1}", errCode, errMsg.value_or(""));
    if (resp && resp->data) LauncherMgr::RefreshServerTag(resp->data->serverTag.value_or(""));
    auto localizer = ModuleRegistry::Get<framework::Localizer>();
    switch (errCode) {
        // These two codes let the start go on although they arrive as failures; whatever data they
        // carry is still applied.
        case 202:
        case 427: SetCheckCompleted(resp); return;
        case 426: {
            // Copied out of the response, because the button is pressed long after the reference
            // has ended.
            std::optional<std::string> storeUrl;
            if (resp && resp->data && resp->data->versionInfo) storeUrl = resp->data->versionInfo->storeUrl;
            ShowMessageBox(localizer->LookupText("base_toast_1"), [storeUrl] {
                // A refused store URL is logged by OpenURL; the app quits either way.
                if (storeUrl && !storeUrl->empty()) (void)engine::AppEnvironment::OpenURL(*storeUrl);
                LauncherMgr::QuitGame();
            });
            return;
        }
        // The retry goes to the server that failed, which after a redirect is the redirect target
        // and not the default URL. The redirect count starts again from zero.
        case net::HttpJsonClient::HTTP_ERR_TIMEOUT:
            ShowMessageBox(localizer->LookupTextWithArgs("base_toast_6", serverUrl),
                           [this, serverUrl] { SendCheckVersionRequest(serverUrl); });
            return;
        case net::HttpJsonClient::HTTP_ERR_CONNECT:
            ShowMessageBox(localizer->LookupTextWithArgs("base_toast_7", errMsg.value_or(""), serverUrl),
                           [this, serverUrl] { SendCheckVersionRequest(serverUrl); });
            return;
        default: ShowRefusalBox(errCode); return;
    }
}

void ProcedureCheckAppVersion::ShowRefusalBox(int64_t errCode) {
    auto localizer = ModuleRegistry::Get<framework::Localizer>();
    ShowMessageBox(localizer->LookupTextWithArgs("base_toast_4", engine::AppEnvironment::ApplicationVersion(),
                                                 engine::AppEnvironment::DeviceUniqueIdentifier(), errCode),
                   [] { LauncherMgr::QuitGame(); });
}

// Works with no response at all: each value then falls back to its default and the start
// continues.
void ProcedureCheckAppVersion::SetCheckCompleted(const std::optional<Response>& resp) {
    const CheckVersionResponseData* data = resp && resp->data ? &*resp->data : nullptr;
    const std::optional<std::string> hotfixUrl =
        data && data->versionInfo ? data->versionInfo->hotfixUrl : std::nullopt;
    if (hotfixUrl && !hotfixUrl->empty()) {
        AppLog::Debug("hotfixUrl=" + *hotfixUrl);
        _resourceModule->SetRemoteServices(*hotfixUrl, *hotfixUrl);
    } else {
        AppLog::Warning("HotfixUrl Not Found!");
    }
    // Called without data too, because it also applies the first-run language rule; an empty
    // region then leads to DEFAULT_LANGUAGE unless a choice is already stored.
    if (data) GlobalConfig::Instance().InitializeVersionCheckParams(data->testAd, data->region, data->serverTag);
    else GlobalConfig::Instance().InitializeVersionCheckParams(false, std::nullopt, std::nullopt);
    // Uses the login server URL set by OnEnter or by the last redirect followed. The answer is not
    // awaited, so later procedures may run before the parameters arrive.
    GlobalConfig::Instance().RequestOnlineParam(framework::LaunchSettings::Instance().LoginServerUrl());
    _isCheckComplete = true;
}

// With a single button the player can only take the given action, a retry or quitting; the two
// other callbacks stay null.
void ProcedureCheckAppVersion::ShowMessageBox(const std::string& msg, std::function<void()> confirAction) {
    LauncherMgr::ShowMessageBox(msg, MessageShowType::OneButton, LoadStyle::StyleEnum::Style_Default,
                                std::move(confirAction), nullptr, nullptr);
}

}  // namespace Procedure

using Procedure::ProcedureCheckAppVersion;
FRAMEWORK_REGISTER_PROCEDURE(ProcedureCheckAppVersion, "Procedure.ProcedureCheckAppVersion")
