/*
 * Runs the development server and the launcher as child processes for end-to-end tests. A
 * DevServer writes its scenario into its own temporary folder, starts the server with the shared
 * test certificate and learns the port from a file the server writes. A test then hands the base
 * URL and CA file on, usually through the arguments of RunLauncher. Asking for the requests goes
 * over HTTPS to the live process, while the log is read from disk.
 */
#include "tests/support/DevServer.h"

#include "tests/support/Poll.h"

namespace testing_support {

const std::filesystem::path& DevCaDir() {
    static TempDir dir;
    // A static initialiser, so the script runs once per process; it stands after `dir` because it
    // needs that path.
    static bool made = [] {
        auto r =
            RunProcess("/bin/bash", {std::string(LAUNCHER_SOURCE_DIR) + "/scripts/make-dev-ca", dir.Path().string()});
        return r.exitStatus == 0;
    }();
    (void)made;
    return dir.Path();
}

DevServer::DevServer(const std::string& scenarioJson, const std::filesystem::path& resourceRoot) {
    auto scenario = _dir / "scenario.json";
    WriteFile(scenario, scenarioJson);
    auto portFile = _dir / "port";
    // Port 0 lets the system pick a free port, so servers running side by side do not collide.
    std::vector<std::string> args = {"--cert",      (DevCaDir() / "server.crt").string(),
                                     "--key",       (DevCaDir() / "server.key").string(),
                                     "--port",      "0",
                                     "--port-file", portFile.string(),
                                     "--scenario",  scenario.string()};
    if (!resourceRoot.empty()) args.insert(args.end(), {"--root", resourceRoot.string()});
    _process = std::make_unique<BackgroundProcess>(DevServerBinary(), args, _dir / "server.log");
    // The port file is written whole (renamed into place) once the server listens.
    PollUntil(
        [&] {
            // The text is empty until the file exists, which leaves _port at 0 and the poll going.
            // A server that exits early ends the wait at once, and Ok() stays false.
            auto text = ReadFile(portFile);
            if (!text.empty()) _port = std::atoi(text.c_str());
            return _port > 0 || !_process->Running();
        },
        10);
}

// The process has to end before _dir is removed, as its log and scenario lie there.
DevServer::~DevServer() { _process.reset(); }

std::vector<nlohmann::ordered_json> DevServer::Requests() const {
    auto r = RunProcess("/usr/bin/curl", {"-s", "--cacert", CaFile(), BaseUrl() + "/_devserver/requests"});
    // Parsing without exceptions turns a failed request into a discarded value, which is no array,
    // so the result is an empty list.
    auto j = nlohmann::ordered_json::parse(r.out, nullptr, false);
    std::vector<nlohmann::ordered_json> out;
    if (j.is_array())
        for (auto& e : j) out.push_back(e);
    return out;
}

std::string DevServer::Log() const { return ReadFile(const_cast<TempDir&>(_dir) / "server.log"); }

std::string ContinueScenario(const std::string& resourcesMember) {
    // The object is left open after "parameters", so a non-empty argument must begin with a comma;
    // the last brace closes it.
    return R"({"login": {"primary": {"version-check": [{"envelope": {"code": 200,
  "data": {"versionInfo": {"hotfixUrl": "${BASE}/res"}, "serverTag": "t"}}}]}}, "parameters": {})" +
           resourcesMember + "}";
}

std::string DefaultLanguageText(const std::string& key) {
    static const nlohmann::ordered_json texts = nlohmann::ordered_json::parse(
        ReadFile(std::string(LAUNCHER_SOURCE_DIR) + "/content/Resources/Localization/Japanese.json"));
    return texts.value(key, "");
}

LauncherRun RunLauncher(const std::vector<std::string>& args, const std::filesystem::path& persistentDir,
                        double timeoutSeconds, const StopAt& stopAt) {
    LauncherRun run;
    std::vector<std::string> all = {"--frontend",           "headless",     "--persistent",
                                    persistentDir.string(), "--transcript", "-"};
    all.insert(all.end(), args.begin(), args.end());
    run.result = RunProcess(LauncherBinary(), all, {{"LANG", "C.UTF-8"}}, timeoutSeconds, stopAt);
    run.transcriptText = run.result.out;
    // Killed at the time-out, the launcher may have been writing a record.
    run.records =
        ParseTranscript(run.transcriptText, run.result.timedOut ? TranscriptEnd::MayBeCut : TranscriptEnd::Whole);
    return run;
}

}  // namespace testing_support
