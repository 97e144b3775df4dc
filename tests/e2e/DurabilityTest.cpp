// The resource cache's durability on the real binaries. The launcher is killed (SIGKILL, by
// strace at the entry of a chosen system call, so the point is exact and the call never runs)
// while it stores the manifest, moves downloaded files into the cache or commits the index; and
// it runs on a persistent folder that is a small tmpfs, full during the manifest store or during
// the download. After each, the next start reaches the main logic, downloads only what the cache
// does not hold, and leaves a cache whose index vouches only for files with their manifest bytes
// and no temporary file behind.

#include "platform/base/Sha256.h"
#include "platform/net/TransferEngine.h"
#include "platform/packages/PackageManifest.h"
#include "tests/e2e/CacheOnDisk.h"
#include "tests/support/DevServer.h"
#include "tests/support/DownloadTestEnv.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

using namespace e2e_test;
using namespace testing_support;
namespace fs = std::filesystem;
using packages::PackageManifest;

namespace {

const std::string PACKAGE = "DefaultPackage";
const std::string VERSION = "1.0.1";
const std::string MARK = "GameLogic 1.0.1 loaded.";
constexpr int DATA_FILES = 6;     // tagged "Base": due, 200 KiB each
constexpr int OTHER_FILES = 400;  // tagged "Other": never due, they make the manifest large
const std::string STRACE = "/usr/bin/strace";
const std::string UNSHARE = "/usr/bin/unshare";

// The resource server's package version: the sample content, the main logic of the build's
// server package, DATA_FILES data files and OTHER_FILES small files tagged "Other".
class ServerPackage {
public:
    ServerPackage() {
        const fs::path serverRoot = std::string(LAUNCHER_BINARY_DIR) + "/devserver-root";
        const fs::path builtin = std::string(LAUNCHER_DATA_DIR) + "/StreamingAssets/package/" + PACKAGE;
        WriteFile(_dir / "GameLogic.dll", AssetBytes(serverRoot, PACKAGE, "GameLogic.dll"));
        WriteFile(_dir / "GameData.dll", AssetBytes(builtin, PACKAGE, "GameData.dll"));
        WriteFile(_dir / "GameBase.metadata", AssetBytes(builtin, PACKAGE, "GameBase.metadata"));
        const fs::path assets = _dir / "assets";
        fs::copy(std::string(LAUNCHER_SOURCE_DIR) + "/content/assets", assets, fs::copy_options::recursive);
        for (int i = 0; i < DATA_FILES; ++i)
            WriteFile(assets / "Base/Data" / ("Part" + std::to_string(i) + ".txt"),
                      std::string(200 * 1024 + i, static_cast<char>('a' + i)));
        for (int i = 0; i < OTHER_FILES; ++i)
            WriteFile(assets / "Other" / ("Extra" + std::to_string(i) + ".txt"), "extra " + std::to_string(i));
        auto rules =
            nlohmann::ordered_json::parse(ReadFile(std::string(LAUNCHER_SOURCE_DIR) + "/content/pack-rules.json"));
        rules["rules"].push_back({{"pattern", "Other/**"}, {"tags", {"Other"}}});
        WriteFile(_dir / "rules.json", rules.dump());
        auto r =
            RunProcess(PackBinary(), {"build", "--package", PACKAGE, "--version", VERSION, "--assets", assets.string(),
                                      "--rules", (_dir / "rules.json").string(), "--key",
                                      std::string(LAUNCHER_BINARY_DIR) + "/dev-keys/publisher.key", "--out",
                                      Root().string(), "--extra", "GameData.dll=" + (_dir / "GameData.dll").string(),
                                      "--extra", "GameLogic.dll=" + (_dir / "GameLogic.dll").string(), "--extra",
                                      "GameBase.metadata=" + (_dir / "GameBase.metadata").string()});
        if (r.exitStatus != 0) throw std::runtime_error("launcher-pack: " + r.err);
        Manifest = ManifestIn(Root(), PACKAGE);
        auto builtinManifest = ManifestIn(builtin, PACKAGE);
        for (auto& b : Manifest->Bundles) {
            auto* own = builtinManifest->FindBundle(b.FileName);
            if ((b.Tags.empty() || b.HasTag("Base")) && (!own || own->Sha256 != b.Sha256)) Due.insert(b.FileName);
        }
    }
    fs::path Root() const { return _dir / "root"; }
    int64_t ManifestBytes() const {
        return static_cast<int64_t>(fs::file_size(Root() / PackageManifest::ManifestFileName(PACKAGE, VERSION)));
    }

    std::shared_ptr<PackageManifest> Manifest;
    std::set<std::string> Due;  // the bundles a fresh device downloads

private:
    TempDir _dir;
};

const ServerPackage& Package() {
    static ServerPackage package;
    return package;
}

// The launcher's options after --frontend, --persistent and --transcript.
std::vector<std::string> Options(const DevServer& server, const std::string& answers) {
    return {"--ca-file",     server.CaFile(),
            "--setting",     "ServerUrl=" + server.BaseUrl(),
            "--setting",     "PublisherKey=" + download_test::DevPublisherKey(),
            "--setting",     "PlayMode=2",
            "--answers",     answers,
            "--max-seconds", "30"};
}

fs::path CacheDir(const fs::path& persistent) { return persistent / "cache" / PACKAGE; }

std::vector<std::string> EngineErrors(const std::vector<nlohmann::ordered_json>& records) {
    std::vector<std::string> out;
    for (auto& r : EventsOf(records, "log"))
        if (r.value("channel", "") == "engine" && r.value("level", "") == "error") out.push_back(r.value("text", ""));
    return out;
}

// What the index vouches for wrongly: a file that is missing, holds other bytes, or whose digest
// is not the manifest's.
std::vector<std::string> VouchProblems(const fs::path& persistent) {
    std::vector<std::string> problems;
    for (auto& [name, sha] : IndexLines(CacheDir(persistent))) {
        const fs::path file = CacheDir(persistent) / (name.rfind("kept/", 0) == 0 ? name : "bundles/" + name);
        auto* listed = Package().Manifest->FindBundle(name);
        if (!fs::is_regular_file(file) || base::Sha256::OfBytes(ReadFile(file)) != sha)
            problems.push_back("the index vouches for " + name + " but the file does not hold those bytes");
        else if (!listed || listed->Sha256 != sha)
            problems.push_back("the index vouches for " + name + " with a digest the manifest does not list");
    }
    return problems;
}

// Temporary files anywhere in the persistent folder (downloads, index, manifest, preferences).
std::vector<std::string> Leftovers(const fs::path& persistent) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(persistent)) {
        const std::string name = e.path().filename().string();
        if (e.path().parent_path().filename() == "temp" || name.find(".tmp") != std::string::npos ||
            name.find(".part") != std::string::npos)
            out.push_back(e.path().lexically_relative(persistent).string());
    }
    return out;
}

// Due bundles whose copy in bundles/ holds the manifest's bytes.
std::set<std::string> HeldDue(const fs::path& persistent) {
    std::set<std::string> out;
    for (auto& name : Package().Due) {
        const fs::path file = CacheDir(persistent) / "bundles" / name;
        if (fs::is_regular_file(file) &&
            base::Sha256::OfBytes(ReadFile(file)) == Package().Manifest->FindBundle(name)->Sha256)
            out.insert(name);
    }
    return out;
}

std::multiset<std::string> Without(const std::set<std::string>& all, const std::set<std::string>& held) {
    std::multiset<std::string> out;
    for (auto& n : all)
        if (!held.count(n)) out.insert(n);
    return out;
}

std::string WithArg(const std::string& key, const std::string& arg) {
    std::string text = DefaultLanguageText(key);
    auto at = text.find("{0}");
    return at == std::string::npos ? text : text.replace(at, 3, arg);
}

// A start with the resource server up that must complete: it downloads exactly what the cache
// did not hold, enters the main logic, and leaves the cache whole and clean.
void ExpectCompletingStart(const fs::path& persistent) {
    const std::set<std::string> held = HeldDue(persistent);
    DevServer server(ContinueScenario(), Package().Root());
    ASSERT_TRUE(server.Ok());
    auto run = RunLauncher(Options(server, "ok"), persistent, 60);
    EXPECT_EQ(run.result.exitStatus, 0) << run.transcriptText << run.result.err;
    EXPECT_EQ(EventsOf(run.records, "main_logic").size(), 1u);
    EXPECT_TRUE(HasLog(run.records, MARK));
    EXPECT_EQ(BundleRequests(run.records), Without(Package().Due, held))
        << "a held file was downloaded again, or a missing one not";
    EXPECT_EQ(HeldDue(persistent), Package().Due);
    std::set<std::string> vouched;
    for (auto& [name, sha] : IndexLines(CacheDir(persistent))) vouched.insert(name);
    for (auto& name : Package().Due) EXPECT_TRUE(vouched.count(name)) << "the index does not vouch for " << name;
    EXPECT_EQ(VouchProblems(persistent), std::vector<std::string>{});
    EXPECT_EQ(Leftovers(persistent), std::vector<std::string>{});
    EXPECT_EQ(Trimmed(ReadFile(CacheDir(persistent) / "manifest" / ("PackageManifest_" + PACKAGE + ".complete"))),
              VERSION);
}

// ---------------------------------------------------------------------------------------------
// Kills at chosen system calls.

// strace -P matches a rename by its first path only, so renames are picked by their source: a
// download's temporary file (temp/<k>/<name>.<n>.part, in the folder of the network thread that
// wrote it) or the index's (CacheIndex.txt.tmp<pid>_<n>).
// The index's is known once the pid is: the launcher then runs in a fresh pid namespace, where
// it gets one of the first few pids (after strace and the children strace forks to probe the
// kernel).
enum class Where { DueDownloadTemps, CacheRoot, BundleFolder, IndexTemps, ManifestFolder };
constexpr int FIRST_PIDS_IN_NAMESPACE = 9;
constexpr int ATOMIC_WRITES_BEFORE_THE_INDEX = 32;  // preferences and manifest files, at most
enum class IndexState { None, TempOnly, VouchesForAll };
constexpr int HALF = -1;  // `when` and `held`: half of the due files (plus one for `when`)
constexpr int ALL = -2;

struct KillPoint {
    const char* name;
    const char* syscall;  // killed at its entry: it does not run
    Where where;          // strace -P: only calls on these paths count
    int when;             // the how-manieth such call of its thread
    // The state the kill leaves: due files in bundles/, the index, the manifest's version file.
    int held;
    IndexState index;
    bool versionFile;
};

void PrintTo(const KillPoint& k, std::ostream* os) { *os << k.name; }

std::vector<std::string> TracedPaths(Where where, const fs::path& persistent) {
    const fs::path cache = CacheDir(persistent);
    std::vector<std::string> out;
    switch (where) {
        case Where::DueDownloadTemps:
            // Every name the first attempts can get, whichever order the transfers start in and
            // whichever network thread runs them (the first downloader's folders are 0 up).
            for (int folder = 0; folder < net::TransferEngine::MAX_NETWORK_THREADS; ++folder)
                for (auto& name : Package().Due)
                    for (size_t n = 0; n < 2 * Package().Due.size(); ++n)
                        out.push_back(
                            (cache / "temp" / std::to_string(folder) / (name + "." + std::to_string(n) + ".part"))
                                .string());
            break;
        case Where::CacheRoot: out.push_back(cache.string()); break;
        case Where::BundleFolder: out.push_back((cache / "bundles").string()); break;
        case Where::IndexTemps:
            for (int pid = 2; pid <= FIRST_PIDS_IN_NAMESPACE; ++pid)
                for (int n = 0; n < ATOMIC_WRITES_BEFORE_THE_INDEX; ++n)
                    out.push_back(
                        (cache / ("CacheIndex.txt.tmp" + std::to_string(pid) + "_" + std::to_string(n))).string());
            break;
        case Where::ManifestFolder: out.push_back((cache / "manifest").string()); break;
    }
    return out;
}

class KillTest : public ::testing::TestWithParam<KillPoint> {};

TEST_P(KillTest, TheNextStartCompletesFromWhatTheKillLeft) {
    const KillPoint& k = GetParam();
    const int due = static_cast<int>(Package().Due.size());
    ASSERT_GE(due, DATA_FILES + 1) << "the data files and the main logic are due";
    TempDir dir;
    fs::create_directories(dir / "device");
    const fs::path persistent = fs::canonical(dir / "device");  // strace matches paths as written

    {
        DevServer server(ContinueScenario(), Package().Root());
        ASSERT_TRUE(server.Ok());
        const int when = k.when == HALF ? due / 2 + 1 : k.when;
        std::vector<std::string> args = {
            "-f", "-qq",
            "-o", (dir / "strace.log").string(),
            "-e", std::string("trace=") + k.syscall,
            "-e", std::string("inject=") + k.syscall + ":signal=SIGKILL:when=" + std::to_string(when)};
        for (auto& p : TracedPaths(k.where, persistent)) args.insert(args.end(), {"-P", p});
        args.insert(args.end(), {LauncherBinary(), "--frontend", "headless", "--persistent", persistent.string(),
                                 "--transcript", (dir / "killed.jsonl").string()});
        for (auto& o : Options(server, "ok")) args.push_back(o);
        std::string program = STRACE;
        if (k.where == Where::IndexTemps) {
            args.insert(args.begin(), {"--pid", "--fork", "--mount-proc", STRACE});
            program = UNSHARE;
        }
        auto r = RunProcess(program, args, {{"LANG", "C.UTF-8"}}, 90);
        if (k.where == Where::IndexTemps && r.err.find("unshare: ") != std::string::npos)
            GTEST_SKIP() << "a pid namespace is not permitted here: " << r.err;
        const std::string trace = ReadFile(dir / "strace.log");
        ASSERT_NE(trace.find("+++ killed by SIGKILL +++"), std::string::npos)
            << "the kill point was never reached (exit " << r.exitStatus
            << "; the names of temporary files may have changed)\n"
            << trace << r.err << ReadFile(dir / "killed.jsonl");
    }

    // The kill happened where the row says.
    const int held = k.held == ALL ? due : k.held == HALF ? due / 2 : k.held;
    EXPECT_EQ(static_cast<int>(HeldDue(persistent).size()), held);
    const fs::path cache = CacheDir(persistent);
    bool indexTemp = false;
    for (auto& e : fs::directory_iterator(cache))
        indexTemp |= e.path().filename().string().rfind("CacheIndex.txt.tmp", 0) == 0;
    switch (k.index) {
        case IndexState::None: EXPECT_FALSE(fs::exists(cache / "CacheIndex.txt")); break;
        case IndexState::TempOnly:
            EXPECT_FALSE(fs::exists(cache / "CacheIndex.txt"));
            EXPECT_TRUE(indexTemp) << "the index's temporary file was written before the rename";
            break;
        case IndexState::VouchesForAll: EXPECT_EQ(IndexLines(CacheDir(persistent)).size(), Package().Due.size()); break;
    }
    EXPECT_EQ(fs::exists(cache / "manifest" / PackageManifest::VersionFileName(PACKAGE)), k.versionFile);
    EXPECT_FALSE(fs::exists(cache / "manifest" / ("PackageManifest_" + PACKAGE + ".complete")));
    // Even at the kill the index vouches for nothing wrong.
    EXPECT_EQ(VouchProblems(persistent), std::vector<std::string>{});

    ExpectCompletingStart(persistent);
}

INSTANTIATE_TEST_SUITE_P(
    Points, KillTest,
    ::testing::Values(
        // The manifest files are written and synced, their folder's sync and the version file
        // naming them are not.
        KillPoint{"DuringTheManifestStore", "fsync", Where::ManifestFolder, 1, 0, IndexState::None, false},
        // The first checked file is about to be renamed from temp/ into bundles/.
        KillPoint{"BeforeTheFirstFileEntersTheCache", "rename", Where::DueDownloadTemps, 1, 0, IndexState::None, true},
        // One file is in bundles/, the index does not vouch for it yet.
        KillPoint{"AfterTheFirstFileEnteredTheCache", "rename", Where::DueDownloadTemps, 2, 1, IndexState::None, true},
        KillPoint{"HalfWay", "rename", Where::DueDownloadTemps, HALF, HALF, IndexState::None, true},
        // The index commit: the batch's files are synced, the sync of the folder they were renamed
        // into is next, and no index vouches for them yet.
        KillPoint{"AtTheIndexSync", "fsync", Where::BundleFolder, 1, ALL, IndexState::None, true},
        // The index's temporary file is written and synced, the rename is next.
        KillPoint{"BeforeTheIndexRename", "rename", Where::IndexTemps, 1, ALL, IndexState::TempOnly, true},
        // The index is in place; its folder's sync and the record of the complete version are not.
        KillPoint{"AfterTheIndexRename", "fsync", Where::CacheRoot, 1, ALL, IndexState::VouchesForAll, true}),
    [](const ::testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A full disk.

// A tmpfs of a given size mounted on a folder; unmounted when the object goes.
class Tmpfs {
public:
    Tmpfs(const fs::path& at, const std::string& size) : _at(at) {
        fs::create_directories(at);
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0) _mounted = true;
        else _error = std::strerror(errno);
    }
    ~Tmpfs() {
        if (_mounted) ::umount2(_at.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return _mounted; }
    const std::string& Error() const { return _error; }
    // Frees space: the files stay.
    bool Grow(const std::string& size) {
        return ::mount("tmpfs", _at.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()) == 0;
    }

private:
    fs::path _at;
    bool _mounted = false;
    std::string _error;
};

#define MOUNT_OR_SKIP(tmpfs) \
    if (!(tmpfs).Mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << (tmpfs).Error()

TEST(FullDiskTest, AManifestThatCannotBeStoredEndsInTheResourceErrorBoxAndTheNextStartCompletes) {
    // 64 KiB hold the preferences but not the manifest.
    ASSERT_GT(Package().ManifestBytes(), 96 * 1024);
    TempDir dir;
    Tmpfs disk(dir / "device", "64k");
    MOUNT_OR_SKIP(disk);
    const fs::path persistent = dir / "device";
    {
        DevServer server(ContinueScenario(), Package().Root());
        ASSERT_TRUE(server.Ok());
        auto run = RunLauncher(Options(server, "ok"), persistent, 60);
        EXPECT_EQ(run.result.exitStatus, 3) << "the box's OK quits\n" << run.transcriptText;
        const std::string error =
            "manifest " + PackageManifest::ManifestFileName(PACKAGE, VERSION) + " could not be stored: cannot write " +
            (CacheDir(persistent) / "manifest" / PackageManifest::ManifestFileName(PACKAGE, VERSION)).string() +
            ": No space left on device";
        auto boxes = EventsOf(run.records, "box");
        ASSERT_EQ(boxes.size(), 1u) << run.transcriptText;
        EXPECT_EQ(boxes[0].value("text", ""), WithArg("base_toast_43", error));
        // The reason, then the box's style, which has no configuration of its own.
        EXPECT_EQ(EngineErrors(run.records),
                  (std::vector<std::string>{"package " + PACKAGE + ": " + error, "LoadConfig is null"}));
        EXPECT_TRUE(EventsOf(run.records, "main_logic").empty());
    }
    EXPECT_FALSE(fs::exists(CacheDir(persistent) / "manifest" / PackageManifest::VersionFileName(PACKAGE)))
        << "no version file may name a manifest that was not stored";
    EXPECT_EQ(VouchProblems(persistent), std::vector<std::string>{});
    EXPECT_EQ(Leftovers(persistent), std::vector<std::string>{});

    ASSERT_TRUE(disk.Grow("64m"));
    ExpectCompletingStart(persistent);
}

TEST(FullDiskTest, ADownloadThatFillsTheDiskNamesTheFileLogsWhyAndTheNextStartCompletes) {
    // Room for the preferences, the manifest and a data file or two, never for the main logic.
    const int64_t size = Package().ManifestBytes() + 512 * 1024;
    TempDir dir;
    Tmpfs disk(dir / "device", std::to_string(size));
    MOUNT_OR_SKIP(disk);
    const fs::path persistent = dir / "device";
    {
        DevServer server(ContinueScenario(), Package().Root());
        ASSERT_TRUE(server.Ok());
        auto run = RunLauncher(Options(server, "ok,cancel"), persistent, 60);
        EXPECT_EQ(run.result.exitStatus, 3) << "Cancel in the error box quits\n" << run.transcriptText;
        auto boxes = EventsOf(run.records, "box");
        ASSERT_EQ(boxes.size(), 2u) << "the confirmation, then the failed file\n" << run.transcriptText;
        // The box names the first file that failed for good; the engine log says why.
        std::string failed;
        for (auto& name : Package().Due)
            if (boxes[1].value("text", "") == WithArg("base_toast_62", name)) failed = name;
        ASSERT_FALSE(failed.empty()) << boxes[1].dump();
        bool logged = false;
        const std::string prefix = "PatchDownloader: " + PACKAGE + ": " + failed + " failed for good: ";
        for (auto& e : EngineErrors(run.records))
            logged |= e.rfind(prefix, 0) == 0 && e.find("No space left on device") != std::string::npos;
        EXPECT_TRUE(logged) << ::testing::PrintToString(EngineErrors(run.records));
        EXPECT_TRUE(EventsOf(run.records, "main_logic").empty());
    }
    EXPECT_LT(HeldDue(persistent).size(), Package().Due.size());
    EXPECT_EQ(VouchProblems(persistent), std::vector<std::string>{});
    EXPECT_EQ(Leftovers(persistent), std::vector<std::string>{}) << "failed transfers remove their files";

    ASSERT_TRUE(disk.Grow("64m"));
    ExpectCompletingStart(persistent);
}

}  // namespace
