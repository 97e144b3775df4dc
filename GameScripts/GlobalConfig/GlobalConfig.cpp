#include "GameScripts/GlobalConfig/GlobalConfig.h"

#include "GameScripts/GlobalConfig/ParamText.h"
#include "platform/base/MainThread.h"
#include "platform/base/ProcessState.h"
#include "platform/engine/AppEnvironment.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/Culture.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/framework/PrefsStore.h"
#include "platform/net/HttpJsonClient.h"

#include <cmath>
#include <exception>
#include <limits>

using framework::AppLog;
using framework::LanguageId;
using framework::Localizer;
using framework::ModuleRegistry;
using framework::PrefsStore;

namespace {

constexpr const char* LANGUAGE_PREF_KEY = "Setting.Language";
constexpr const char* REGION_FOR_CHINESE = "my";

// Doubles at or beyond this magnitude round to infinity in single precision (halfway between
// the largest float and 2^128, a tie that rounds to the even 2^128).
constexpr double FLOAT_OVERFLOW_THRESHOLD = 0x1.ffffffp127;

float ToSingle(double value) {
    if (std::fabs(value) >= FLOAT_OVERFLOW_THRESHOLD)
        return std::signbit(value) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

bool FitsInt32(int64_t value) {
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

}  // namespace

std::shared_ptr<GlobalConfig> GlobalConfig::_instance;

GlobalConfig::GlobalConfig() = default;

GlobalConfig& GlobalConfig::Instance() {
    base::AssertMainThread();
    // No lock: only the main thread reaches the configuration.
    if (!_instance) _instance = std::shared_ptr<GlobalConfig>(new GlobalConfig());
    return *_instance;
}

void GlobalConfig::ResetForTests() { _instance.reset(); }

bool GlobalConfig::IsTestAd() const { return _isTestAd; }
const std::string& GlobalConfig::Region() const { return _region; }
const std::string& GlobalConfig::ServerTag() const { return _serverTag; }

void GlobalConfig::InitializeVersionCheckParams(bool testAd, const std::optional<std::string>& region,
                                                const std::optional<std::string>& serverTag) {
    _isTestAd = testAd;
    // Lower-cased only; white space stays, so " MY" never matches the region rule.
    _region = region && !region->empty() ? framework::Culture::Current().ToLower(*region) : std::string();
    _serverTag = serverTag.value_or("");
    ReCheckDefaultLanguage();
}

void GlobalConfig::ReCheckDefaultLanguage() {
    // Any stored value, the empty text too, means the choice was made on this device already.
    if (PrefsStore::HasKey(LANGUAGE_PREF_KEY)) return;

    auto localizer = ModuleRegistry::Get<Localizer>();
    if (_region == REGION_FOR_CHINESE && localizer->SystemLanguage() == LanguageId::ChineseSimplified) {
        // A refusal is logged by the localizer, which keeps its language; the stored name below
        // is the one it kept.
        (void)localizer->SetCurrentLanguage(LanguageId::ChineseSimplified);
        AppLog::Info(
            "Re-checked default language: switched to ChineseSimplified based on region 'my' and system language.");
    } else {
        (void)localizer->SetCurrentLanguage(DEFAULT_LANGUAGE);  // as above
        AppLog::Info(
            "Re-checked default language: kept Japanese (default) based on region '{0}' and system language '{1}'.",
            _region, framework::LanguageIdName(localizer->SystemLanguage()));
    }
    // The language the localizer actually holds: a refused change records the one it kept.
    // A failed save is logged by the store; the run goes on with the value in memory.
    (void)PrefsStore::SetString(LANGUAGE_PREF_KEY, Localizer::StoredNameOf(localizer->CurrentLanguage()), true);
    (void)PrefsStore::Save();
}

void GlobalConfig::DeviceInfo::WriteJson(net::RecordWriter& w) const {
    w.Write("platform", platform).Write("appVersion", appVersion);
}

void GlobalConfig::GetOnlineParamRequest::WriteJson(net::RecordWriter& w) const { w.Write("deviceInfo", deviceInfo); }

void GlobalConfig::GetOnlineParamResponse::ReadJson(net::RecordReader& r) { r.ReadObject("parameters", parameters); }

void GlobalConfig::RequestOnlineParam(const std::optional<std::string>& serverUrl) {
    std::shared_ptr<net::HttpJsonClient> http;
    try {
        http = ModuleRegistry::Get<net::HttpJsonClient>();
    } catch (const std::exception&) {
        // The registry could not make one; reported below like an absent module.
    }
    if (!http) {
        AppLog::Warning("RequestOnlineParam: HTTP module not found, online parameters not requested");
        return;
    }

    const std::string url = serverUrl.value_or("") + ONLINE_PARAM_PATH;
    GetOnlineParamRequest request;
    request.deviceInfo.platform = engine::AppEnvironment::PlatformName();
    request.deviceInfo.appVersion = engine::AppEnvironment::ApplicationVersion();

    // The handlers run in a later frame; by then a test may have replaced the instance, and an
    // answer meant for the old one must not reach the new one.
    std::weak_ptr<GlobalConfig> self;
    if (_instance.get() == this) self = _instance;
    http->PostJson<GetOnlineParamResponse>(
        url, "", net::RecordWriter::ToJson(request),
        [self](const OnlineParamResponse& apiResp) {
            if (auto config = self.lock(); config && config == _instance) config->OnOnlineParamSucceeded(apiResp);
        },
        [](int64_t errorCode, const std::optional<std::string>& errorMsg,
           const std::optional<OnlineParamResponse>& apiResp) { OnOnlineParamFailed(errorCode, errorMsg, apiResp); },
        ONLINE_PARAM_TIMEOUT_SECONDS);
}

void GlobalConfig::OnOnlineParamSucceeded(const OnlineParamResponse& apiResp) {
    if (!apiResp.data) {
        OnOnlineParamFailed(apiResp.code, apiResp.message, apiResp);
        return;
    }
    _paramJson = apiResp.data->parameters;
    AppLog::Info("RequestOnlineParam Success! param={0}", _paramJson ? _paramJson->ToIndentedString() : std::string());
}

void GlobalConfig::OnOnlineParamFailed(int64_t errorCode, const std::optional<std::string>& errorMsg,
                                       const std::optional<OnlineParamResponse>&) {
    AppLog::Warning("RequestOnlineParam Failed! errorCode={0}, errorMsg={1}", errorCode, errorMsg.value_or(""));
}

const net::JsonValue* GlobalConfig::FindParam(std::string_view key) const {
    return _paramJson ? _paramJson->Find(key) : nullptr;
}

bool GlobalConfig::GetBoolParam(std::string_view key, bool defaultValue) const {
    const net::JsonValue* v = FindParam(key);
    if (!v) return defaultValue;
    switch (v->Kind()) {
        case net::JsonKind::Bool: return *v->GetBool();
        case net::JsonKind::Integer: {
            const int64_t i = *v->GetInteger();
            return FitsInt32(i) ? i != 0 : defaultValue;
        }
        case net::JsonKind::String: return ParamText::ParseBool(*v->GetString()).value_or(defaultValue);
        default: return defaultValue;
    }
}

std::string GlobalConfig::GetStringParam(std::string_view key, const std::string& defaultValue) const {
    const net::JsonValue* v = FindParam(key);
    if (!v) return defaultValue;
    switch (v->Kind()) {
        case net::JsonKind::Bool: return *v->GetBool() ? "True" : "False";
        case net::JsonKind::Integer: return std::to_string(*v->GetInteger());
        case net::JsonKind::Float: return ParamText::FormatDouble(*v->GetFloat());
        case net::JsonKind::String: return *v->GetString();
        default: return defaultValue;
    }
}

int32_t GlobalConfig::GetIntParam(std::string_view key, int32_t defaultValue) const {
    const net::JsonValue* v = FindParam(key);
    if (!v) return defaultValue;
    switch (v->Kind()) {
        case net::JsonKind::Integer: {
            const int64_t i = *v->GetInteger();
            return FitsInt32(i) ? static_cast<int32_t>(i) : defaultValue;
        }
        case net::JsonKind::String:
            return ParamText::ParseInt32(*v->GetString(), framework::Culture::Current()).value_or(defaultValue);
        default: return defaultValue;
    }
}

float GlobalConfig::GetFloatParam(std::string_view key, float defaultValue) const {
    const net::JsonValue* v = FindParam(key);
    if (!v) return defaultValue;
    switch (v->Kind()) {
        case net::JsonKind::Integer: return static_cast<float>(*v->GetInteger());
        case net::JsonKind::Float: return ToSingle(*v->GetFloat());
        case net::JsonKind::String:
            return ParamText::ParseFloat(*v->GetString(), framework::Culture::Current()).value_or(defaultValue);
        default: return defaultValue;
    }
}

namespace {
const base::ProcessState::Registration RESET{base::ResetRank::System, 1, "GlobalConfig",
                                             [] { GlobalConfig::ResetForTests(); }};
}  // namespace
