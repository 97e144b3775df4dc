// The code loading and the hand-over: metadata loads alongside the assembly loads, assemblies
// loaded one after another from real module bytes (hash-checked), the main assembly recognised
// by the asset's name, the editor-simulation scan, and the hand-over to GameApp.Entrance after
// the change to ProcedureStartGame, with every failure that stops the start.

#include "GameScripts/Procedure/ProcedureLoadAssembly.h"
#include "platform/codeloader/MetadataImage.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/LaunchSettings.h"
#include "tests/procedures/CodeEntryFixture.h"
#include "tests/procedures/modules/TestHost.h"

#include <algorithm>

using namespace codeentry_test;
using framework::AppLogCapture;
using framework::LaunchSettings;
using framework::LogLevel;

namespace {

// Runs the assembly loading against a fake package manager whose loads finish only when a test
// completes them, so requests, callbacks and updates can be checked frame by frame. Loaded code
// reports back through two exported C functions that append to Marks and EntranceCalls, and the
// built-in module tables reach the same entry recorder without any image. An entry record pairs
// the arguments with the procedure current at that moment, which proves that the change of
// procedure came first. Both lists outlive a test, so SetUp has to clear them.
struct EntranceCall {
    std::string currentProcedure;
    codeloader::ObjectArray args;
};

// The static inside the function is built on first use, so a mark can be recorded however early it
// arrives. The reference lets SetUp clear the list in place.
std::vector<std::string>& Marks() {
    static std::vector<std::string> marks;
    return marks;
}
std::vector<EntranceCall>& EntranceCalls() {
    static std::vector<EntranceCall> calls;
    return calls;
}

// Gives an empty name when no state machine exists, so an unexpected early entry is still recorded
// and can fail a comparison instead of crashing.
std::string CurrentProcedureName() {
    auto* fsm = framework::ModuleRegistry::Get<framework::FsmModule>()->Procedures();
    return fsm ? fsm->CurrentProcedureName() : "";
}

}  // namespace

// C linkage keeps the symbol name plain and default visibility exports it, so a module loaded at
// run time can bind to it by name. The text is copied into a std::string, so the caller's pointer
// need not outlive the call.
extern "C" __attribute__((visibility("default"))) void codeentry_test_mark(const char* text) {
    Marks().push_back(text);
}

// The procedure name is read during the call, not afterwards, and the argument array is copied so
// the record stays usable once the caller's array is gone.
extern "C" __attribute__((visibility("default"))) void codeentry_test_entrance(const codeloader::ObjectArray* args) {
    EntranceCalls().push_back({CurrentProcedureName(), *args});
}

namespace {

// Built-in stand-ins for the editor simulation's scan, linked into this test.
codeloader::Object BuiltInEntrance(const codeloader::ObjectArray& args) {
    // Passes through the exported recorder, so a built-in entry and one from a loaded image end up
    // in the same list and are checked alike.
    codeentry_test_entrance(&args);
    return {};
}
codeloader::Object Nothing(const codeloader::ObjectArray&) { return {}; }

const codeloader::MethodEntry ENTRANCE[] = {{"Entrance", 1, &BuiltInEntrance}};
// Used under a type with the right name, so that the search gets as far as the method and fails
// only there.
const codeloader::MethodEntry NOT_ENTRANCE[] = {{"Start", 1, &Nothing}};
const codeloader::TypeEntry APP_TYPES[] = {{"GameApp", ENTRANCE, 1}};
// Has an Entrance method but is named "Game.App", not "GameApp". A module with this table must be
// reported as lacking the type, which shows that the type name is matched exactly.
const codeloader::TypeEntry OTHER_TYPES[] = {{"Game.App", ENTRANCE, 1}};
const codeloader::TypeEntry NO_ENTRY_TYPES[] = {{"GameApp", NOT_ENTRANCE, 1}};
const codeloader::ModuleTable ALPHA = {codeloader::ABI_VERSION, "Alpha", OTHER_TYPES, 1};
const codeloader::ModuleTable GAME_MAIN = {codeloader::ABI_VERSION, "GameMain", APP_TYPES, 1};
// Registered in the metadata test but not named in DownloadableAssemblies, so its absence from the
// handed-over list shows that the scan filters by that setting.
const codeloader::ModuleTable EXTRA = {codeloader::ABI_VERSION, "Extra", OTHER_TYPES, 1};
const codeloader::ModuleTable NO_APP = {codeloader::ABI_VERSION, "NoApp", OTHER_TYPES, 1};
const codeloader::ModuleTable NO_ENTRY = {codeloader::ABI_VERSION, "NoEntry", NO_ENTRY_TYPES, 1};

const std::vector<std::string> CHAIN = {"Procedure.ProcedureLoadAssembly", "Procedure.ProcedureStartGame"};
const char* const MISSING_MAIN_LOG =
    "Main logic assembly missing. Please check that the build enables the loading of downloadable code and that "
    "the asset file '{name}' exists.";

// Swaps the six characters of "{name}" for the given name, so "Absent.dll" yields "the asset file
// 'Absent.dll' exists." The template must keep the placeholder: without it find returns npos and
// replace throws.
std::string MissingMainLog(const std::string& name) {
    std::string text = MISSING_MAIN_LOG;
    text.replace(text.find("{name}"), 6, name);
    return text;
}

// Keeps the list's order, so comparing the result checks the sequence as well as the contents.
std::vector<std::string> SimpleNames(const codeloader::AssemblyList& list) {
    std::vector<std::string> names;
    for (auto& a : list) names.push_back(a->SimpleName());
    return names;
}

}  // namespace

class LoadAssemblyTest : public CodeEntryFixture {
protected:
    void SetUp() override {
        CodeEntryFixture::SetUp();
        Marks().clear();
        EntranceCalls().clear();
        // The settings are one instance for the whole process, so what an earlier test or table
        // row set would otherwise carry over. Tests must therefore set their own values after
        // SetUp, not before.
        auto& s = LaunchSettings::Instance();
        s.DownloadableAssemblies = {};
        s.MetadataAssemblies = {};
        s.MainAssemblyName = "Main.dll";
        s.EnableCodeLoading = true;
        _first = ReadBytes(CODEENTRY_TEST_FIRST);
        _main = ReadBytes(CODEENTRY_TEST_MAIN);
        // A fatal failure here makes the framework skip the test body. When a test calls SetUp by
        // hand it only leaves SetUp, and the test goes on.
        ASSERT_FALSE(_first.empty());
        ASSERT_FALSE(_main.empty());
    }
    // Looks the procedure up in the running state machine, so it is usable only after Start.
    Procedure::ProcedureLoadAssembly* Procedure() const {
        return Fsm()->GetProcedure<Procedure::ProcedureLoadAssembly>();
    }
    // Completes every pending awaited load, one frame at a time, until none is left.
    void DrainAwaitedLoads(int maxFrames = 20) {
        // Runs all maxFrames frames even when nothing is pending, which also gives an unwanted
        // later step the chance to show itself. Assemblies are requested one at a time, so the
        // limit must exceed the number of names listed.
        for (int i = 0; i < maxFrames; ++i) {
            // Finished loads stay in the vector, hence the IsDone check before completing one.
            // Indexing with a size read on each pass stays valid if a completion appends another
            // load.
            for (size_t k = 0; k < _fake->AwaitedLoads.size(); ++k)
                if (!_fake->AwaitedLoads[k].Operation->IsDone()) _fake->CompleteAwaited(k);
            RunFrame();
        }
    }

    std::vector<uint8_t> _first, _main;
};

TEST_F(LoadAssemblyTest, AssembliesLoadOneAfterAnotherInListOrderAndTheHandOverPassesTheVeryList) {
    // Missing.dll has no asset behind it and sits in the middle, so the test also shows that a
    // failed load does not stop the names after it.
    LaunchSettings::Instance().DownloadableAssemblies = {"First.dll", "Missing.dll", "Main.dll"};
    _fake->AddAsset("First.dll", "First.dll", _first);
    _fake->AddAsset("Main.dll", "Main.dll", _main);
    AppLogCapture log;
    Start<Procedure::ProcedureLoadAssembly>(CHAIN);

    // Each load is requested only once the one before it has been processed.
    ASSERT_EQ(_fake->AwaitedLoads.size(), 1u) << "the first load is issued inside OnEnter";
    EXPECT_EQ(_fake->AwaitedLoads[0].Location, "First.dll");
    _fake->CompleteAwaited(0);
    RunFrame();
    // The mark comes from the module's own code, so it proves that the image was really mapped and
    // started in this frame, before the next name was requested.
    EXPECT_EQ(Marks(), std::vector<std::string>{"First:init"});
    ASSERT_EQ(_fake->AwaitedLoads.size(), 2u);
    EXPECT_EQ(_fake->AwaitedLoads[1].Location, "Missing.dll");
    RunFrames(3);
    EXPECT_EQ(_fake->AwaitedLoads.size(), 2u) << "nothing is requested while a load is pending";
    _fake->CompleteAwaited(1);
    RunFrame();
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "Load Assembly failed."));
    ASSERT_EQ(_fake->AwaitedLoads.size(), 3u);
    EXPECT_EQ(_fake->AwaitedLoads[2].Location, "Main.dll");
    _fake->CompleteAwaited(2);
    RunFrame();  // the loader resumes and finishes; the state machine's update in this frame hands over

    ASSERT_EQ(EntranceCalls().size(), 1u);
    const auto& call = EntranceCalls()[0];
    EXPECT_EQ(call.currentProcedure, "Procedure.ProcedureStartGame") << "the change comes before the entry";
    // The arguments are nested: the outer array holds one object, that object is an array, and its
    // single element is the assembly list.
    ASSERT_EQ(call.args.size(), 1u);
    auto inner = call.args[0].AsArray();
    ASSERT_TRUE(inner);
    ASSERT_EQ(inner->size(), 1u);
    auto list = (*inner)[0].AsAssemblyList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list.get(), Procedure()->HotfixAssemblyList().get()) << "the list object itself, not a copy";
    EXPECT_EQ(SimpleNames(*list), (std::vector<std::string>{"First", "Main"}));
    EXPECT_EQ(Marks(), (std::vector<std::string>{"First:init", "Main:init"}));
    // Only loads that succeeded are handed back; the failed Missing.dll has nothing to return and
    // must not appear.
    EXPECT_EQ(_fake->Unloaded, (std::vector<std::string>{"First.dll", "Main.dll"}));
    EXPECT_TRUE(log.Contains(LogLevel::Debug, "LoadAsset: [ Missing.dll ]"));
    EXPECT_TRUE(log.Contains(LogLevel::Debug, "LoadAssetSuccess, assetName: [ Main.dll ]"));
    EXPECT_TRUE(log.Contains(LogLevel::Debug, "Assembly [ Main ] loaded"));

    auto mainLogic = RecordsOf("main_logic");
    ASSERT_EQ(mainLogic.size(), 1u);
    EXPECT_EQ(mainLogic[0]["assemblies"], nlohmann::ordered_json::parse(R"(["First","Main"])"));
    auto procedures = RecordsOf("procedure");
    EXPECT_EQ(procedures.back()["name"], "ProcedureStartGame");

    // The procedure has been left by now, and further updates must not produce a second entry.
    RunFrames(5);
    EXPECT_EQ(EntranceCalls().size(), 1u) << "the main logic is entered once";
}

TEST_F(LoadAssemblyTest, AnAssemblyAssetRefusedForItsHashLogsWhyBesideLoadAssemblyFailed) {
    LaunchSettings::Instance().DownloadableAssemblies = {"Main.dll"};
    AppLogCapture log;
    Start<Procedure::ProcedureLoadAssembly>(CHAIN);
    ASSERT_EQ(_fake->AwaitedLoads.size(), 1u);
    // What the package manager says of bytes that are not the ones its verified manifest lists.
    const std::string why =
        "asset \"Main.dll\": sha256 mismatch (expected " + std::string(64, 'a') + ", got " + std::string(64, 'b') + ")";
    // The operation is failed directly with the reason, so no asset is registered; the procedure
    // sees only a failed load and its error text.
    _fake->AwaitedLoads[0].Operation->Fail(why);
    RunFrames(2);
    // Two separate warnings are expected, the fixed text and the one naming the asset and the
    // reason, each exactly once.
    EXPECT_EQ(log.Count(LogLevel::Warning, "Load Assembly failed."), 1u);
    EXPECT_EQ(log.Count(LogLevel::Warning, "LoadAsset: [ Main.dll ] failed: " + why), 1u);
    EXPECT_EQ(Current(), "Procedure.ProcedureStartGame") << "the start goes on without it, as before";
}

TEST_F(LoadAssemblyTest, TheMainAssemblyIsRecognisedByTheExactAssetName) {
    struct Case {
        const char* mainName;
        const char* assetName;
        bool entered;
    };
    // The first row has the location "Main.bytes" and still matches, so the location is not what
    // gets compared. The third loads the same module bytes under the asset name "Other.dll" and
    // must not be entered.
    const Case cases[] = {
        {"Main.dll", "Main.dll", true},
        {"main.dll", "Main.dll", false},   // letter case differs
        {"Main.dll", "Other.dll", false},  // the module's own name does not count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mainName) + " vs asset " + c.assetName);
        // Rebuilds the fixture by hand so that each row gets a new fake and empty recorders. The
        // settings below must follow SetUp, which resets them.
        TearDown();
        SetUp();
        LaunchSettings::Instance().DownloadableAssemblies = {"Main.bytes"};
        LaunchSettings::Instance().MainAssemblyName = c.mainName;
        _fake->AddAsset("Main.bytes", c.assetName, _main);
        AppLogCapture log;
        Start<Procedure::ProcedureLoadAssembly>(CHAIN);
        DrainAwaitedLoads(3);
        EXPECT_EQ(EntranceCalls().size(), c.entered ? 1u : 0u);
        // The change happens in every row, with or without a main assembly; what differs is
        // whether the entry or the fatal log follows.
        EXPECT_EQ(Current(), "Procedure.ProcedureStartGame");
        EXPECT_EQ(log.Count(LogLevel::Fatal, MissingMainLog(c.mainName)), c.entered ? 0u : 1u);
    }
}

TEST_F(LoadAssemblyTest, BytesThatAreNoModuleOrNotTheVerifiedOnesStopTheStartBeforeAnyCodeRuns) {
    auto tampered = _main;
    // A byte in the middle of the image: the module would still map, but it is not what the
    // manifest vouches for.
    tampered[tampered.size() / 2] ^= 0x5a;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::optional<std::string> listedSha;  // none: the hash of the bytes themselves
        const char* fatalPart;
    };
    // The garbage row is listed under its own hash, so it passes that check and is refused for its
    // format. The other two never get that far, which is why they expect the hash exception
    // instead.
    const Case cases[] = {
        {"garbage",
         {'n', 'o', 't', ' ', 'e', 'l', 'f', '.', '.', '.', '.', '.', '.', '.', '.', '.'},
         std::nullopt,
         "BadImageFormatException"},
        {"changed after verification", tampered, base::Sha256::Hex(_main), "ImageHashMismatchException"},
        {"no hash listed", _main, std::string(), "ImageHashMismatchException"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        LaunchSettings::Instance().DownloadableAssemblies = {"Main.dll", "First.dll"};
        if (c.listedSha) _fake->AddAsset("Main.dll", "Main.dll", c.bytes, *c.listedSha);
        else _fake->AddAsset("Main.dll", "Main.dll", c.bytes);
        // This asset is available, so if it is never requested the reason is the stop at Main.dll
        // and not a missing file.
        _fake->AddAsset("First.dll", "First.dll", _first);
        AppLogCapture log;
        Start<Procedure::ProcedureLoadAssembly>(CHAIN);
        // Two names would need only a few frames; the surplus shows that the loader has stopped
        // for good and is not merely late.
        DrainAwaitedLoads(10);

        EXPECT_TRUE(Marks().empty()) << "no code of the refused image ran, and the loader went no further";
        EXPECT_TRUE(log.ContainsPart(LogLevel::Fatal, c.fatalPart));
        // The exception ends the loading task while nothing awaits it, so it surfaces through this
        // log and not through the procedure.
        EXPECT_TRUE(log.ContainsPart(LogLevel::Error, "Unobserved task exception"));
        EXPECT_EQ(_fake->AwaitedLoads.size(), 1u) << "the names after it are not loaded";
        EXPECT_TRUE(_fake->Unloaded.empty()) << "an asset whose processing raised is not handed back";
        EXPECT_EQ(Current(), "Procedure.ProcedureLoadAssembly") << "the start does not go on";
        EXPECT_TRUE(EntranceCalls().empty());
        EXPECT_TRUE(codeloader::CodeLoader::Instance().LoadedAssemblies().empty());
    }
    // The loader's own text reaches the log.
    TearDown();
    SetUp();
    LaunchSettings::Instance().DownloadableAssemblies = {"Main.dll"};
    // These bytes are listed under their own hash, so they reach the system's loader. A 64-bit ELF
    // header is 64 bytes long, so there is a whole header to reject and the message is not about a
    // file that is too short.
    _fake->AddAsset("Main.dll", "Main.dll", std::vector<uint8_t>(64, 'x'));
    AppLogCapture log;
    Start<Procedure::ProcedureLoadAssembly>(CHAIN);
    DrainAwaitedLoads(3);
    EXPECT_TRUE(log.ContainsPart(LogLevel::Fatal, "invalid ELF header"));
}

TEST_F(LoadAssemblyTest, ABrokenBuildGivesItsFatalLogAfterTheChangeToStartGame) {
    struct Case {
        const char* name;
        const codeloader::ModuleTable* table;  // registered as a built-in assembly
        const char* mainName;
        std::string fatal;
    };
    // Each row gets one step further: no assembly has the main name, then NoApp is found but its
    // type is "Game.App", then NoEntry has the type GameApp but its only method is "Start".
    const Case cases[] = {
        {"no main assembly", &GAME_MAIN, "Absent.dll", MissingMainLog("Absent.dll")},
        {"no GameApp type", &NO_APP, "NoApp.dll", "Main logic type 'GameApp' missing."},
        {"no Entrance method", &NO_ENTRY, "NoEntry.dll", "Main logic entry method 'Entrance' missing."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Must precede Start, because the scan reads the registered assemblies when the procedure
        // is entered.
        codeloader::CodeLoader::Instance().RegisterBuiltIn(*c.table);
        _fake->Mode = 0;  // editor simulation: the scan of the process's assemblies
        LaunchSettings::Instance().MainAssemblyName = c.mainName;
        LaunchSettings::Instance().DownloadableAssemblies = {c.mainName};
        AppLogCapture log;
        Start<Procedure::ProcedureLoadAssembly>(CHAIN);
        // One frame is enough: the scan awaits no load, so the first update can already change
        // procedure and attempt the entry.
        RunFrame();
        EXPECT_EQ(log.Count(LogLevel::Fatal, c.fatal), 1u);
        EXPECT_EQ(Current(), "Procedure.ProcedureStartGame");
        EXPECT_TRUE(EntranceCalls().empty());
        EXPECT_TRUE(RecordsOf("main_logic").empty());
        // Further updates would repeat the log if a failed hand-over were attempted again.
        RunFrames(3);
        EXPECT_EQ(log.Count(LogLevel::Fatal, c.fatal), 1u) << "nothing is retried";
    }
}

TEST_F(LoadAssemblyTest, MetadataCompletesOnlyInItsLastCallbackWhateverTheOrder) {
    struct Case {
        std::vector<size_t> order;
        std::vector<size_t> present;  // metadata assets that exist; the others fail to load
    };
    // The orders put a different load last in turn, so completion cannot depend on the position in
    // the list. In the last two rows M1 has no asset, and its failure must count as finished
    // wherever it falls.
    const Case cases[] = {
        {{0, 1, 2}, {0, 1, 2}},
        {{2, 0, 1}, {0, 1, 2}},
        {{1, 2, 0}, {0, 2}},  // one fails while the others load, and it is not the last
        {{0, 2, 1}, {0, 2}},  // ... and it is the last
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.order));
        TearDown();
        SetUp();
        codeloader::CodeLoader::Instance().RegisterBuiltIn(ALPHA);
        codeloader::CodeLoader::Instance().RegisterBuiltIn(GAME_MAIN);
        codeloader::CodeLoader::Instance().RegisterBuiltIn(EXTRA);
        _fake->Mode = 0;
        auto& s = LaunchSettings::Instance();
        s.MainAssemblyName = "GameMain.dll";
        // Listed in the opposite order to the registration above, so the expected "Alpha",
        // "GameMain" can only come from the registration order.
        s.DownloadableAssemblies = {"GameMain.dll", "Alpha.dll"};
        s.MetadataAssemblies = {"Meta/M0", "Meta/M1", "Meta/M2"};
        const std::vector<uint8_t> payload = {'p'};
        // Only the present assets are added; a load for the others is still issued and fails when
        // it is completed.
        for (size_t i : c.present) {
            std::string name = "M" + std::to_string(i);
            _fake->AddAsset("Meta/" + name, name, codeloader::MetadataImage::Build(name, payload));
        }
        AppLogCapture log;
        Start<Procedure::ProcedureLoadAssembly>(CHAIN);
        ASSERT_EQ(_fake->CallbackLoads.size(), 3u) << "all metadata loads are issued inside OnEnter";
        EXPECT_EQ(_fake->CallbackLoads[1].Location, "Meta/M1");
        EXPECT_TRUE(_fake->AwaitedLoads.empty()) << "the editor simulation loads no assembly asset";

        // Stops one short of the end. For {2, 0, 1} it completes M2 and M0, running two frames
        // after each with no entry allowed, and leaves M1 for the step below.
        for (size_t k = 0; k + 1 < c.order.size(); ++k) {
            _fake->Complete(c.order[k]);
            RunFrames(2);
            EXPECT_TRUE(EntranceCalls().empty()) << "metadata complete before its last callback";
        }
        _fake->Complete(c.order.back());
        RunFrame();
        ASSERT_EQ(EntranceCalls().size(), 1u) << "the hand-over comes at the first update after the last callback";
        auto list = (*EntranceCalls()[0].args[0].AsArray())[0].AsAssemblyList();
        EXPECT_EQ(SimpleNames(*list), (std::vector<std::string>{"Alpha", "GameMain"})) << "the process's order";

        std::vector<std::string> registered, handedBack;
        for (size_t i : c.present) {
            registered.push_back("M" + std::to_string(i));
            EXPECT_TRUE(log.Contains(LogLevel::Warning,
                                     "LoadMetadataForAOTAssembly:M" + std::to_string(i) + ". mode:SuperSet ret:OK"));
        }
        // Registration follows the completion order, so {2, 0, 1} may give M2 first. Sorting makes
        // it comparable with the expected names, which are ascending because present is.
        auto actual = codeloader::CodeLoader::Instance().RegisteredMetadata();
        std::sort(actual.begin(), actual.end());
        EXPECT_EQ(actual, registered);
        // Assets are handed back under their asset name, "M0", not under the location "Meta/M0",
        // and a failed load is not handed back.
        handedBack = _fake->Unloaded;
        std::sort(handedBack.begin(), handedBack.end());
        EXPECT_EQ(handedBack, registered);
        // One such line is expected for each load that failed: with {0, 2} present that is 3 - 2 =
        // 1, and with all three present it is 0.
        EXPECT_EQ(log.Count(LogLevel::Debug, "LoadMetadataAssetSuccess:Load Metadata failed."), 3 - c.present.size());
    }
}

TEST_F(LoadAssemblyTest, MetadataBytesOtherThanTheListedOnesAreNotRegistered) {
    _fake->Mode = 0;
    codeloader::CodeLoader::Instance().RegisterBuiltIn(GAME_MAIN);
    auto& s = LaunchSettings::Instance();
    s.MainAssemblyName = "GameMain.dll";
    s.DownloadableAssemblies = {"GameMain.dll"};
    s.MetadataAssemblies = {"Meta/M0"};
    auto image = codeloader::MetadataImage::Build("M0", std::vector<uint8_t>{'p'});
    // The image is well formed but listed under the hash of different bytes, so the hash is the
    // only ground for refusing it.
    _fake->AddAsset("Meta/M0", "M0", image, base::Sha256::Hex(std::vector<uint8_t>{'q'}));
    AppLogCapture log;
    Start<Procedure::ProcedureLoadAssembly>(CHAIN);
    _fake->Complete(0);
    RunFrame();
    EXPECT_TRUE(codeloader::CodeLoader::Instance().RegisteredMetadata().empty());
    // A mismatch here is only a warning and the callback still counts, unlike an assembly
    // mismatch, which is fatal and halts the start.
    EXPECT_TRUE(log.ContainsPart(LogLevel::Warning, "LoadMetadataForAOTAssembly:M0: sha256 mismatch"));
    EXPECT_EQ(EntranceCalls().size(), 1u) << "the start goes on without that metadata";
}

TEST_F(LoadAssemblyTest, EmptyListsInTheAssetModeCompleteOnEntryAndFindNoMainAssembly) {
    AppLogCapture log;
    Start<Procedure::ProcedureLoadAssembly>(CHAIN);
    EXPECT_TRUE(_fake->AwaitedLoads.empty());
    EXPECT_TRUE(_fake->CallbackLoads.empty());
    // With nothing to wait for, loading is complete on entry, yet the change waits for the first
    // update instead of happening inside OnEnter.
    EXPECT_EQ(Current(), "Procedure.ProcedureLoadAssembly");
    RunFrame();
    EXPECT_EQ(Current(), "Procedure.ProcedureStartGame");
    EXPECT_EQ(log.Count(LogLevel::Fatal, MissingMainLog("Main.dll")), 1u);
}

TEST_F(LoadAssemblyTest, WithCodeLoadingOffTheScanRunsAndNoMetadataIsLoaded) {
    codeloader::CodeLoader::Instance().RegisterBuiltIn(GAME_MAIN);
    auto& s = LaunchSettings::Instance();
    // The fake's mode is left alone, so this switch by itself selects the scan over the asset
    // loads.
    s.EnableCodeLoading = false;
    s.MainAssemblyName = "GameMain.dll";
    s.DownloadableAssemblies = {"GameMain.dll"};
    // Listed on purpose: without the switch being honoured, this name would show up as a callback
    // load.
    s.MetadataAssemblies = {"Meta/M0"};
    Start<Procedure::ProcedureLoadAssembly>(CHAIN);
    EXPECT_TRUE(_fake->CallbackLoads.empty());
    EXPECT_TRUE(_fake->AwaitedLoads.empty());
    RunFrame();
    EXPECT_EQ(EntranceCalls().size(), 1u);
}

TEST_F(LoadAssemblyTest, WithoutProcedureStartGameListedTheMainLogicIsStillEnteredOnlyOnce) {
    codeloader::CodeLoader::Instance().RegisterBuiltIn(GAME_MAIN);
    _fake->Mode = 0;
    LaunchSettings::Instance().MainAssemblyName = "GameMain.dll";
    LaunchSettings::Instance().DownloadableAssemblies = {"GameMain.dll"};
    AppLogCapture log;
    // The change has no target in this list, so it is refused with an error and the procedure goes
    // on receiving updates. It must remember that it has handed over, or each of the five frames
    // below would enter the main logic again.
    Start<Procedure::ProcedureLoadAssembly>({"Procedure.ProcedureLoadAssembly"});
    RunFrames(5);
    EXPECT_TRUE(log.ContainsPart(LogLevel::Error, "not in the procedure list"));
    EXPECT_EQ(Current(), "Procedure.ProcedureLoadAssembly");
    EXPECT_EQ(EntranceCalls().size(), 1u) << "the refused change must not make every later update hand over again";
}
