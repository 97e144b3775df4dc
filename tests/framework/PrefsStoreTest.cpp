// Engine, task and framework pieces the procedures stand on.

#include "platform/engine/AppEnvironment.h"
#include "platform/engine/AppPaths.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Templates.h"
#include "platform/engine/Time.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/LaunchSettings.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/framework/PrefsStore.h"
#include "platform/tasks/Routine.h"
#include "platform/tasks/Task.h"
#include "tests/support/EngineFixture.h"

#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

using namespace framework;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {
tasks::FireAndForget DelayThenMark(double seconds, int64_t* resumedAt) {
    co_await tasks::Delay(seconds);
    *resumedAt = engine::Time::FrameCount();
}
tasks::FireAndForget ThrowAfterAFrame() {
    co_await tasks::NextFrame();
    throw std::runtime_error("boom in a task");
}
tasks::FireAndForget AwaitOperation(std::shared_ptr<tasks::AsyncOperation> op, int64_t* resumedAt) {
    co_await op;
    *resumedAt = engine::Time::FrameCount();
}
tasks::Routine Steps(std::shared_ptr<tasks::AsyncOperation> op, std::vector<std::string>* log) {
    log->push_back("first");
    co_yield op;
    log->push_back("after op");
}
}  // namespace

class PlatformTest : public testing_support::EngineFixture {};

TEST_F(PlatformTest, DelayResumesOnTheFrameItsScaledTimeHasPassed) {
    int64_t resumedAt = -1;
    RunFrame();
    DelayThenMark(0.5, &resumedAt);  // started in frame 1
    // 2/60 s per frame: 0.5 s is 15 frames, which a float sum would reach a hair short of.
    for (int i = 0; i < 14; ++i) RunFrame(2.0 / 60.0);
    EXPECT_EQ(resumedAt, -1);
    RunFrame(2.0 / 60.0);
    EXPECT_EQ(resumedAt, 16);
}

TEST_F(PlatformTest, ExceptionEscapingATaskIsLoggedAsUnobserved) {
    AppLogCapture log;
    ThrowAfterAFrame();
    RunFrames(2);
    EXPECT_TRUE(log.ContainsPart(LogLevel::Error, "boom in a task"));
}

TEST_F(PlatformTest, AwaitingADoneOperationResumesInALaterFrame) {
    auto op = std::make_shared<tasks::AsyncOperation>();
    op->Fail("failed inside the call");
    int64_t resumedAt = -1;
    RunFrame();
    AwaitOperation(op, &resumedAt);
    EXPECT_EQ(resumedAt, -1);
    RunFrame();
    EXPECT_EQ(resumedAt, 2);
}

TEST_F(PlatformTest, RoutineRunsFirstStepAtOnceAndContinuesOnceTheOperationIsDone) {
    auto op = std::make_shared<tasks::AsyncOperation>();
    std::vector<std::string> log;
    auto runner = framework::ModuleRegistry::Get<tasks::RoutineRunner>();
    runner->Start(Steps(op, &log));
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    RunFrames(2);
    EXPECT_EQ(log.size(), 1u);
    op->Succeed();
    RunFrame();
    EXPECT_EQ(log.back(), "after op");
    EXPECT_EQ(runner->RunningCount(), 0u);
}

namespace {
struct ThrowingModule : base::IModule {
    base::UpdatePhase Phase() const override { return base::UpdatePhase::Logic; }
    void Update(float, float) override { throw std::runtime_error("entry raised"); }
};
struct CountingModule : base::IModule {
    void Update(float, float) override { ++updates; }
    int updates = 0;
};
}  // namespace

namespace {
// Records its tick into a shared list.
struct PhasedModule : base::IModule {
    PhasedModule(base::UpdatePhase phase, std::string name, std::vector<std::string>* ticks)
        : phase(phase), name(std::move(name)), ticks(ticks) {}
    base::UpdatePhase Phase() const override { return phase; }
    void Update(float, float) override { ticks->push_back(name); }
    base::UpdatePhase phase;
    std::string name;
    std::vector<std::string>* ticks;
};
template <int N>
struct Slot : PhasedModule {
    using PhasedModule::PhasedModule;
};
}  // namespace

TEST_F(PlatformTest, ModulesTickByPhaseThenInCreationOrder) {
    std::vector<std::string> ticks;
    using P = base::UpdatePhase;
    // Created against the phase order, with two modules sharing the default phase.
    framework::ModuleRegistry::Install(std::make_shared<Slot<0>>(P::Default, "default-1", &ticks));
    framework::ModuleRegistry::Install(std::make_shared<Slot<1>>(P::Logic, "logic", &ticks));
    framework::ModuleRegistry::Install(std::make_shared<Slot<2>>(P::Routines, "routines", &ticks));
    framework::ModuleRegistry::Install(std::make_shared<Slot<3>>(P::Resumption, "resumption", &ticks));
    framework::ModuleRegistry::Install(std::make_shared<Slot<4>>(P::Services, "services", &ticks));
    framework::ModuleRegistry::Install(std::make_shared<Slot<5>>(P::HandOver, "hand-over", &ticks));
    framework::ModuleRegistry::Install(std::make_shared<Slot<6>>(P::Default, "default-2", &ticks));
    RunFrame();
    EXPECT_EQ(ticks, (std::vector<std::string>{"hand-over", "services", "resumption", "routines", "logic", "default-1",
                                               "default-2"}));
}

TEST_F(PlatformTest, AModuleUpdateThatRaisesIsLoggedAndTheFrameGoesOn) {
    engine::EngineLogCapture log;
    framework::ModuleRegistry::Install(std::make_shared<ThrowingModule>());
    auto counting = std::make_shared<CountingModule>();
    framework::ModuleRegistry::Install(counting);
    RunFrames(2);
    EXPECT_EQ(counting->updates, 2);
    EXPECT_TRUE(log.ContainsPart("entry raised"));
}

TEST_F(PlatformTest, PrefsSurviveACrashBetweenWriteAndRename) {
    ASSERT_TRUE(PrefsStore::SetString("GAME_VERSION", "1.0", true).IsOk());
    PrefsStore::SimulateCrashBeforeRenameForTests();
    EXPECT_FALSE(PrefsStore::SetString("GAME_VERSION", "2.0", true).IsOk()) << "a save cut short is not a save";
    PrefsStore::ResetForTests();  // a new process reads the file
    EXPECT_EQ(PrefsStore::GetString("GAME_VERSION"), "1.0");
}

TEST_F(PlatformTest, PrefsOfEveryKindAreReadBackFromTheStoredFile) {
    ASSERT_TRUE(PrefsStore::SetString("GAME_VERSION", "1.2.3").IsOk());
    ASSERT_TRUE(PrefsStore::SetBool("Setting.MusicMuted", true).IsOk());
    ASSERT_TRUE(PrefsStore::SetBool("Setting.SoundMuted", false).IsOk());
    ASSERT_TRUE(PrefsStore::SetFloat("Setting.MusicVolume", 0.25f).IsOk());
    ASSERT_TRUE(PrefsStore::Save().IsOk());
    PrefsStore::ResetForTests();  // a new process reads the file
    EXPECT_EQ(PrefsStore::GetString("GAME_VERSION"), "1.2.3");
    // Defaults opposite to the stored values, so that a dropped value cannot pass.
    EXPECT_TRUE(PrefsStore::GetBool("Setting.MusicMuted", false));
    EXPECT_FALSE(PrefsStore::GetBool("Setting.SoundMuted", true));
    EXPECT_TRUE(PrefsStore::HasKey("Setting.SoundMuted"));
    EXPECT_FLOAT_EQ(PrefsStore::GetFloat("Setting.MusicVolume", 1.0f), 0.25f);
}

TEST_F(PlatformTest, CorruptPrefsFileIsSetAsideNotOverwritten) {
    auto file = _persistent->Path() / "prefs.json";
    WriteFile(file, "{ not json");
    AppLogCapture log;
    EXPECT_FALSE(PrefsStore::HasKey("x"));
    EXPECT_TRUE(log.ContainsPart(LogLevel::Error, "set aside"));
    ASSERT_TRUE(PrefsStore::SetString("x", "1", true).IsOk());
    bool keptAside = false;
    for (auto& e : std::filesystem::directory_iterator(_persistent->Path()))
        if (e.path().filename().string().rfind("prefs.json.corrupt-", 0) == 0) keptAside = ReadFile(e.path()) == "{ not json";
    EXPECT_TRUE(keptAside);
}

namespace {
// Every write that would grow a file fails (EFBIG) while this lives: a full disk, in effect.
class FileWritesFail {
public:
    FileWritesFail() {
        getrlimit(RLIMIT_FSIZE, &_saved);
        _savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit none = _saved;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FileWritesFail() {
        setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _savedHandler);
    }

private:
    struct rlimit _saved {};
    void (*_savedHandler)(int) = SIG_DFL;
};

bool IsDeviceId(const std::string& id) {
    return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}
}  // namespace

TEST_F(PlatformTest, DeviceIdIsKeptAcrossStartsAndAFailedWriteLeavesWhatWasThere) {
    auto file = _persistent->Path() / "device-id";
    auto otherFiles = [&] {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(_persistent->Path()))
            if (e.path() != file) names.push_back(e.path().filename().string());
        return names;
    };
    // A device id is made once, stored with a line end and read back by the next start.
    const std::string first = engine::AppEnvironment::DeviceUniqueIdentifier();
    EXPECT_TRUE(IsDeviceId(first)) << first;
    EXPECT_EQ(ReadFile(file), first + "\n");
    engine::AppEnvironment::ResetForTests();
    EXPECT_EQ(engine::AppEnvironment::DeviceUniqueIdentifier(), first);

    // A stored id is read, never rewritten, even when nothing can be written.
    {
        FileWritesFail full;
        engine::AppEnvironment::ResetForTests();
        EXPECT_EQ(engine::AppEnvironment::DeviceUniqueIdentifier(), first);
    }
    EXPECT_EQ(ReadFile(file), first + "\n");

    // An unreadable id is replaced; when that write fails the old file stays as it was, and a
    // start with no file at all leaves none behind (an empty file would read as no id).
    for (std::string before : {"not an id\n", ""}) {
        SCOPED_TRACE(before.empty() ? "no file" : "a damaged file");
        std::filesystem::remove(file);
        if (!before.empty()) WriteFile(file, before);
        std::vector<std::string> warnings;
        auto sink = engine::EngineLog::AddSink([&](engine::EngineLog::Level, const std::string& text) { warnings.push_back(text); });
        std::string id;
        {
            FileWritesFail full;
            engine::AppEnvironment::ResetForTests();
            id = engine::AppEnvironment::DeviceUniqueIdentifier();
        }
        EXPECT_TRUE(IsDeviceId(id)) << id;
        EXPECT_EQ(engine::AppEnvironment::DeviceUniqueIdentifier(), id) << "one id for the whole run";
        EXPECT_EQ(std::filesystem::exists(file), !before.empty());
        if (!before.empty()) {
            EXPECT_EQ(ReadFile(file), before);
        }
        EXPECT_TRUE(otherFiles().empty()) << "no temporary file is left";
        sink.Reset();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].rfind("device id could not be stored: cannot write " + file.string(), 0), 0u) << warnings[0];
    }

    // Once writing works again the next start stores a fresh id.
    engine::AppEnvironment::ResetForTests();
    const std::string stored = engine::AppEnvironment::DeviceUniqueIdentifier();
    EXPECT_EQ(ReadFile(file), stored + "\n");
}

TEST_F(PlatformTest, MalformedTemplatesAreRefusedWithoutACrash) {
    testing_support::TempDir data;
    engine::AppPaths::SetDataDir(data.Path());
    const std::pair<const char*, const char*> cases[] = {
        {"NotJson", "{"},
        {"NoName", R"({"components": []})"},
        {"UnknownType", R"({"name": "W", "components": [{"type": "NoSuchComponent"}]})"},
        {"BadField", R"({"name": "W", "components": [{"type": "UILoadTip", "fields": {"_labelMsg": "Missing/Child"}}]})"},
        {"BadRect", R"({"name": "W", "rect": {"anchorMin": [0]}})"},
    };
    for (auto& [name, text] : cases) {
        WriteFile(data.Path() / "Resources" / (std::string(name) + ".json"), text);
        engine::EngineLogCapture log;
        EXPECT_EQ(engine::Templates::Instantiate(name), nullptr) << name;
        EXPECT_TRUE(log.ContainsPart(name)) << name;
    }
    EXPECT_EQ(engine::Templates::Instantiate("Missing"), nullptr);
    EXPECT_TRUE(engine::Scene::Roots().empty());
}

TEST_F(PlatformTest, SettingsRefuseBadInputAndKeepTheirValues) {
    auto& s = LaunchSettings::Instance();
    EXPECT_FALSE(s.LoadFromJson("[1]", "x.json").IsOk());
    EXPECT_NE(s.LoadFromJson(R"({"PlayMode": "two"})", "x.json").Text().find("PlayMode"), std::string::npos);
    EXPECT_NE(s.LoadFromJson(R"({"Nope": 1})", "x.json").Text().find("Nope"), std::string::npos);
    EXPECT_EQ(s.PlayMode, 1);
    EXPECT_TRUE(s.Override("PlayMode", "2").IsOk());
    EXPECT_EQ(s.PlayMode, 2);
    EXPECT_FALSE(s.Override("PlayMode", "2x").IsOk());
    EXPECT_FALSE(s.Override("Unknown", "1").IsOk());
    EXPECT_TRUE(s.Override("DownloadableAssemblies", "a.dll,b.dll").IsOk());
    EXPECT_EQ(s.DownloadableAssemblies, (std::vector<std::string>{"a.dll", "b.dll"}));
    AppLogCapture log;
    EXPECT_FALSE(s.SetLoginServerUrl("").IsOk());
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "SetLoginServerUrl Error! url is null or empty."));
    EXPECT_FALSE(s.LoginServerUrl().has_value());
}

TEST_F(PlatformTest, LanguageDataLoadSkipsABadFileAndNamesIt) {
    testing_support::TempDir data;
    WriteFile(data / "English.json", R"({"base_toast_1": "x"})");
    WriteFile(data / "Korean.json", "[1]");
    Localizer localizer;
    AppLogCapture log;
    auto status = localizer.LoadFrom(data.Path());
    EXPECT_FALSE(status.IsOk());
    EXPECT_NE(status.Text().find((data / "Korean.json").string()), std::string::npos) << status.Text();
    EXPECT_TRUE(log.ContainsPart(LogLevel::Error, (data / "Korean.json").string()));
    EXPECT_TRUE(localizer.HasLanguageData(LanguageId::English)) << "the good file still loads";
    EXPECT_FALSE(localizer.HasLanguageData(LanguageId::Korean));

    EXPECT_FALSE(localizer.SetCurrentLanguage(LanguageId::Korean).IsOk());
    EXPECT_EQ(localizer.CurrentLanguage(), LanguageId::Japanese);
    EXPECT_TRUE(localizer.SetCurrentLanguage(LanguageId::English).IsOk());
    EXPECT_EQ(localizer.LookupText("base_toast_1"), "x");
}
