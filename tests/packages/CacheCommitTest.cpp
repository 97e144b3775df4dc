// Commits of the cache index: the syncs run outside the cache's lock, so queries never wait for
// them; a sync that fails leaves the index as it was and the commit pending; batches append to
// the journal, which is folded once it outgrows the live entries; a manifest file that cannot be
// pruned is named.

#include "platform/base/Sha256.h"
#include "platform/packages/PackageCache.h"
#include "platform/packages/PackageManifest.h"
#include "tests/packages/PackagesTestEnv.h"
#include "tests/support/Gate.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>

namespace packages_test {
namespace {

using base::Sha256;
using base::Status;
using packages::PackageCache;
using packages::PackageManifest;

TEST_F(PackagesTest, MainThreadQueriesReturnWhileACommitIsSyncing) {
    const fs::path root = Tmp() / "persistent/cache/P";
    auto a = BundleWith("a.bundle", "aaa");
    auto b = BundleWith("b.bundle", "bbbb");
    PackageCache cache(root);
    ASSERT_EQ(cache.Open().Text(), "");
    // A sync stand-in the test holds until it lets it go.
    testing_support::Gate sync;
    cache.SetSyncForTests([&sync](const fs::path&) {
        sync.Hold();
        return Status::Ok();
    });
    ASSERT_EQ(Commit(cache, "a.bundle", "aaa"), "");

    Status committed = Status::Error(base::StatusCode::Internal, "not run");
    std::thread committer([&] { committed = cache.CommitIndex(); });
    sync.WaitEntered();
    // The sync is held: every query answers from the entries, and another file still commits.
    EXPECT_TRUE(cache.IsCached(a));
    EXPECT_EQ(cache.Locate(a), root / "bundles/a.bundle");
    EXPECT_EQ(cache.VerifiedCount(), 1u);
    EXPECT_EQ(cache.PendingCommitCount(), 0u);
    EXPECT_EQ(Commit(cache, "b.bundle", "bbbb"), "");
    EXPECT_TRUE(cache.IsCached(b));
    EXPECT_TRUE(sync.Holding()) << "the queries waited for the sync";
    sync.Release();
    committer.join();
    EXPECT_EQ(committed.Text(), "");
    EXPECT_EQ(cache.PendingCommitCount(), 1u) << "b arrived after the copy the index was written from";

    // The index written during the held sync vouches for a, not yet for b.
    PackageCache again(root);
    ASSERT_EQ(again.Open().Text(), "");
    std::string index = ReadText(again.IndexFile());
    EXPECT_NE(index.find(" a.bundle\n"), std::string::npos) << index;
    EXPECT_EQ(index.find(" b.bundle\n"), std::string::npos) << index;
}

TEST_F(PackagesTest, AFailedSyncLeavesTheIndexAsItWasAndTheCommitPending) {
    const fs::path root = Tmp() / "persistent/cache/P";
    PackageCache cache(root);
    ASSERT_EQ(cache.Open().Text(), "");
    ASSERT_EQ(Commit(cache, "a.bundle", "aaa"), "");
    ASSERT_EQ(cache.CommitIndex().Text(), "");
    const std::string before = ReadText(cache.IndexFile());

    bool fail = true;
    cache.SetSyncForTests([&fail](const fs::path& folder) {
        return fail ? Status::Error(base::StatusCode::IoError, "cannot sync the file system of " + folder.string())
                    : Status::Ok();
    });
    ASSERT_EQ(Commit(cache, "b.bundle", "bbbb"), "");
    auto s = cache.CommitIndex();
    EXPECT_EQ(s.Code(), base::StatusCode::IoError);
    EXPECT_EQ(s.Text(), "cannot sync the file system of " + root.string());
    EXPECT_EQ(ReadText(cache.IndexFile()), before) << "the index never vouches for data that may not be durable";
    EXPECT_EQ(cache.PendingCommitCount(), 1u);
    // A manifest's version file is not written over files that may not be durable either.
    EXPECT_FALSE(cache.StoreManifest("P", "1.0", "h", "{}", "s").IsOk());
    EXPECT_FALSE(fs::exists(cache.ManifestDir() / PackageManifest::VersionFileName("P")));

    fail = false;
    EXPECT_EQ(cache.CommitIndex().Text(), "") << "the next commit tries again";
    EXPECT_EQ(cache.PendingCommitCount(), 0u);
    EXPECT_NE(ReadText(cache.IndexFile()).find(" b.bundle\n"), std::string::npos);
}

TEST_F(PackagesTest, BatchesAppendToTheJournalUntilItOutgrowsTheLiveEntries) {
    const fs::path root = Tmp() / "persistent/cache/P";
    PackageCache cache(root);
    ASSERT_EQ(cache.Open().Text(), "");
    auto lines = [](const fs::path& file) {
        std::string text = ReadText(file);
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    const size_t batch = PackageCache::COMMIT_BATCH_FILES;
    size_t longest = 0;
    bool appended = false;
    // The same files again and again: the live entries stay one batch.
    for (int round = 0; round < 8; ++round) {
        for (size_t i = 0; i < batch; ++i)
            ASSERT_EQ(Commit(cache, "f" + std::to_string(i) + ".bundle", "file " + std::to_string(i)), "");
        ASSERT_EQ(cache.PendingCommitCount(), 0u);
        const size_t now = lines(cache.JournalFile());
        appended |= now > longest && longest > 0;
        longest = std::max(longest, now);
    }
    EXPECT_TRUE(appended) << "a batch appends to the journal instead of rewriting the index";
    EXPECT_LE(longest, 1 + 2 * batch + 1024 + batch) << "folded once past about twice the live entries";
    EXPECT_LT(lines(cache.JournalFile()), longest);

    PackageCache again(root);
    ASSERT_EQ(again.Open().Text(), "");
    std::vector<PackageManifest::Bundle> files;
    for (size_t i = 0; i < batch; ++i)
        files.push_back(BundleWith("f" + std::to_string(i) + ".bundle", "file " + std::to_string(i)));
    std::vector<const PackageManifest::Bundle*> wanted;
    for (auto& b : files) wanted.push_back(&b);
    const std::string index = ReadText(again.IndexFile()), journal = ReadText(again.JournalFile());
    ASSERT_EQ(again.Reconcile(wanted).Text(), "");
    EXPECT_EQ(again.VerifiedCount(), batch);
    EXPECT_EQ(ReadText(again.IndexFile()), index) << "vouched for as committed, not hashed again";
    EXPECT_EQ(ReadText(again.JournalFile()), journal);
}

// A file replaced behind the cache's back after its commit and before the index vouched for it
// (another inode, other bytes) is left out of the folded index: it is hashed again at the next
// start instead of vouched for with the bytes it no longer holds. The other files stay vouched.
TEST_F(PackagesTest, AFoldLeavesOutAFileReplacedSinceItsCommit) {
    const fs::path root = Tmp() / "persistent/cache/P";
    PackageCache cache(root);
    ASSERT_EQ(cache.Open().Text(), "");
    ASSERT_EQ(Commit(cache, "kept.bundle", "kept bytes"), "");
    ASSERT_EQ(Commit(cache, "swapped.bundle", "first bytes"), "");
    ASSERT_EQ(cache.PendingCommitCount(), 2u);
    WriteText(root / "other", "other bytes");
    ASSERT_EQ(::rename((root / "other").c_str(), (root / "bundles/swapped.bundle").c_str()), 0);
    ASSERT_EQ(cache.CommitIndex().Text(), "");

    PackageCache again(root);
    ASSERT_EQ(again.Open().Text(), "");
    auto entries = again.IndexEntriesForTests();
    ASSERT_EQ(entries.size(), 1u) << ReadText(again.IndexFile());
    EXPECT_EQ(entries[0].rfind("kept.bundle " + Sha256::OfBytes("kept bytes") + " 10 ", 0), 0u) << entries[0];
}

// The index as the cache writes it (a name may hold spaces, a time stamp may be negative, the
// last line may lack its end) is read entry by entry; a line of any other form vouches for
// nothing. A journal record whose checksum is wrong ends the journal: it and what follows are
// ignored.
TEST_F(PackagesTest, TheIndexIsReadAsWrittenAndAJournalRecordWithAWrongChecksumEndsIt) {
    const fs::path root = Tmp() / "persistent/cache/P";
    auto fnv = [](const std::string& text) {
        uint64_t h = 14695981039346656037ULL;
        for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
        char out[17];
        std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
        return std::string(out);
    };
    auto sha = [](char c) { return std::string(64, c); };
    const std::string base = "launcher-cache-index 1\n" +                              //
                             sha('a') + " 3 1700000000000000000 a.bundle\n" +          // removed below
                             sha('b') + " 5 -42 name with space.bundle\n" +            //
                             "zz 3 1 short-digest.bundle\n" +                          // not a digest
                             sha('A') + " 3 1 upper-case.bundle\n" +                   // not a digest
                             sha('c') + " -1 1 negative-size.bundle\n" +               //
                             sha('c') + " 3 99999999999999999999 overflow.bundle\n" +  //
                             sha('c') + " 3x 1 not-a-number.bundle\n" +                //
                             sha('c') + " 3 1 .hidden.bundle\n" +                      // unsafe name
                             sha('d') + " 3 1 kept/" + sha('d') + "\n" +               //
                             sha('e') + " 3 1 kept/" + sha('f') + "\n" +               // digest differs
                             sha('f') + " 4 7 last-without-line-end.bundle";
    auto record = [&](const std::string& payload) { return fnv(payload) + " " + payload + "\n"; };
    const std::string broken = record("+ " + sha('h') + " 1 2 h.bundle");
    const std::string journal = "launcher-cache-journal 1 " + fnv(base) + "\n" +  //
                                record("+ " + sha('9') + " 1 2 g.bundle") + record("- a.bundle") + "0" +
                                broken.substr(1) + record("+ " + sha('8') + " 1 2 i.bundle");
    fs::create_directories(root);
    WriteText(root / "CacheIndex.txt", base);
    WriteText(root / "CacheIndex.journal", journal);
    PackageCache cache(root);
    ASSERT_EQ(cache.Open().Text(), "");
    auto entries = cache.IndexEntriesForTests();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "g.bundle " + sha('9') + " 1 2",
                           "kept/" + sha('d') + " " + sha('d') + " 3 1",
                           "last-without-line-end.bundle " + sha('f') + " 4 7",
                           "name with space.bundle " + sha('b') + " 5 -42",
                       }));

    // An index of many lines, read in parts: none is lost where one part ends and the next begins.
    std::string large = "launcher-cache-index 1\n";
    std::vector<std::string> expected;
    for (int i = 0; i < 30000; ++i) {
        const std::string n = "file" + std::to_string(i) + ".bundle";
        large += sha('a' + i % 6) + " " + std::to_string(i) + " " + std::to_string(i * 7) + " " + n + "\n";
        expected.push_back(n + " " + sha('a' + i % 6) + " " + std::to_string(i) + " " + std::to_string(i * 7));
    }
    ASSERT_GT(large.size(), size_t(2) << 20);
    WriteText(root / "CacheIndex.txt", large);
    fs::remove(root / "CacheIndex.journal");
    PackageCache many(root);
    ASSERT_EQ(many.Open().Text(), "");
    entries = many.IndexEntriesForTests();
    std::sort(entries.begin(), entries.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected);
}

TEST_F(PackagesTest, PruningNamesAManifestFileItCannotRemoveAndRemovesTheOthers) {
    PackageCache cache(Tmp() / "persistent/cache/P");
    ASSERT_EQ(cache.Open().Text(), "");
    ASSERT_EQ(cache.StoreManifest("P", "1.0", "h1", "{}", "s1").Text(), "");
    ASSERT_EQ(cache.StoreManifest("P", "2.0", "h2", "{}", "s2").Text(), "");
    // A folder that is not empty where an unused manifest file of 0.9 lies cannot be removed.
    const fs::path stuck = cache.ManifestDir() / PackageManifest::ManifestFileName("P", "0.9");
    WriteText(stuck / "inside", "x");

    auto s = cache.PruneManifests("P", {});
    EXPECT_EQ(s.Code(), base::StatusCode::IoError);
    EXPECT_EQ(s.Text().rfind("cannot remove " + stuck.string() + ": ", 0), 0u) << s.Text();
    for (auto& name : {PackageManifest::HashFileName("P", "1.0"), PackageManifest::ManifestFileName("P", "1.0"),
                       PackageManifest::SignatureFileName("P", "1.0")})
        EXPECT_FALSE(fs::exists(cache.ManifestDir() / name)) << name;
    auto active = cache.LoadStoredManifest("P");
    ASSERT_TRUE(active.IsOk()) << active.GetStatus().Text();
    EXPECT_EQ(active->Version, "2.0");
    EXPECT_EQ(active->HashText, "h2");
}

}  // namespace
}  // namespace packages_test
