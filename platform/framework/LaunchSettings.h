#pragma once
// The build settings record: made when the app was built, read from Settings/LaunchSettings.json
// in the data folder, and overridable one field at a time by name (--setting NAME=VALUE).
// Process-wide; LoginServerUrl is the one field the system writes at run time.

#include "platform/base/Status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

class LaunchSettings {
public:
    static LaunchSettings& Instance();
    static void ResetForTests();

    // Procedures.
    std::vector<std::string> Procedures;  // type names, e.g. "Procedure.ProcedureLaunch"
    std::string EntranceProcedure;
    // Application.
    std::string AppVersion = "1.0.0";
    std::string PlatformName = "android";
    std::string ServerUrl;  // the login server's default base URL
    std::string CaFile;     // CA bundle for HTTPS; empty = the system's
    // Update style: 1 force, 2 optional. Update notice: 1 notice, 2 none.
    int UpdateStyle = 1;
    int UpdateNotice = 1;
    // Code loading.
    std::vector<std::string> DownloadableAssemblies;
    std::vector<std::string> MetadataAssemblies;
    std::string MainAssemblyName;
    bool EnableCodeLoading = true;
    // Resource module.
    int PlayMode = 1;  // 0 EditorSimulate, 1 Offline, 2 Host, 3 Web, 4 Custom
    std::string PackageName = "DefaultPackage";
    bool UpdatableWhilePlaying = false;
    int MaxParallelDownloads = 8;
    int DownloadRetryCount = 3;
    std::string PublisherKey;     // Ed25519 public key, hex
    std::string EditorAssetRoot;  // source folder of the editor simulation mode

    // The login server URL in force; none until the version check sets it.
    const std::optional<std::string>& LoginServerUrl() const { return _loginServerUrl; }
    // Refuses an empty value with a warning and keeps the old one.
    [[nodiscard]] base::Status SetLoginServerUrl(const std::string& url);

    // Reads the JSON file; a failure names the file and the problem and changes no field.
    [[nodiscard]] base::Status LoadFromFile(const std::string& path);
    // Reads JSON text (members by the field names above; unknown members are refused).
    [[nodiscard]] base::Status LoadFromJson(std::string_view json, const std::string& sourceName);
    // Sets one field by its name from text ("8", "true", "a,b,c" for lists, "" for an empty list).
    [[nodiscard]] base::Status Override(std::string_view name, std::string_view value);
    static const std::vector<std::string>& FieldNames();

private:
    std::optional<std::string> _loginServerUrl;
};

}  // namespace framework
