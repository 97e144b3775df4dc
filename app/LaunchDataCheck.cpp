#include "app/LaunchDataCheck.h"

#include "Launcher/Scripts/UIDefine.h"
#include "Launcher/Scripts/UILoadTip.h"
#include "Launcher/Scripts/UILoadUpdate.h"
#include "platform/engine/AppPaths.h"
#include "platform/engine/Templates.h"
#include "platform/framework/Localizer.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace app {
namespace {

// The file's JSON, or nullopt with `error` naming the file.
std::optional<nlohmann::json> ReadJson(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file.string() + ": cannot be read";
        return std::nullopt;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    auto doc = nlohmann::json::parse(ss.str(), nullptr, false);
    if (doc.is_discarded()) {
        error = file.string() + ": not valid JSON";
        return std::nullopt;
    }
    return doc;
}

std::string CheckTemplate(const std::string& windowName, const std::string& resourcePath) {
    const auto file = engine::AppPaths::ResourcesDir() / (resourcePath + ".json");
    std::string error;
    auto doc = ReadJson(file, error);
    if (!doc) return error;
    // Built detached from the scene: nothing in it comes to life, and it goes with this call.
    auto root = engine::Templates::BuildTree(*doc, error);
    if (!root) return file.string() + ": " + error;
    const bool hasWindow = windowName == UIDefine::UILoadTip ? root->GetComponent<UILoadTip>() != nullptr
                                                             : root->GetComponent<UILoadUpdate>() != nullptr;
    if (!hasWindow) return file.string() + ": the root object carries no " + windowName + " window";
    return "";
}

}  // namespace

std::string CheckLaunchData() {
    std::map<std::string, std::string> windows;
    UIDefine::RegisterUI(&windows);
    for (auto& [name, path] : windows)
        if (auto error = CheckTemplate(name, path); !error.empty()) return error;

    using framework::LanguageId;
    for (auto language : {LanguageId::ChineseSimplified, LanguageId::ChineseTraditional, LanguageId::English,
                          LanguageId::Japanese, LanguageId::Korean}) {
        const auto file =
            engine::AppPaths::ResourcesDir() / "Localization" / (framework::LanguageIdName(language) + ".json");
        std::string error;
        auto doc = ReadJson(file, error);
        if (!doc) return error;
        if (!doc->is_object()) return file.string() + ": language data is an object of texts";
    }
    return "";
}

}  // namespace app
