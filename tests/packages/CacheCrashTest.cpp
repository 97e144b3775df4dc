// Crash consistency of the cache index: a child process commits a batch and a fold and is killed
// (_exit, no unwinding, no flush) at one step of the commit; the cache is then opened again.
// Whatever the step: every file the index vouches for (size and mtime as recorded) holds its
// bytes, no temporary file is left, what was committed before is still vouched for, and a start
// (Reconcile) brings every file back, vouched for at the next open.

#include "platform/base/Sha256.h"
#include "platform/packages/PackageCache.h"
#include "platform/packages/PackageManifest.h"
#include "tests/packages/PackagesTestEnv.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>

namespace packages_test {
namespace {

using base::Sha256;
using packages::PackageCache;
using packages::PackageManifest;
using Step = PackageCache::CommitStep;

struct Fixture {
    std::vector<std::pair<std::string, std::string>> before;  // committed and synced by the parent
    std::pair<std::string, std::string> replacement;          // another copy of a name in `before`
    std::vector<std::pair<std::string, std::string>> batch;   // fills the batch with the replacement
    std::pair<std::string, std::string> last;                 // committed by the final CommitIndex

    Fixture() {
        before = {{"a.bundle", "alpha"}, {"b.bundle", "bravo!"}, {"logic.bundle", "logic one"}};
        replacement = {"logic.bundle", "logic two, longer"};
        // The replacement makes two changed entries (it and the kept copy of the old one).
        for (size_t i = 0; i + 2 < PackageCache::COMMIT_BATCH_FILES; ++i)
            batch.push_back({"n" + std::to_string(i) + ".bundle", "bytes of file " + std::to_string(i)});
        last = {"z.bundle", "the last one"};
    }
    std::vector<PackageManifest::Bundle> All() const {
        std::vector<PackageManifest::Bundle> out;
        for (auto& [n, b] : before) out.push_back(BundleWith(n, b));
        out.push_back(BundleWith(replacement.first, replacement.second));
        for (auto& [n, b] : batch) out.push_back(BundleWith(n, b));
        out.push_back(BundleWith(last.first, last.second));
        return out;
    }
};

enum Batch { None, Part, Whole };  // how much of the batch is vouched for after the kill

struct Case {
    const char* name;
    Step step;
    int nth;        // killed at the nth time the step is reached (0: never)
    bool listOnly;  // the parent leaves an index without a journal (a cache of earlier code)
    Batch batch;
    bool lastVouched;  // the last file is vouched for after the kill
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CacheCrashTest : public PackagesTest, public ::testing::WithParamInterface<Case> {};

// The child: one batch through CommitFile, then one more file and the final CommitIndex.
[[noreturn]] void RunChild(const fs::path& root, const Fixture& f, const Case& c) {
    PackageCache cache(root);
    std::vector<PackageManifest::Bundle> known;
    for (auto& [n, b] : f.before) known.push_back(BundleWith(n, b));
    std::vector<const PackageManifest::Bundle*> wanted;
    for (auto& b : known) wanted.push_back(&b);
    // As at a start: the index vouches for the earlier files (so the old copy moves to kept/).
    if (!cache.Open().IsOk() || !cache.Reconcile(wanted).IsOk() || cache.VerifiedCount() != known.size()) _exit(10);
    int seen = 0;
    cache.SetStepHookForTests([&](Step step) {
        if (step == c.step && ++seen == c.nth) _exit(0);
    });
    if (!Commit(cache, f.replacement.first, f.replacement.second).empty()) _exit(11);
    for (auto& [n, b] : f.batch)
        if (!Commit(cache, n, b).empty()) _exit(12);
    if (cache.PendingCommitCount() != 0) _exit(13);  // the batch was committed
    if (!Commit(cache, f.last.first, f.last.second).empty()) _exit(14);
    if (!cache.CommitIndex().IsOk()) _exit(15);
    _exit(c.nth == 0 ? 0 : 16);
}

TEST_P(CacheCrashTest, AKillAtAnyStepOfACommitLeavesOldOrNewNeverWrongBytes) {
    const Case& c = GetParam();
    const fs::path root = Tmp() / "persistent/cache/P";
    const Fixture f;
    {
        PackageCache cache(root);
        ASSERT_EQ(cache.Open().Text(), "");
        for (auto& [n, b] : f.before) ASSERT_EQ(Commit(cache, n, b), "");
        ASSERT_EQ(cache.CommitIndex().Text(), "");
    }
    if (c.listOnly) fs::remove(root / "CacheIndex.journal");

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) RunChild(root, f, c);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child failed before the step";

    PackageCache cache(root);
    ASSERT_EQ(cache.Open().Text(), "");
    // Nothing temporary is left once the cache is open.
    for (auto& e : fs::recursive_directory_iterator(root)) {
        EXPECT_FALSE(e.path().parent_path() == cache.TempDir()) << e.path();
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
    // Every copy the index vouches for, as a start would trust it, holds its bytes.
    std::set<std::string> vouched;
    for (auto& line : cache.IndexEntriesForTests()) {
        std::istringstream in(line);
        std::string key, sha;
        int64_t size = 0, mtime = 0;
        in >> key >> sha >> size >> mtime;
        const fs::path file = key.rfind("kept/", 0) == 0 ? root / key : cache.BundleDir() / key;
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || st.st_size != size ||
            int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec != mtime)
            continue;  // hashed again at start
        EXPECT_EQ(Sha256::OfBytes(ReadText(file)), sha) << key;
        vouched.insert(key.rfind("kept/", 0) == 0 ? key : key + " " + sha);
    }
    auto isVouched = [&](const std::string& name, const std::string& bytes) {
        return vouched.count(name + " " + Sha256::OfBytes(bytes)) > 0;
    };
    // What was committed and synced before stays vouched for; the rest as far as it got.
    for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(isVouched(f.before[i].first, f.before[i].second)) << f.before[i].first;
    size_t batchVouched = 0;
    for (auto& [n, b] : f.batch) batchVouched += isVouched(n, b) ? 1 : 0;
    if (c.batch == Part) {
        // The records before the torn one count; the rest were never vouched for.
        EXPECT_GT(batchVouched, 0u);
        EXPECT_LT(batchVouched, f.batch.size());
    } else {
        EXPECT_EQ(batchVouched, c.batch == Whole ? f.batch.size() : 0u);
        EXPECT_EQ(isVouched(f.replacement.first, f.replacement.second), c.batch == Whole);
    }
    EXPECT_EQ(isVouched(f.last.first, f.last.second), c.lastVouched);

    // The next batch is vouched for, whatever the kill left at the journal's end.
    {
        for (size_t i = 0; i < PackageCache::COMMIT_BATCH_FILES; ++i)
            ASSERT_EQ(Commit(cache, "p" + std::to_string(i) + ".bundle", "next " + std::to_string(i)), "");
        ASSERT_EQ(cache.PendingCommitCount(), 0u);
        PackageCache next(root);
        ASSERT_EQ(next.Open().Text(), "");
        size_t seen = 0;
        for (auto& line : next.IndexEntriesForTests()) seen += line[0] == 'p' ? 1 : 0;
        EXPECT_EQ(seen, PackageCache::COMMIT_BATCH_FILES) << "appended after a torn end";
    }
    // A start checks the rest: what was committed before and what the index vouched for is
    // cached, anything else that arrived is hashed again; every copy holds its bytes and is
    // vouched for at the next open.
    auto all = f.All();
    std::vector<const PackageManifest::Bundle*> wanted;
    for (auto& b : all) wanted.push_back(&b);
    ASSERT_EQ(cache.Reconcile(wanted).Text(), "");
    for (auto& b : all) {
        bool before = false;
        for (auto& [n, bytes] : f.before) before |= n == b.FileName && Sha256::OfBytes(bytes) == b.Sha256;
        if (before || vouched.count(b.FileName + " " + b.Sha256)) {
            EXPECT_TRUE(cache.IsCached(b)) << b.FileName;
        }
        if (cache.IsCached(b)) {
            EXPECT_EQ(Sha256::OfBytes(ReadText(cache.Locate(b))), b.Sha256) << b.FileName;
        }
    }
    PackageCache again(root);
    ASSERT_EQ(again.Open().Text(), "");
    EXPECT_EQ(again.IndexEntriesForTests().size(), cache.VerifiedCount());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CacheCrashTest,
    ::testing::Values(Case{"AfterTheFirstRename", Step::Renamed, 1, false, None, false},
                      Case{"AfterTheFileSyncs", Step::FilesSynced, 1, false, None, false},
                      Case{"AfterTheFolderSyncs", Step::FoldersSynced, 1, false, None, false},
                      Case{"MidAppend", Step::IndexAppendTorn, 1, false, Part, false},
                      Case{"AfterTheAppendBeforeItsSync", Step::IndexAppended, 1, false, Whole, false},
                      Case{"AfterTheAppendSync", Step::IndexSynced, 1, false, Whole, false},
                      Case{"AfterTheLastRename", Step::Renamed, PackageCache::COMMIT_BATCH_FILES, false, Whole, false},
                      Case{"MidFold", Step::CompactionWritten, 1, false, Whole, false},
                      Case{"AfterTheFoldBeforeTheNewJournal", Step::IndexFolded, 1, false, Whole, true},
                      Case{"AfterTheFold", Step::IndexSynced, 2, false, Whole, true},
                      Case{"NeverKilled", Step::Renamed, 0, false, Whole, true},
                      Case{"ListOnlyMidFold", Step::CompactionWritten, 1, true, None, false},
                      Case{"ListOnlyAfterTheFold", Step::IndexFolded, 1, true, Whole, false},
                      Case{"ListOnlyNeverKilled", Step::Renamed, 0, true, Whole, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace packages_test
