/*
 * Turns the argument list into a DevServerOptions. One pass over the arguments fills the fields in
 * any order, with a repeated option overwriting the earlier value; rules that concern several
 * options are checked after the pass. Errors leave as std::invalid_argument with the text to show.
 */
#include "tools/launcher-devserver/DevServerOptions.h"

#include <charconv>
#include <stdexcept>

namespace devserver {

const char* DevServerOptions::USAGE =
    "usage: launcher-devserver (--cert FILE --key FILE | --plain-http) [--port N] [--port-file FILE]\n"
    "                          [--scenario FILE] [--root DIR]\n"
    "Serves on 127.0.0.1: the login server at <base> and <base>/alt, resource files of --root at\n"
    "<base>/res, the request list at <base>/_devserver/requests. SIGTERM or SIGINT stops it.\n";

std::optional<DevServerOptions> DevServerOptions::Parse(const std::vector<std::string>& args) {
    DevServerOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Moves the loop's own index forward, so the value is not read as an option in the next
        // round: for "--port 8080" it returns "8080" and the loop goes on behind it. The next
        // argument is taken whatever it looks like, even if it starts with dashes.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                throw std::invalid_argument(arg + " needs a value");
            }
            return args[++i];
        };
        // Returns before the final checks, so help works without a certificate; a bad option
        // placed before it still throws.
        if (arg == "--help" || arg == "-h") {
            return std::nullopt;
        } else if (arg == "--cert") {
            options.CertFile = value();
        } else if (arg == "--key") {
            options.KeyFile = value();
        } else if (arg == "--plain-http") {
            options.PlainHttp = true;
        } else if (arg == "--port") {
            const std::string& text = value();
            int port = -1;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
            // from_chars stops at the first character that is not a digit without reporting an
            // error, so "80x" yields 80 and only the end pointer reveals the rest.
            if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
                throw std::invalid_argument("--port: \"" + text + "\" is not a port number (0-65535)");
            }
            options.Port = port;
        } else if (arg == "--port-file") {
            options.PortFile = value();
        } else if (arg == "--scenario") {
            options.ScenarioFile = value();
        } else if (arg == "--root") {
            options.Root = value();
        } else {
            throw std::invalid_argument("unknown option \"" + arg + "\"");
        }
    }
    // Tested after the loop because the options may come in any order.
    if (options.PlainHttp && (!options.CertFile.empty() || !options.KeyFile.empty())) {
        throw std::invalid_argument("--plain-http cannot be combined with --cert or --key");
    }
    if (!options.PlainHttp && (options.CertFile.empty() || options.KeyFile.empty())) {
        throw std::invalid_argument("HTTPS needs --cert FILE and --key FILE (or --plain-http for tests)");
    }
    if (!options.Root.empty() && !std::filesystem::is_directory(options.Root)) {
        throw std::invalid_argument("--root: " + options.Root.string() + " is not a folder");
    }
    return options;
}

}  // namespace devserver
