// The version that works survives a newer one that never arrived whole, on the real binaries: a
// device holds a complete version A; the server offers B, whose main logic and data files
// changed; the player declines, a file fails, or the app is killed while B downloads (at several
// points). The next start without the resource server enters A's main logic (with and without
// the update notice), the next start with it downloads only what B still needs and enters B's,
// and the cache then holds exactly B's files, verified, with no temporary file left behind.

#include "platform/base/Sha256.h"
#include "platform/packages/PackageManifest.h"
#include "tests/e2e/CacheOnDisk.h"
#include "tests/support/DevServer.h"
#include "tests/support/DownloadTestEnv.h"
#include "tests/support/Poll.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
#include <sstream>
#include <thread>

using namespace e2e_test;
using namespace testing_support;
namespace fs = std::filesystem;
using packages::PackageManifest;

namespace {

const std::string PACKAGE = "DefaultPackage";
const std::string MARK_A = "GameLogic 1.0.1 loaded.";
const std::string MARK_B = "GameLogic 1.0.2 loaded.";
constexpr int DATA_FILES = 8;

// Two package versions of the sample content packed in a temporary folder: A (1.0.1) and B (1.0.2).
// Both add DATA_FILES data files tagged "Base" (other bytes in each version) and carry the main
// logic of the resource server's package and of the version after it. The device's built-in
// package is the build's 1.0.0.
class Packages {
public:
    Packages() {
        const fs::path serverRoot = std::string(LAUNCHER_BINARY_DIR) + "/devserver-root";
        const fs::path builtin = std::string(LAUNCHER_DATA_DIR) + "/StreamingAssets/package/" + PACKAGE;
        WriteFile(_dir / "a.GameLogic.dll", AssetBytes(serverRoot, PACKAGE, "GameLogic.dll"));
        fs::copy_file(std::string(LAUNCHER_BINARY_DIR) + "/content/GameLogic_next.so", _dir / "b.GameLogic.dll");
        WriteFile(_dir / "GameData.dll", AssetBytes(builtin, PACKAGE, "GameData.dll"));
        WriteFile(_dir / "GameBase.metadata", AssetBytes(builtin, PACKAGE, "GameBase.metadata"));
        Pack("a", "1.0.1");
        Pack("b", "1.0.2");
        A = ManifestIn(Root("a"), PACKAGE);
        B = ManifestIn(Root("b"), PACKAGE);
        Builtin = ManifestIn(builtin, PACKAGE);
    }
    fs::path Root(const std::string& v) const { return _dir / ("root-" + v); }
    // B's bundles that the device has to download (neither built in nor the same in A).
    std::vector<const PackageManifest::Bundle*> OwnOf(const PackageManifest& m) const {
        std::vector<const PackageManifest::Bundle*> out;
        for (auto& b : m.Bundles) {
            auto* own = Builtin->FindBundle(b.FileName);
            if (!own || own->Sha256 != b.Sha256) out.push_back(&b);
        }
        return out;
    }
    std::string DataBundle(int i) const {
        return B->FindAsset("Base/Data/Part" + std::to_string(i) + ".txt").first->FileName;
    }
    std::string LogicBundle() const { return B->FindAsset("GameLogic.dll").first->FileName; }

    std::shared_ptr<PackageManifest> A, B, Builtin;

private:
    void Pack(const std::string& v, const std::string& version) {
        const fs::path assets = _dir / ("assets-" + v);
        fs::copy(std::string(LAUNCHER_SOURCE_DIR) + "/content/assets", assets, fs::copy_options::recursive);
        for (int i = 0; i < DATA_FILES; ++i)
            WriteFile(assets / "Base/Data" / ("Part" + std::to_string(i) + ".txt"),
                      std::string(64 * 1024 + i, static_cast<char>('a' + i)) + " of version " + version);
        auto r =
            RunProcess(PackBinary(), {"build", "--package", PACKAGE, "--version", version, "--assets", assets.string(),
                                      "--rules", std::string(LAUNCHER_SOURCE_DIR) + "/content/pack-rules.json", "--key",
                                      std::string(LAUNCHER_BINARY_DIR) + "/dev-keys/publisher.key", "--out",
                                      Root(v).string(), "--extra", "GameData.dll=" + (_dir / "GameData.dll").string(),
                                      "--extra", "GameLogic.dll=" + (_dir / (v + ".GameLogic.dll")).string(), "--extra",
                                      "GameBase.metadata=" + (_dir / "GameBase.metadata").string()});
        if (r.exitStatus != 0) throw std::runtime_error("launcher-pack: " + r.err);
    }
    TempDir _dir;
};

std::vector<std::string> LauncherArgs(const DevServer& server, const fs::path& persistent, int updateNotice,
                                      const std::string& answers, double maxSeconds) {
    return {"--frontend",    "headless",
            "--persistent",  persistent.string(),
            "--ca-file",     server.CaFile(),
            "--setting",     "ServerUrl=" + server.BaseUrl(),
            "--setting",     "PublisherKey=" + download_test::DevPublisherKey(),
            "--setting",     "PlayMode=2",
            "--setting",     "UpdateStyle=2",
            "--setting",     "UpdateNotice=" + std::to_string(updateNotice),
            "--answers",     answers,
            "--max-seconds", std::to_string(maxSeconds)};
}

LauncherRun Start(const DevServer& server, const fs::path& persistent, int updateNotice, const std::string& answers) {
    auto args = LauncherArgs(server, persistent, updateNotice, answers, 20);
    args.erase(args.begin(), args.begin() + 4);  // RunLauncher adds the frontend and the folder
    return RunLauncher(args, persistent, 40);
}

fs::path CacheDir(const fs::path& persistent) { return persistent / "cache" / PACKAGE; }

// Whether the cache holds the bundle's bytes (as the newest copy of its name or as a kept one).
bool Holds(const fs::path& persistent, const PackageManifest::Bundle& b) {
    for (auto& file : {CacheDir(persistent) / "bundles" / b.FileName, CacheDir(persistent) / "kept" / b.Sha256})
        if (fs::is_regular_file(file) && base::Sha256::OfBytes(ReadFile(file)) == b.Sha256) return true;
    return false;
}

// What is wrong with the cache: a temporary file left, or an index line that vouches for a file
// that is missing or holds other bytes.
std::vector<std::string> CacheProblems(const fs::path& persistent) {
    std::vector<std::string> problems;
    const fs::path root = CacheDir(persistent);
    if (!fs::is_empty(root / "temp")) problems.push_back("temp/ is not empty");
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename().string().find(".tmp") != std::string::npos)
            problems.push_back("left over: " + e.path().string());
    for (auto& [name, sha] : IndexLines(root)) {
        const fs::path file = root / (name.rfind("kept/", 0) == 0 ? name : "bundles/" + name);
        if (!fs::is_regular_file(file) || base::Sha256::OfBytes(ReadFile(file)) != sha)
            problems.push_back("the index vouches for " + name + " wrongly");
    }
    return problems;
}

// Files of the cache's bundles/ and kept/ folders, as "name sha256".
std::set<std::string> CachedCopies(const fs::path& persistent) {
    std::set<std::string> out;
    for (const char* dir : {"bundles", "kept"})
        for (auto& e : fs::directory_iterator(CacheDir(persistent) / dir))
            out.insert(e.path().filename().string() + " " + base::Sha256::OfBytes(ReadFile(e.path())));
    return out;
}

const Packages& SharedPackages() {
    static Packages packages;
    return packages;
}

std::string Scenario(const std::string& resources = "") {
    return ContinueScenario(resources.empty() ? "" : R"(, "resources": )" + resources);
}

// How the start that was offered B ends.
enum class Interruption {
    CancelConfirmation,
    FailedFileThenCancel,
    KillAfterFirstFile,
    KillHalfWay,
    KillAfterTheLastFile
};

struct Case {
    const char* name;
    Interruption how;
    const char* offlineMark;  // the main logic the next start without the resource server enters
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class VersionKeepTest : public ::testing::TestWithParam<Case> {};

// Stalls every data file of B but the first `arriving` ones, and B's main logic.
std::string StallAllBut(const Packages& p, int arriving) {
    std::string faults;
    auto stall = [&](const std::string& file) {
        faults += std::string(faults.empty() ? "" : ",") + R"({"file": ")" + file +
                  R"(", "fault": "stall", "seconds": 120, "attempts": 10})";
    };
    for (int i = arriving; i < DATA_FILES; ++i) stall(p.DataBundle(i));
    stall(p.LogicBundle());
    return R"({"faults": [)" + faults + "]}";
}

// Runs the launcher in the background and kills it (SIGKILL) once `arrived` of B's data files
// lie in the cache (-1: every file of B).
void KillWhenArrived(const Packages& p, const DevServer& server, const fs::path& persistent, int arrived) {
    auto args = LauncherArgs(server, persistent, 1, "ok", 60);
    BackgroundProcess launcher(LauncherBinary(), args, persistent.parent_path() / "killed.log");
    auto count = [&] {
        int n = 0;
        if (arrived < 0) {
            for (auto* b : p.OwnOf(*p.B)) n += Holds(persistent, *b) ? 0 : 1;
            return n == 0 ? -1 : 0;
        }
        for (int i = 0; i < DATA_FILES; ++i) n += Holds(persistent, *p.B->FindBundle(p.DataBundle(i)));
        return n;
    };
    PollUntil([&] { return count() == arrived || !launcher.Running(); }, 60,
              PollPause{std::chrono::microseconds(500), std::chrono::milliseconds(5)});
    ASSERT_TRUE(launcher.Running()) << "the launcher ended before the kill";
    ASSERT_EQ(count(), arrived);
    ::kill(launcher.Pid(), SIGKILL);
}

TEST_P(VersionKeepTest, TheCompleteVersionServesUntilTheNewOneIsComplete) {
    const Case& c = GetParam();
    const Packages& p = SharedPackages();
    TempDir dir;
    const fs::path persistent = dir / "device";

    {  // A device with the complete version A.
        DevServer server(Scenario(), p.Root("a"));
        ASSERT_TRUE(server.Ok());
        auto run = Start(server, persistent, 1, "ok");
        ASSERT_EQ(run.result.exitStatus, 0) << run.transcriptText;
        ASSERT_TRUE(HasLog(run.records, MARK_A));
    }

    switch (c.how) {  // B is offered and never arrives whole.
        case Interruption::CancelConfirmation: {
            DevServer server(Scenario(), p.Root("b"));
            auto run = Start(server, persistent, 1, "cancel");
            EXPECT_EQ(run.result.exitStatus, 3) << run.transcriptText;
            break;
        }
        case Interruption::FailedFileThenCancel: {
            DevServer server(Scenario(R"({"faults": [{"file": ")" + p.LogicBundle() + R"(", "fault": "status",
            "status": 500, "attempts": 100}]})"),
                             p.Root("b"));
            auto run = Start(server, persistent, 1, "ok,cancel");
            EXPECT_EQ(run.result.exitStatus, 3) << run.transcriptText;
            EXPECT_EQ(EventsOf(run.records, "box").size(), 2u) << "the confirmation, then the failed file";
            break;
        }
        case Interruption::KillAfterFirstFile:
        case Interruption::KillHalfWay: {
            const int arrived = c.how == Interruption::KillAfterFirstFile ? 1 : DATA_FILES / 2;
            DevServer server(Scenario(StallAllBut(p, arrived)), p.Root("b"));
            KillWhenArrived(p, server, persistent, arrived);
            break;
        }
        case Interruption::KillAfterTheLastFile: {
            // Killed as soon as every file of B lies in the cache: before, during or just after the
            // index commit, before the version is recorded as complete or right after.
            DevServer server(Scenario(), p.Root("b"));
            KillWhenArrived(p, server, persistent, -1);
            // What a kill between the index's temporary file and its rename leaves behind.
            WriteFile(CacheDir(persistent) / "CacheIndex.txt.tmp4242_7", "launcher-cache-index 1\n");
            break;
        }
    }
    if (HasFatalFailure()) return;

    for (int notice : {1, 2}) {  // Without the resource server: the recorded version goes on.
        SCOPED_TRACE("offline start, update notice " + std::to_string(notice));
        DevServer down(Scenario(R"({"down": {"status": 503}})"), p.Root("b"));
        auto run = Start(down, persistent, notice, "cancel");
        EXPECT_EQ(run.result.exitStatus, 0) << run.transcriptText;
        EXPECT_FALSE(EventsOf(run.records, "main_logic").empty());
        EXPECT_TRUE(HasLog(run.records, c.offlineMark)) << run.transcriptText;
        EXPECT_FALSE(HasLog(run.records, c.offlineMark == MARK_A ? MARK_B : MARK_A));
        EXPECT_EQ(CacheProblems(persistent), std::vector<std::string>{});
    }

    {  // With it: only what B still lacks is downloaded, then B's main logic runs.
        std::multiset<std::string> expected;
        for (auto* b : p.OwnOf(*p.B))
            if ((b->Tags.empty() || b->HasTag("Base")) && !Holds(persistent, *b)) expected.insert(b->FileName);
        DevServer server(Scenario(), p.Root("b"));
        auto run = Start(server, persistent, 1, "ok");
        EXPECT_EQ(run.result.exitStatus, 0) << run.transcriptText;
        EXPECT_TRUE(HasLog(run.records, MARK_B)) << run.transcriptText;
        EXPECT_FALSE(HasLog(run.records, MARK_A));
        EXPECT_EQ(BundleRequests(run.records), expected);
    }

    // B is complete: the cache holds exactly B's own files, verified.
    std::set<std::string> own;
    for (auto* b : p.OwnOf(*p.B)) own.insert(b->FileName + " " + b->Sha256);
    EXPECT_EQ(CachedCopies(persistent), own);
    EXPECT_EQ(CacheProblems(persistent), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Roads, VersionKeepTest,
    ::testing::Values(Case{"CancelAtTheConfirmation", Interruption::CancelConfirmation, MARK_A.c_str()},
                      Case{"FailedFileThenCancel", Interruption::FailedFileThenCancel, MARK_A.c_str()},
                      Case{"KilledAfterTheFirstFile", Interruption::KillAfterFirstFile, MARK_A.c_str()},
                      Case{"KilledHalfWay", Interruption::KillHalfWay, MARK_A.c_str()},
                      // Every file of B had arrived: the next start finds B whole and complete.
                      Case{"KilledAfterTheLastFile", Interruption::KillAfterTheLastFile, MARK_B.c_str()}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
