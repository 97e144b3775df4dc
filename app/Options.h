#pragma once
// The launcher's command line.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app {

struct Options {
    std::string dataDir;
    std::string persistentDir;
    std::string frontend = "terminal";
    std::vector<std::string> answers;
    std::optional<std::string> transcript;  // a file, or "-" for stdout
    std::string caFile;
    std::vector<std::pair<std::string, std::string>> settings;
    double maxSeconds = 0;  // 0: no limit
    bool help = false;
};

// Returns an error text for a bad command line, or "".
std::string ParseOptions(int argc, char** argv, Options& out);
const char* UsageText();

}  // namespace app
