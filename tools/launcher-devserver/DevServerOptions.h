#pragma once
// The command line of launcher-devserver.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

struct DevServerOptions {
    std::filesystem::path CertFile;
    std::filesystem::path KeyFile;
    bool PlainHttp = false;
    int Port = 0;  // 0: an ephemeral port chosen by the system
    std::filesystem::path PortFile;
    std::filesystem::path ScenarioFile;
    std::filesystem::path Root;

    static const char* USAGE;

    // Throws std::invalid_argument with a text for the user on a bad command line. Returns
    // none when help was asked for.
    static std::optional<DevServerOptions> Parse(const std::vector<std::string>& args);
};

}  // namespace devserver
