// launcher-devserver: the login server and resource server of the demo and the end-to-end
// tests, on 127.0.0.1 only. Exit status: 0 after SIGTERM or SIGINT, 1 when it cannot serve
// (certificate, port, port file), 2 for a bad command line or scenario.

#include "tools/launcher-devserver/DevServer.h"
#include "tools/launcher-devserver/DevServerOptions.h"
#include "tools/launcher-devserver/Scenario.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* PREFIX = "launcher-devserver: ";

// Written under a temporary name and renamed, so whoever waits for the file reads the whole
// port or nothing.
bool WritePortFile(const std::filesystem::path& file, int port) {
    const std::filesystem::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << port << "\n";
        if (!out.flush()) {
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<devserver::DevServerOptions> options;
    try {
        options = devserver::DevServerOptions::Parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& e) {
        std::cerr << PREFIX << e.what() << "\n" << devserver::DevServerOptions::USAGE;
        return 2;
    }
    if (!options) {
        std::cout << devserver::DevServerOptions::USAGE;
        return 0;
    }

    devserver::Scenario scenario;
    try {
        scenario = options->ScenarioFile.empty() ? devserver::Scenario::Default()
                                                 : devserver::Scenario::Load(options->ScenarioFile);
    } catch (const std::runtime_error& e) {
        std::cerr << PREFIX << e.what() << "\n";
        return 2;
    }

    // A client that hangs up mid-answer must not kill the server.
    std::signal(SIGPIPE, SIG_IGN);
    // The stop signals are taken by sigwait below; every thread started from here on
    // inherits the mask, so none of them is interrupted by a signal handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    if (!options->PortFile.empty()) {
        std::error_code ignored;
        std::filesystem::remove(options->PortFile, ignored);
    }

    devserver::DevServer server(*options, std::move(scenario));
    int port = 0;
    try {
        port = server.Bind();
    } catch (const std::runtime_error& e) {
        std::cerr << PREFIX << e.what() << "\n";
        return 1;
    }
    if (!options->PortFile.empty() && !WritePortFile(options->PortFile, port)) {
        std::cerr << PREFIX << "cannot write the port file " << options->PortFile.string() << "\n";
        return 1;
    }
    std::cerr << PREFIX << "listening on " << server.BaseUrl() << " (alt login server " << server.BaseUrl()
              << "/alt, resources " << server.BaseUrl() << "/res)" << std::endl;

    // The listener ends on its own only on failure; it then wakes the main thread.
    std::thread listener([&server] {
        server.Run();
        kill(getpid(), SIGUSR1);
    });
    int signal = 0;
    sigwait(&signals, &signal);
    server.Stop();
    listener.join();

    if (!options->PortFile.empty()) {
        std::error_code ignored;
        std::filesystem::remove(options->PortFile, ignored);
    }
    if (signal == SIGUSR1) {
        std::cerr << PREFIX << "the server stopped listening unexpectedly\n";
        return 1;
    }
    std::cerr << PREFIX << "stopped" << std::endl;
    return 0;
}
