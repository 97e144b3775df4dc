#include "app/App.h"

#include "GameScripts/Procedure/ProcedureLoadAssembly.h"
#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "app/HeadlessFrontend.h"
#include "app/LaunchDataCheck.h"
#include "app/TerminalFactory.h"
#include "app/TerminalText.h"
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

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace app {
namespace fs = std::filesystem;
namespace {

std::atomic<bool> g_interrupted{false};
void OnSignal(int) { g_interrupted = true; }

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
    // Transcript first, so that every start error is observable too. Each subscription below is
    // declared after the data its listener captures, so it is removed before that data goes.
    std::unique_ptr<std::ofstream> transcriptFile;
    std::ostream* transcriptOut = nullptr;
    base::Subscription transcriptWriter;
    if (options.transcript) {
        if (*options.transcript == "-") {
            transcriptOut = &std::cout;
        } else {
            transcriptFile = std::make_unique<std::ofstream>(*options.transcript, std::ios::trunc);
            if (!*transcriptFile) {
                std::fprintf(stderr, "launcher: cannot write the transcript %s\n", options.transcript->c_str());
                return EXIT_START_ERROR;
            }
            transcriptOut = transcriptFile.get();
        }
        const std::string where = *options.transcript == "-" ? "to stdout" : *options.transcript;
        // Shared: the transcript may call a copy of the listener.
        auto reported = std::make_shared<bool>(false);
        transcriptWriter = engine::Transcript::AddListener([transcriptOut, where, reported](const nlohmann::ordered_json& rec) {
            *transcriptOut << rec.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
            transcriptOut->flush();
            // A full disk or a file-size limit: said once, and the run goes on without it.
            if (!*transcriptOut && !*reported) {
                *reported = true;
                std::fprintf(stderr, "launcher: cannot write the transcript %s: %s\n", where.c_str(), std::strerror(errno));
            }
        });
    }
    bool mainLogicEntered = false;
    auto mainLogicWatch = engine::Transcript::AddListener([&mainLogicEntered](const nlohmann::ordered_json& rec) {
        if (rec["event"] == "main_logic") mainLogicEntered = true;
    });

    // Log texts carry server text (messages, addresses): on stderr, which may be a terminal,
    // their control characters are shown, never obeyed.
    auto appLogSink = framework::AppLog::AddSink([](framework::LogLevel level, const std::string& text) {
        std::fprintf(stderr, "[%s] %s\n", framework::LogLevelName(level), TerminalText::Neutralise(text).c_str());
    });
    auto engineLogSink = engine::EngineLog::AddSink([](engine::EngineLog::Level level, const std::string& text) {
        std::fprintf(stderr, "[engine %s] %s\n", level == engine::EngineLog::Level::Error ? "error" : "warning",
                     TerminalText::Neutralise(text).c_str());
    });

    auto startError = [](const std::string& text) {
        framework::AppLog::Error(text);
        return EXIT_START_ERROR;
    };

    engine::AppPaths::SetDataDir(options.dataDir.empty() ? DefaultDataDir(argv0) : fs::path(options.dataDir));
    engine::AppPaths::SetPersistentDir(options.persistentDir.empty() ? DefaultPersistentDir() : fs::path(options.persistentDir));
    std::error_code ec;
    fs::create_directories(engine::AppPaths::PersistentDir(), ec);
    if (ec) return startError("launcher: cannot create the persistent folder " + engine::AppPaths::PersistentDir().string() + ": " + ec.message());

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
    frontend->Close();
    engine::Transcript::Record("exit", {{"status", status}});
    return status;
}

}  // namespace app
