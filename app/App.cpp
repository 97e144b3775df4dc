#include "app/App.h"

#include "app/HeadlessFrontend.h"
#include "app/LaunchDataCheck.h"
#include "app/TerminalFactory.h"
#include "app/TerminalText.h"
#include "GameScripts/Procedure/ProcedureLoadAssembly.h"
#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "platform/base/LineWriter.h"
#include "platform/engine/AppEnvironment.h"
#include "platform/engine/AppPaths.h"
#include "platform/engine/Engine.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transcript.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/Culture.h"
#include "platform/framework/FsmModule.h"
#include "platform/framework/LaunchSettings.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/framework/UpdateDriver.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace app {
namespace fs = std::filesystem;
namespace {

std::atomic<bool> g_interrupted{false};
void OnSignal(int) { g_interrupted = true; }

// Lines a sink holds for a slow reader before it drops them: some seconds of a busy download.
constexpr size_t MAX_QUEUED_LINES = 16384;

fs::path DefaultDataDir(const char* argv0) {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) exe = fs::absolute(argv0, ec);
    return exe.parent_path() / "data";
}

fs::path DefaultPersistentDir() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return fs::path(x) / "launcher";
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".local" / "share" / "launcher";
    return fs::temp_directory_path() / "launcher";
}

// The launcher's windows are gone: neither is cached, and none is still in the scene.
bool LauncherWindowsRemoved() {
    if (LauncherMgr::GetActiveUI(UIDefine::UILoadUpdate) || LauncherMgr::GetActiveUI(UIDefine::UILoadTip)) return false;
    auto* canvas = engine::Scene::Find("UIRoot/UICanvas");
    if (!canvas) return true;
    for (auto& c : canvas->Children())
        if (c->Name() == UIDefine::UILoadUpdate || c->Name() == UIDefine::UILoadTip) return false;
    return true;
}

// The main logic was handed over and its entry raised.
bool EntranceRaised() {
    if (!framework::ModuleRegistry::Has<framework::FsmModule>()) return false;
    auto* fsm = framework::ModuleRegistry::Get<framework::FsmModule>()->Procedures();
    auto* procedure = fsm ? fsm->GetProcedure<Procedure::ProcedureLoadAssembly>() : nullptr;
    return procedure && procedure->EntranceRaised();
}

}  // namespace

int RunApp(const Options& options, const char* argv0) {
    // The log and the transcript are written by threads of their own, so that a slow reader never
    // holds up a frame; what waits longer than the queues allow is counted and said at the end.
    // stderr is written by number, not owned: the terminal frontend points it at its log file.
    base::LineWriter logOut(STDERR_FILENO, false, MAX_QUEUED_LINES);
    std::unique_ptr<base::LineWriter> transcriptOut;
    // Declared after both writers and before every subscription: drains the transcript (its exit
    // record last), then says what was dropped, then drains the log.
    struct Drain {
        base::LineWriter& log;
        std::unique_ptr<base::LineWriter>& transcript;
        ~Drain() {
            if (transcript)
                if (uint64_t n = transcript->Close())
                    log.WriteAlways("launcher: " + std::to_string(n) +
                                    " transcript lines could not be written in time\n");
            if (uint64_t n = log.Close()) {
                auto text = "launcher: " + std::to_string(n) + " log lines could not be written in time\n";
                [[maybe_unused]] auto ignored = ::write(STDERR_FILENO, text.data(), text.size());
            }
        }
    } drain{logOut, transcriptOut};

    // Transcript first, so that every start error is observable too. Each subscription below is
    // declared after the data its listener captures, so it is removed before that data goes.
    base::Subscription transcriptWriter;
    if (options.transcript) {
        int fd = STDOUT_FILENO;
        if (*options.transcript != "-") {
            fd = ::open(options.transcript->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0) {
                std::fprintf(stderr, "launcher: cannot write the transcript %s\n", options.transcript->c_str());
                return EXIT_START_ERROR;
            }
        }
        const std::string where = *options.transcript == "-" ? "to stdout" : *options.transcript;
        // A full disk or a file-size limit: said once, and the run goes on without it.
        transcriptOut =
            std::make_unique<base::LineWriter>(fd, fd != STDOUT_FILENO, MAX_QUEUED_LINES, [&logOut, where](int err) {
                logOut.WriteAlways("launcher: cannot write the transcript " + where + ": " + std::strerror(err) + "\n");
            });
        transcriptWriter =
            engine::Transcript::AddListener([out = transcriptOut.get()](const nlohmann::ordered_json& rec) {
                auto line = rec.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
                // The exit record ends the transcript: it waits for room rather than be dropped.
                if (rec["event"] == "exit") out->WriteAlways(std::move(line));
                else out->Write(std::move(line));
            });
    }
    bool mainLogicEntered = false;
    auto mainLogicWatch = engine::Transcript::AddListener([&mainLogicEntered](const nlohmann::ordered_json& rec) {
        if (rec["event"] == "main_logic") mainLogicEntered = true;
    });

    // Log texts carry server text (messages, addresses): on stderr, which may be a terminal,
    // their control characters are shown, never obeyed.
    auto appLogSink = framework::AppLog::AddSink([&logOut](framework::LogLevel level, const std::string& text) {
        logOut.Write("[" + std::string(framework::LogLevelName(level)) + "] " + TerminalText::Neutralise(text) + "\n");
    });
    auto engineLogSink = engine::EngineLog::AddSink([&logOut](engine::EngineLog::Level level, const std::string& text) {
        logOut.Write(std::string("[engine ") + (level == engine::EngineLog::Level::Error ? "error" : "warning") + "] " +
                     TerminalText::Neutralise(text) + "\n");
    });

    auto startError = [](const std::string& text) {
        framework::AppLog::Error(text);
        return EXIT_START_ERROR;
    };

    engine::AppPaths::SetDataDir(options.dataDir.empty() ? DefaultDataDir(argv0) : fs::path(options.dataDir));
    engine::AppPaths::SetPersistentDir(options.persistentDir.empty() ? DefaultPersistentDir()
                                                                     : fs::path(options.persistentDir));
    std::error_code ec;
    fs::create_directories(engine::AppPaths::PersistentDir(), ec);
    if (ec)
        return startError("launcher: cannot create the persistent folder " +
                          engine::AppPaths::PersistentDir().string() + ": " + ec.message());

    auto& settings = framework::LaunchSettings::Instance();
    auto settingsFile = engine::AppPaths::SettingsDir() / "LaunchSettings.json";
    if (auto status = settings.LoadFromFile(settingsFile.string()); !status.IsOk())
        return startError("launcher: " + status.Text());
    for (auto& [name, value] : options.settings)
        if (auto status = settings.Override(name, value); !status.IsOk())
            return startError("launcher: --setting: " + status.Text());
    if (!options.caFile.empty()) settings.CaFile = options.caFile;
    if (auto status = CheckLaunchData(); !status.IsOk()) return startError("launcher: " + status.Text());

    framework::Culture::SetCurrent(framework::Culture::FromLocale(framework::Culture::ProcessLocaleName()));
    engine::AppEnvironment::SetPlatformName(settings.PlatformName);
    engine::AppEnvironment::SetApplicationVersion(settings.AppVersion);

    std::unique_ptr<engine::Frontend> frontend;
    if (options.frontend == "headless") {
        frontend = std::make_unique<HeadlessFrontend>(options.answers);
    } else {
        std::string err;
        frontend = MakeTerminalFrontend(err);
        if (!frontend) return startError("launcher: terminal frontend: " + err);
    }

    engine::Engine engine(std::make_shared<engine::RealClock>());
    engine.SetFrontend(frontend.get());
    engine.SetUpdateHook([](float dt, float realDt) { framework::UpdateDriver::Tick(dt, realDt); });

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    auto sceneFile = engine::AppPaths::ResourcesDir() / "Scenes" / "Main.json";
    if (auto status = engine::Scene::LoadFromFile(sceneFile); !status.IsOk()) {
        logOut.Flush();  // into the terminal's log before it is copied out
        frontend->Close();
        return startError("launcher: scene: " + status.Text());
    }

    bool entranceRaised = false;
    auto reason = engine.Run(60.0, options.maxSeconds, [&] {
        entranceRaised = entranceRaised || EntranceRaised();
        return g_interrupted.load() || ((mainLogicEntered || entranceRaised) && LauncherWindowsRemoved());
    });

    int status = entranceRaised ? EXIT_ENTRANCE_RAISED : EXIT_MAIN_LOGIC;
    if (reason == engine::Engine::StopReason::Quit) status = EXIT_QUIT;
    else if (reason == engine::Engine::StopReason::TimeLimit) status = EXIT_TIME_LIMIT;
    else if (g_interrupted) status = EXIT_INTERRUPTED;

    framework::ModuleRegistry::Reset();
    logOut.Flush();  // into the terminal's log before it is copied out
    frontend->Close();
    engine::Transcript::Record("exit", {{"status", status}});
    return status;
}

}  // namespace app
