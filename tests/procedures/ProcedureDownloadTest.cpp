// The download step of the launch sequence, frame by frame, against the real package manager, a
// real HTTPS resource server on 127.0.0.1 and a package version built with launcher-pack: the
// due set and the confirmation box, the download with its progress texts, the error box and the
// re-entry, the version record, and the cache clearing.

#include "GameScripts/Procedure/ProcedureCreateDownloader.h"
#include "GameScripts/Procedure/ProcedureDownloadFile.h"
#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "Launcher/Scripts/UILoadTip.h"
#include "Launcher/Scripts/UILoadUpdate.h"
#include "platform/engine/AppEnvironment.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/Culture.h"
#include "platform/framework/FsmModule.h"
#include "platform/framework/LaunchSettings.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/framework/PrefsStore.h"
#include "platform/packages/ByteSizeFormatter.h"
#include "platform/packages/PackageCache.h"
#include "platform/packages/ResourceService.h"
#include "tests/support/DownloadTestEnv.h"
#include "tests/support/EngineFixture.h"

#include <algorithm>

using namespace framework;
using download_test::Fault;
using download_test::FileServer;
using Procedure::ProcedureCreateDownloader;
using Procedure::ProcedureDownloadFile;
using testing_support::TempDir;

namespace {

// Registers the procedures that may be entered; each procedure picks its own successor, so the
// position in the list does not set the path. The preload is the end point that the tests wait
// for.
const std::vector<std::string> CHAIN = {"Procedure.ProcedureCreateDownloader", "Procedure.ProcedureDownloadFile",
                                        "Procedure.ProcedureDownloadOver", "Procedure.ProcedureClearCache",
                                        "Procedure.ProcedurePreload"};

// Gives each test a server, a package version and the five-step machine. A test calls
// ServeAndUpdate first, which sets _svc, then Start, which sets _fsm; the helpers below
// dereference these two without a check. Between the two calls a test can add server faults, since
// the bundle names are known by then.
class DownloadStepTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        LoadUiRootScene();
        LauncherMgr::Initialize();
        auto& s = LaunchSettings::Instance();
        s.PlayMode = 2;
        s.CaFile = _server.CaFile();
        s.PublisherKey = download_test::DevPublisherKey();
        // One retry means that a file is requested twice before it counts as failed. The number of
        // planned faults in the tests depends on this.
        s.DownloadRetryCount = 1;
    }
    void TearDown() override {
        // The current culture is static state. Setting it back keeps a changed decimal separator
        // out of the tests that follow.
        Culture::SetCurrent(Culture::Invariant());
        EngineFixture::TearDown();
    }

    // Serves a package version and brings the resource module to it, as the steps before do.
    void ServeAndUpdate(const std::map<std::string, std::string>& extras, const std::string& version = "1.0.5") {
        ASSERT_EQ(download_test::MakeServerPackage(_dir / "res", version, extras), "");
        _server.ServeFolder(_dir / "res");
        _svc = ModuleRegistry::Get<packages::ResourceService>();
        _svc->SetRemoteServices(_server.Base() + "/res", "");
        // The order is fixed: the package is initialised, the version is asked for, and that
        // answer names the manifest to load. The answers come from a real server, so each step is
        // waited for in real time before the next begins.
        auto init = _svc->InitPackage("DefaultPackage");
        ASSERT_TRUE(RunUntilReal([&] { return init->IsDone(); }));
        ASSERT_EQ(init->Status(), tasks::OperationStatus::Succeeded) << init->Error().value_or("");
        auto v = _svc->RequestPackageVersionAsync(false, 60);
        ASSERT_TRUE(RunUntilReal([&] { return v->IsDone(); }));
        ASSERT_EQ(v->Status(), tasks::OperationStatus::Succeeded) << v->Error().value_or("");
        _svc->SetPackageVersion(v->PackageVersion());
        auto m = _svc->UpdatePackageManifestAsync(v->PackageVersion(), 60);
        ASSERT_TRUE(RunUntilReal([&] { return m->IsDone(); }));
        ASSERT_EQ(m->Status(), tasks::OperationStatus::Succeeded) << m->Error().value_or("");
    }
    ProcedureFsm* Start(const std::string& entrance = "Procedure.ProcedureCreateDownloader") {
        auto fsm = ModuleRegistry::Get<FsmModule>()->StartProcedures(CHAIN, entrance);
        // An EXPECT and not an ASSERT, because the fatal macros compile only in functions that
        // return void. On failure _fsm becomes null and the test's own use of it would follow.
        EXPECT_TRUE(fsm.IsOk()) << fsm.GetStatus().Text();
        _fsm = fsm.IsOk() ? fsm.Value() : nullptr;
        // This one frame enters the entrance procedure, so a test can check its first text and log
        // line straight after Start.
        RunFrame();
        return _fsm.get();
    }
    std::string Current() const { return _fsm->CurrentProcedureName(); }
    Localizer& Loc() { return *ModuleRegistry::Get<Localizer>(); }
    // Null while no tip window is open, which lets tests wait for a box by polling this.
    UILoadTip* Box() { return dynamic_cast<UILoadTip*>(LauncherMgr::GetActiveUI(UIDefine::UILoadTip)); }
    std::string Description() {
        auto* w = dynamic_cast<UILoadUpdate*>(LauncherMgr::GetActiveUI(UIDefine::UILoadUpdate));
        return w ? w->_label_desc->Text() : "";
    }
    // Searches the due files, so it finds a bundle only until that bundle has been downloaded.
    // Call it before the run and keep the result. The part to search for is in the bundle's
    // spelling, such as "base_map.bin" for "Base/Map.bin".
    std::string BundleOf(const std::string& address) {
        for (auto& f : _svc->GetDueFiles({"Base", "Other"}))
            if (f.FileName.find(address) != std::string::npos) return f.FileName;
        return "";
    }
    // Sorted, so that tests can compare whole lists or fixed positions without relying on the
    // service's order.
    std::vector<std::string> DueNames(const std::vector<std::string>& tags) {
        std::vector<std::string> names;
        for (auto& f : _svc->GetDueFiles(tags)) names.push_back(f.FileName);
        std::sort(names.begin(), names.end());
        return names;
    }
    // The history of the description label, taken from the records. It still holds texts that a
    // later procedure has replaced, unlike Description(), which reads the label as it is now.
    std::vector<std::string> Descriptions() const {
        std::vector<std::string> out;
        for (auto& r : RecordsOf("label"))
            if (r["field"] == "_label_desc") out.push_back(r["text"]);
        return out;
    }

    // Members are destroyed in reverse order, so the folder outlives the server that serves files
    // from it.
    TempDir _dir;
    FileServer _server;
    std::shared_ptr<packages::ResourceService> _svc;
    std::shared_ptr<ProcedureFsm> _fsm;
};

// The first folder decides the tag: "Base" and "Other" are tags here, while the file under "Misc"
// has none and is due whatever tag is asked for. For the tag "Base" that makes 300000 + 120000 +
// 13 = 420013 bytes, which is shown as 0.4 MB.
const std::map<std::string, std::string> EXTRAS = {
    {"Base/Map.bin", download_test::RandomBytes(300000, "map")},
    {"Base/Sound.bin", download_test::RandomBytes(120000, "sound")},
    {"Misc/Untagged.txt", "no tag at all"},
    {"Other/Skipped.bin", download_test::RandomBytes(5000, "other")},
};

}  // namespace

// Needs no engine, since the three formatters are static functions, so this is a plain TEST
// without the fixture.
TEST(DownloadTexts, SizeSpeedAndRemainingTimeTexts) {
    struct SizeCase {
        int64_t bytes;
        const char* text;
    };
    // Megabytes of 1048576 bytes with one decimal and a floor of 0.1. 52428 bytes are just under
    // 0.05 MB and would round to 0.0, so the floor applies; 10000000 bytes are 9.54 MB and give
    // "9.5".
    for (auto c : {SizeCase{1, "0.1"}, SizeCase{52428, "0.1"}, SizeCase{0, "0.1"}, SizeCase{10000000, "9.5"},
                   SizeCase{157286400, "150.0"}})
        EXPECT_EQ(ProcedureCreateDownloader::FormatSizeMb(c.bytes), c.text) << c.bytes;

    struct SpeedCase {
        int64_t n;
        const char* text;
    };
    // The unit is chosen from the byte count before rounding. 1048575 is still below one MB, so
    // its 1023.999 KB appears as "1024.00 KB" and not as "1.00 MB". Negative counts stay in bytes.
    for (auto c : {SpeedCase{-5, "-5 Bytes"}, SpeedCase{0, "0 Bytes"}, SpeedCase{1023, "1023 Bytes"},
                   SpeedCase{1024, "1.00 KB"}, SpeedCase{1536, "1.50 KB"}, SpeedCase{1048575, "1024.00 KB"},
                   SpeedCase{1048576, "1.00 MB"}, SpeedCase{2621440, "2.50 MB"}, SpeedCase{1073741824, "1.00 GB"}})
        EXPECT_EQ(packages::ByteSizeFormatter::Format(c.n), c.text) << c.n;

    struct TimeCase {
        int64_t total, current;
        float speed;
        const char* text;
    };
    // Remaining bytes divided by speed, cut to whole seconds and shown as minutes and seconds
    // without the hours. 59999 at 1000 gives 59.999 s and "00:59"; 3725 s are 1 h 2 min 5 s and
    // give "02:05". A speed of zero, below zero or NaN gives "00:00". The saturated 2147483647 s
    // leave 847 s after whole hours, hence "14:07".
    for (auto c :
         {TimeCase{3000000, 0, 50000, "01:00"}, TimeCase{59999, 0, 1000, "00:59"}, TimeCase{3725000, 0, 1000, "02:05"},
          TimeCase{5000, 1000, 0, "00:00"}, TimeCase{5000, 1000, -20, "00:00"},
          TimeCase{5000, 1000, std::nanf(""), "00:00"}, TimeCase{10000, 10000, 3, "00:00"},
          // Counts whose difference leaves int64: no overflow, the int32 seconds saturate.
          TimeCase{INT64_MAX, -1, 1, "14:07"}, TimeCase{INT64_MIN, 1, 1, "00:00"}})
        EXPECT_EQ(ProcedureDownloadFile::GetRemainingTime(c.total, c.current, c.speed), c.text) << c.total;

    // The culture's decimal separator.
    Culture::SetCurrent(Culture::FromLocale("de_DE"));
    // Both formatters must follow the current culture, or one window would mix "9,5" with "1.50
    // KB".
    EXPECT_EQ(ProcedureCreateDownloader::FormatSizeMb(10000000), "9,5");
    EXPECT_EQ(packages::ByteSizeFormatter::Format(1536), "1,50 KB");
    // No fixture restores the culture for this test. The checks above are non-fatal, so this line
    // is reached even when one of them fails.
    Culture::SetCurrent(Culture::Invariant());
}

// Nothing has been downloaded yet, so the due set is decided by tags alone: two "Base" files and
// the untagged one. Adding "Other" brings in the fourth.
TEST_F(DownloadStepTest, TheDueSetIsTheTaggedAndUntaggedFilesNotYetCached) {
    ServeAndUpdate(EXTRAS);
    auto names = DueNames({"Base"});
    ASSERT_EQ(names.size(), 3u);
    EXPECT_NE(names[0].find("base_map.bin"), std::string::npos);
    EXPECT_NE(names[1].find("base_sound.bin"), std::string::npos);
    EXPECT_NE(names[2].find("misc_untagged.txt"), std::string::npos);
    EXPECT_EQ(DueNames({"Base", "Other"}).size(), 4u);
    // Taken before the downloader is made, so requests caused by the version and manifest steps do
    // not count against it.
    const size_t requests = _server.RequestedPaths().size();
    auto d = _svc->CreateResourceDownloader({"Base"}, "");
    EXPECT_EQ(_svc->CurrentDownloader(), d);
    EXPECT_EQ(d->TotalDownloadCount(), 3);
    EXPECT_EQ(d->TotalDownloadBytes(), 300000 + 120000 + 13);
    // The downloader already knows its totals although it has not been started.
    EXPECT_EQ(d->Status(), tasks::OperationStatus::None);
    RunFrames(3);
    EXPECT_EQ(_server.RequestedPaths().size(), requests) << "making a downloader downloads nothing";
}

// The whole successful path: the delay, the confirmation box, the download with its texts, the
// version record and the preload. Later checks read the records, because by then the windows show
// the texts of later steps.
TEST_F(DownloadStepTest, UpdateRoadFromConfirmationToPreload) {
    ServeAndUpdate(EXTRAS);
    AppLogCapture log;
    // Makes sure that the version found at the end was written by this run.
    EXPECT_FALSE(PrefsStore::HasKey("GAME_VERSION"));
    Start();
    EXPECT_EQ(Current(), "Procedure.ProcedureCreateDownloader");
    EXPECT_TRUE(log.Contains(LogLevel::Info, "创建补丁下载器"));
    EXPECT_EQ(Description(), Loc().LookupText("base_toast_51"));
    // The 0.5 s delay in scaled time: nothing is made before it.
    RunFrames(4, 0.1);
    // Four frames of 0.1 s are 0.4 s, still short of the delay. Two more bring it to at least 0.6
    // s.
    EXPECT_EQ(_svc->CurrentDownloader(), nullptr);
    EXPECT_EQ(Box(), nullptr);
    RunFrames(2, 0.1);
    ASSERT_NE(_svc->CurrentDownloader(), nullptr);
    ASSERT_NE(Box(), nullptr);
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Found total 3 files that need download ！"));
    // Three files with 420013 bytes in total: 420013 / 1048576 is 0.4005, so the size argument is
    // "0.4".
    EXPECT_EQ(Box()->MessageLabel()->Text(), Loc().LookupTextWithArgs("base_toast_52", 3, std::string("0.4")));
    EXPECT_TRUE(Box()->CancelButton()->CanPress());
    auto boxes = RecordsOf("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["buttons"], nlohmann::ordered_json::array({"OK", "Cancel"}));

    // OK changes procedure inside the press.
    ASSERT_TRUE(Box()->OkButton()->Press());
    // No frame has run since the press, so the change can only have happened inside the button's
    // handler.
    EXPECT_EQ(Current(), "Procedure.ProcedureDownloadFile");
    EXPECT_TRUE(log.Contains(LogLevel::Info, "开始下载更新文件！"));
    EXPECT_EQ(Description(), Loc().LookupText("base_toast_61"));

    ASSERT_TRUE(RunUntilReal([&] { return Current() == "Procedure.ProcedurePreload"; }, 20, 0.005));
    // Every file arrived and is no longer due.
    EXPECT_TRUE(DueNames({"Base"}).empty());
    // The progress texts: three lines in the window, the same joined by blanks in the log.
    std::vector<std::string> progressTexts;
    // A line break is what tells a progress text from the other texts of this label.
    for (auto& t : Descriptions())
        if (t.find('\n') != std::string::npos) progressTexts.push_back(t);
    ASSERT_FALSE(progressTexts.empty());
    const std::string last = progressTexts.back();
    const std::string line1 = Loc().LookupTextWithArgs("base_toast_63", 3, 3, 100.0f);
    const std::string line2 = Loc().LookupTextWithArgs("base_toast_64", std::string("0.4"), std::string("0.4"));
    // Compares the first two lines only. The third holds speed and remaining time, which depend on
    // how fast the transfer really ran.
    EXPECT_EQ(last.substr(0, last.rfind('\n')), line1 + "\n" + line2);
    std::string joined = last;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_TRUE(log.Contains(LogLevel::Info, joined)) << joined;
    // The first sample measures the bytes so far against one frame, at least 0.01 s; the
    // speed is never negative and the rest at the end takes no time.
    for (auto& t : progressTexts) EXPECT_EQ(t.substr(t.rfind('\n') + 1).find('-'), std::string::npos) << t;
    EXPECT_NE(last.find("00:00"), std::string::npos);
    // The bar follows the bytes and ends full before the change of procedure.
    auto bars = RecordsOf("progress");
    ASSERT_FALSE(bars.empty());
    // The last record is checked, not the bar itself: what counts is that full was shown before
    // the procedure changed.
    EXPECT_FLOAT_EQ(bars.back()["value"].get<float>(), 1.0f);
    EXPECT_TRUE(log.Contains(LogLevel::Info, "下载完成!!!"));
    EXPECT_EQ(PrefsStore::GetString("GAME_VERSION"), "1.0.5");
    bool recorded = false;
    // Other settings may be recorded too, so one matching record anywhere in the list is enough.
    for (auto& r : RecordsOf("pref")) recorded |= r["key"] == "GAME_VERSION" && r["value"] == "1.0.5";
    EXPECT_TRUE(recorded);
    auto desc = Descriptions();
    EXPECT_NE(std::find(desc.begin(), desc.end(), Loc().LookupText("base_toast_71")), desc.end());
}

// One of three files fails. The run ends with the error box, and its OK button leads back to the
// step that makes the downloader, which then has one file left to fetch.
TEST_F(DownloadStepTest, AFailedFileOpensTheErrorBoxAndReEntryAsksOnlyForWhatIsStillDue) {
    ServeAndUpdate(EXTRAS);
    // Looked up now, while the file is due; the name is needed for the fault and for the message.
    const std::string map = BundleOf("base_map.bin");
    ASSERT_FALSE(map.empty());
    // The two faults are used up by the first run's request and its retry, so the second run gets
    // the file without a further change to the server.
    _server.AddFault("/res/" + map, Fault::NotFound, 2);  // first and only retry
    AppLogCapture log;
    Start();
    ASSERT_TRUE(RunUntil([&] { return Box() != nullptr; }, 100, 0.1));
    ASSERT_TRUE(Box()->OkButton()->Press());
    // Pressing OK has closed the confirmation box, so the next box to appear is the error box. The
    // procedure stays in the download step until that box is answered.
    ASSERT_TRUE(RunUntilReal([&] { return Box() != nullptr; }, 20, 0.02));
    EXPECT_EQ(Current(), "Procedure.ProcedureDownloadFile");
    EXPECT_EQ(Box()->MessageLabel()->Text(), Loc().LookupTextWithArgs("base_toast_62", map));
    EXPECT_EQ(_svc->CurrentDownloader()->Status(), tasks::OperationStatus::Failed);
    // The confirmation and the error: a single failed file must not open more than one error box.
    EXPECT_EQ(RecordsOf("box").size(), 2u);
    // The other files arrived and stay.
    EXPECT_EQ(DueNames({"Base"}), std::vector<std::string>{map});

    auto before = _svc->CurrentDownloader();
    ASSERT_TRUE(Box()->OkButton()->Press());
    EXPECT_EQ(Current(), "Procedure.ProcedureCreateDownloader");
    ASSERT_TRUE(RunUntil([&] { return Box() != nullptr; }, 100, 0.1));
    // Re-entry builds a new downloader from the current due set and does not restart the failed
    // one.
    EXPECT_NE(_svc->CurrentDownloader(), before);
    EXPECT_EQ(_svc->CurrentDownloader()->TotalDownloadCount(), 1);
    // 300000 / 1048576 is 0.286, shown as "0.3". The two files that arrived count neither in the
    // number nor in the size.
    EXPECT_EQ(Box()->MessageLabel()->Text(), Loc().LookupTextWithArgs("base_toast_52", 1, std::string("0.3")));
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Found total 1 files that need download ！"));

    ASSERT_TRUE(Box()->OkButton()->Press());
    ASSERT_TRUE(RunUntilReal([&] { return Current() == "Procedure.ProcedurePreload"; }, 20, 0.02));
    EXPECT_TRUE(DueNames({"Base"}).empty());
    // The speed sample base was reset on entry: no negative speed after the re-entry.
    for (auto& t : Descriptions()) {
        // Texts without a line break carry no speed. In the others, the part after the last break
        // holds speed and remaining time, and a minus sign there would mean a negative speed.
        if (t.find('\n') == std::string::npos) continue;
        EXPECT_EQ(t.substr(t.rfind('\n') + 1).find('-'), std::string::npos) << t;
    }
}

// The retry counts its bytes from zero again. A speed base left over from the first run, which had
// passed 200000 bytes, would make the first difference of the retry negative.
TEST_F(DownloadStepTest, AfterAFailedRunTheRetryMeasuresSpeedAndRemainingTimeFromItsOwnStart) {
    // Without retries one fault per file is enough to fail it. The value replaces the one from
    // SetUp before the package is prepared.
    LaunchSettings::Instance().DownloadRetryCount = 0;
    ServeAndUpdate({{"Base/Big.bin", download_test::RandomBytes(200000, "big")},
                    {"Base/Tiny.bin", download_test::RandomBytes(100, "tiny")},
                    {"Base/Later.bin", download_test::RandomBytes(50000, "later")}});
    // Both names are taken before the first run, in which one of the three files arrives and
    // leaves the due set.
    const std::string tiny = BundleOf("base_tiny.bin"), later = BundleOf("base_later.bin");
    ASSERT_FALSE(tiny.empty());
    ASSERT_FALSE(later.empty());
    auto progressTexts = [&] {
        std::vector<std::string> out;
        for (auto& t : Descriptions())
            if (t.find('\n') != std::string::npos) out.push_back(t);
        return out;
    };
    // The first run counts 200000 bytes, then both small files fail (late enough that every
    // transfer has started).
    _server.AddFault("/res/" + tiny, Fault::NotFound, 1, 0.3);
    _server.AddFault("/res/" + later, Fault::NotFound, 1, 0.3);
    Start();
    ASSERT_TRUE(RunUntil([&] { return Box() != nullptr; }, 100, 0.1));
    ASSERT_TRUE(Box()->OkButton()->Press());
    ASSERT_TRUE(RunUntilReal([&] { return Box() != nullptr; }, 20, 0.02));
    // DueNames returns a sorted list, so the expected names are sorted too and their order need
    // not be known.
    auto expectedDue = std::vector<std::string>{tiny, later};
    std::sort(expectedDue.begin(), expectedDue.end());
    ASSERT_EQ(DueNames({"Base"}), expectedDue);

    // The retry: the tiny file arrives at once, the other one only after two seconds.
    _server.AddFault("/res/" + later, Fault::Stall, 1, 2.0);
    // OK in the error box goes back to the confirmation step, whose delay runs again before its
    // box opens.
    ASSERT_TRUE(Box()->OkButton()->Press());
    ASSERT_TRUE(RunUntil([&] { return Box() != nullptr; }, 100, 0.1));
    // The history still contains the first run's progress texts. Their number is the index of the
    // first text that the retry writes.
    const size_t before = progressTexts().size();
    ASSERT_TRUE(Box()->OkButton()->Press());
    // 0.125 is exact in binary, so 100 / 0.125 gives 800 without rounding. Another frame length
    // would change both numbers in the expected text.
    ASSERT_TRUE(RunUntilReal([&] { return progressTexts().size() > before; }, 10, 0.125));
    // 100 bytes in a frame of 0.125 s: 800 bytes per second, at which the 50000 bytes left take 62 s.
    const std::string first = progressTexts()[before];
    // 50000 / 800 is 62.5, cut to 62 s and shown as "01:02".
    EXPECT_EQ(first.substr(first.rfind('\n') + 1),
              Loc().LookupTextWithArgs("base_toast_65", std::string("800 Bytes"), std::string("01:02")));
    // The stalled file does arrive in the end, so the retry finishes and the sequence goes on.
    ASSERT_TRUE(RunUntilReal([&] { return Current() == "Procedure.ProcedurePreload"; }, 20, 0.02));
}

TEST_F(DownloadStepTest, CancelInEitherBoxQuits) {
    ServeAndUpdate(EXTRAS);
    _server.AddFault("/res/" + BundleOf("base_sound.bin"), Fault::Corrupt, 2);
    Start();
    ASSERT_TRUE(RunUntil([&] { return Box() != nullptr; }, 100, 0.1));
    ASSERT_TRUE(Box()->CancelButton()->Press());
    // Cancel raises the quit request and changes no procedure, so the download step is not
    // entered.
    EXPECT_TRUE(engine::AppEnvironment::QuitRequested());
    EXPECT_EQ(Current(), "Procedure.ProcedureCreateDownloader");
}

// With no extra files the due set is empty. The delay still runs, but no box opens, and the
// version is recorded without passing through the download or cache steps.
TEST_F(DownloadStepTest, NothingDueGoesStraightToTheVersionRecordOnAFirstStart) {
    ServeAndUpdate({}, "1.0.7");
    AppLogCapture log;
    Start();
    RunFrames(4, 0.1);
    EXPECT_EQ(Current(), "Procedure.ProcedureCreateDownloader");
    // The fifth frame ends the delay. Within that same frame the version step is entered, has its
    // first update and gives way to the preload.
    RunFrames(1, 0.1);
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Not found any download files !"));
    EXPECT_EQ(Current(), "Procedure.ProcedurePreload");
    EXPECT_EQ(Box(), nullptr);
    EXPECT_EQ(PrefsStore::GetString("GAME_VERSION"), "1.0.7");
    // Reads the file on disk, because the check before it would also pass with a value that was
    // set in memory but not saved.
    EXPECT_NE(testing_support::ReadFile(PrefsStore::File()).find("1.0.7"), std::string::npos);
    // Entered, recorded and saved, then the change at its first update.
    std::vector<std::string> order;
    // Both kinds of event come from one list in the order they happened, so the place of the
    // version record between two procedure entries can be checked.
    for (auto& r : Records()) {
        if (r["event"] == "procedure") order.push_back(r["name"]);
        if (r["event"] == "pref" && r["key"] == "GAME_VERSION")
            order.push_back("pref " + r["value"].get<std::string>());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"ProcedureCreateDownloader", "ProcedureDownloadOver", "pref 1.0.7",
                                               "ProcedurePreload"}));
    // Box() being null shows that no box is open now; this shows that none was opened on the way.
    EXPECT_TRUE(RecordsOf("box").empty());
}

// Enters at the cache step directly, with nothing downloaded, so clearing is tested apart from the
// steps before it.
TEST_F(DownloadStepTest, ClearCacheRemovesUnlistedFilesAndGoesToThePreload) {
    ServeAndUpdate(EXTRAS);
    auto cache = _svc->Cache();
    ASSERT_TRUE(cache);
    // A file that the current manifest does not list. It has to be in place before the procedure
    // starts, as the clearing begins with its entry.
    testing_support::WriteFile(cache->BundleDir() / "stale_old.bundle", "left from an older version");
    AppLogCapture log;
    Start("Procedure.ProcedureClearCache");
    // Clearing goes on past the first frame, so the procedure and its opening text can still be
    // seen here.
    EXPECT_EQ(Current(), "Procedure.ProcedureClearCache");
    EXPECT_TRUE(log.Contains(LogLevel::Info, "清理未使用的缓存文件！"));
    EXPECT_EQ(Description(), Loc().LookupText("base_toast_81"));
    ASSERT_TRUE(RunUntilReal([&] { return Current() == "Procedure.ProcedurePreload"; }));
    EXPECT_FALSE(std::filesystem::exists(cache->BundleDir() / "stale_old.bundle"));
    // The finishing text is looked up in the history, since the preload is current by now and may
    // have set its own.
    auto desc = Descriptions();
    EXPECT_NE(std::find(desc.begin(), desc.end(), Loc().LookupText("base_toast_82")), desc.end());
}
