#pragma once
// What the development server answers: the login-server answers of each base URL and
// endpoint, the online parameters, and the state and faults of the resource server. Parsed
// strictly from JSON: an unknown member or a value of the wrong kind is an error naming it,
// so a typo in a scenario never silently changes what a test exercises.

#include "tools/launcher-devserver/LoginAnswer.h"
#include "tools/launcher-devserver/ResourceFault.h"
#include "tools/launcher-devserver/ResourceOutage.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

class Scenario {
public:
    static constexpr const char* PRIMARY = "primary";
    static constexpr const char* ALT = "alt";
    static constexpr const char* VERSION_CHECK = "version-check";
    static constexpr const char* PARAMETER = "parameter";

    // Answers[base][endpoint], used in order; the last one repeats.
    std::map<std::string, std::map<std::string, std::vector<LoginAnswer>>> Answers;
    // The online parameters answered by a "parameter" endpoint that has no answers of its own.
    std::optional<nlohmann::ordered_json> Parameters;

    int ResourceDelayMs = 0;
    std::optional<ResourceOutage> Outage;
    std::vector<ResourceFault> Faults;

    // Both throw std::runtime_error with a text that names the file or member at fault.
    static Scenario Parse(const std::string& text);
    static Scenario Load(const std::filesystem::path& file);
    // The scenario used without --scenario: the start goes on, resources from this server.
    static Scenario Default();
};

}  // namespace devserver
