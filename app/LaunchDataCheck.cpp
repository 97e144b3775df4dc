/*
 * Tries out the window templates and language files before the launch and returns the first
 * problem found. CheckLaunchData takes the window paths from UIDefine, hands each to
 * CheckTemplate, then reads each listed language file. ReadJson serves both, and its failures pass
 * up unchanged. The folders in engine::AppPaths must be set beforehand.
 */
#include "app/LaunchDataCheck.h"

#include "Launcher/Scripts/UIDefine.h"
#include "Launcher/Scripts/UILoadTip.h"
#include "Launcher/Scripts/UILoadUpdate.h"
#include "platform/base/Result.h"
#include "platform/engine/AppPaths.h"
#include "platform/engine/Templates.h"
#include "platform/framework/Localizer.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace app {
namespace {

using base::Status;
using base::StatusCode;

Status Refused(const std::filesystem::path& file, const std::string& why) {
    return Status::Error(StatusCode::InvalidArgument, file.string() + ": " + why);
}

// The file's JSON; a failure names the file.
base::Result<nlohmann::json> ReadJson(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Status::Error(StatusCode::IoError, file.string() + ": cannot be read");
    std::stringstream ss;
    ss << in.rdbuf();
    // The last argument turns exceptions off, so bad text comes back as a discarded value. An
    // empty file is refused here too.
    auto doc = nlohmann::json::parse(ss.str(), nullptr, false);
    if (doc.is_discarded()) return Refused(file, "not valid JSON");
    return doc;
}

// resourcePath is relative to the resources folder and has no extension: "AssetLoad/UILoadTip" is
// read from AssetLoad/UILoadTip.json.
Status CheckTemplate(const std::string& windowName, const std::string& resourcePath) {
    const auto file = engine::AppPaths::ResourcesDir() / (resourcePath + ".json");
    auto doc = ReadJson(file);
    if (!doc.IsOk()) return doc.GetStatus();
    // Built detached from the scene: nothing in it comes to life, and it goes with this call.
    auto root = engine::Templates::BuildTree(doc.Value());
    if (!root.IsOk()) return Refused(file, root.GetStatus().Text());
    // Any name but UILoadTip is checked as UILoadUpdate, so a third row in RegisterUI needs a case
    // of its own here.
    const bool hasWindow = windowName == UIDefine::UILoadTip ? root.Value()->GetComponent<UILoadTip>() != nullptr
                                                             : root.Value()->GetComponent<UILoadUpdate>() != nullptr;
    if (!hasWindow) return Refused(file, "the root object carries no " + windowName + " window");
    return Status::Ok();
}

}  // namespace

Status CheckLaunchData() {
    std::map<std::string, std::string> windows;
    UIDefine::RegisterUI(&windows);
    for (auto& [name, path] : windows)
        if (auto status = CheckTemplate(name, path); !status.IsOk()) return status;

    using framework::LanguageId;
    // Listed by hand: a language added to LanguageId goes unchecked until it is added here.
    for (auto language : {LanguageId::ChineseSimplified, LanguageId::ChineseTraditional, LanguageId::English,
                          LanguageId::Japanese, LanguageId::Korean}) {
        const auto file =
            engine::AppPaths::ResourcesDir() / "Localization" / (framework::LanguageIdName(language) + ".json");
        auto doc = ReadJson(file);
        if (!doc.IsOk()) return doc.GetStatus();
        // Only the outer shape is checked, not which keys are present or whether their values are
        // texts.
        if (!doc.Value().is_object()) return Refused(file, "language data is an object of texts");
    }
    return Status::Ok();
}

}  // namespace app
