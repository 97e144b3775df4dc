#include "platform/framework/Localizer.h"

#include "platform/engine/AppPaths.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/CompositeFormat.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace framework {
namespace {
const std::pair<LanguageId, const char*> kLanguages[] = {
    {LanguageId::ChineseSimplified, "ChineseSimplified"},
    {LanguageId::ChineseTraditional, "ChineseTraditional"},
    {LanguageId::English, "English"},
    {LanguageId::Japanese, "Japanese"},
    {LanguageId::Korean, "Korean"},
};
}  // namespace

std::string LanguageIdName(LanguageId id) {
    if (id == LanguageId::Unspecified) return "Unspecified";
    for (auto& [l, n] : kLanguages)
        if (l == id) return n;
    return std::to_string(static_cast<int>(id));
}

Localizer::Localizer() {
    // Each bad file is logged as it is skipped; the start check refuses such a data folder before
    // anything runs, and a test folder may hold only some languages.
    (void)LoadFrom(engine::AppPaths::ResourcesDir() / "Localization");
}

base::Status Localizer::LoadFrom(const std::filesystem::path& folder) {
    _texts.clear();
    std::string refused;
    for (auto& [id, name] : kLanguages) {
        auto file = folder / (std::string(name) + ".json");
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        std::stringstream ss;
        ss << in.rdbuf();
        auto doc = nlohmann::json::parse(ss.str(), nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) {
            AppLog::Error("Language data {0} is not a JSON object of texts", file.string());
            refused += (refused.empty() ? "" : ", ") + file.string();
            continue;
        }
        auto& table = _texts[id];
        for (auto& [k, v] : doc.items())
            if (v.is_string()) table[k] = v.get<std::string>();
    }
    if (!refused.empty())
        return base::Status::Error(base::StatusCode::InvalidArgument,
                                   "language data not a JSON object of texts: " + refused);
    return base::Status::Ok();
}

bool Localizer::HasLanguageData(LanguageId language) const { return _texts.count(language) != 0; }

base::Status Localizer::SetCurrentLanguage(LanguageId language) {
    if (!HasLanguageData(language)) {
        AppLog::Error("Localizer: no language data for {0}, keeping {1}", LanguageIdName(language),
                      LanguageIdName(_current));
        return base::Status::Error(base::StatusCode::NotFound, "no language data for " + LanguageIdName(language));
    }
    _current = language;
    return base::Status::Ok();
}

LanguageId Localizer::LanguageFromLocaleName(std::string_view name) {
    std::string n(name);
    auto dot = n.find_first_of(".@");
    if (dot != std::string::npos) n = n.substr(0, dot);
    for (auto& c : n)
        if (c == '-') c = '_';
    auto lang = n.substr(0, n.find('_'));
    if (lang == "ja") return LanguageId::Japanese;
    if (lang == "ko") return LanguageId::Korean;
    if (lang == "en") return LanguageId::English;
    if (lang == "zh") {
        // Chinese without a script or region, or simplified Chinese, is simplified.
        if (n.find("Hant") != std::string::npos || n.find("_TW") != std::string::npos ||
            n.find("_HK") != std::string::npos || n.find("_MO") != std::string::npos)
            return n.find("Hans") != std::string::npos ? LanguageId::ChineseSimplified : LanguageId::ChineseTraditional;
        return LanguageId::ChineseSimplified;
    }
    return LanguageId::Unspecified;
}

LanguageId Localizer::SystemLanguage() const {
    if (_systemOverride) return *_systemOverride;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return LanguageFromLocaleName(v);
    }
    return LanguageId::Unspecified;
}

LanguageId Localizer::LanguageFromStoredName(std::string_view name) {
    if (name == "Chinese") return LanguageId::ChineseSimplified;
    if (name == "ChineseTraditional") return LanguageId::ChineseTraditional;
    if (name == "English") return LanguageId::English;
    if (name == "Japanese") return LanguageId::Japanese;
    if (name == "Korean") return LanguageId::Korean;
    if (name.empty()) return LanguageId::Unspecified;
    return LanguageId::English;
}

std::string Localizer::StoredNameOf(LanguageId language) {
    if (language == LanguageId::ChineseSimplified) return "Chinese";
    if (language == LanguageId::Unspecified) return "";
    return LanguageIdName(language);
}

std::string Localizer::LookupText(std::string_view key) const {
    auto t = _texts.find(_current);
    if (t == _texts.end()) return "";
    auto it = t->second.find(key);
    return it == t->second.end() ? "" : it->second;
}

std::string Localizer::LookupTextWithArgs(std::string_view key, const std::vector<FormatArg>& args) const {
    std::string text = LookupText(key);
    if (text.empty()) return "";
    auto result = CompositeFormat(text, args, Culture::Current());
    if (result.error) AppLog::Error("Localizer: text of {0} cannot be formatted: {1}", std::string(key), *result.error);
    return result.text;
}

}  // namespace framework
