// Two copies of one bundle side by side in the cache, the clearing of what no kept version
// lists, and the repair of what a crash or a stray folder leaves in the cache's places.

#include "platform/base/Sha256.h"
#include "platform/packages/PackageCache.h"
#include "platform/packages/PackageManifest.h"
#include "tests/packages/PackagesTestEnv.h"

namespace packages_test {
namespace {

using packages::PackageCache;
using packages::PackageManifest;
using base::Sha256;

TEST_F(PackagesTest, ANewerCopyOfABundleKeepsTheOlderOneUntilItIsNoLongerNeeded) {
    const fs::path root = Tmp() / "persistent/cache/P";
    auto older = BundleWith("logic.bundle", "version one");
    auto newer = BundleWith("logic.bundle", "version two!");
    {
        PackageCache cache(root);
        ASSERT_EQ(cache.Open().Text(), "");
        ASSERT_EQ(Commit(cache, "logic.bundle", "version one"), "");
        ASSERT_EQ(Commit(cache, "logic.bundle", "version two!"), "");
        ASSERT_EQ(cache.CommitIndex().Text(), "");
        EXPECT_TRUE(cache.IsCached(older));
        EXPECT_TRUE(cache.IsCached(newer));
        EXPECT_EQ(ReadText(cache.Locate(older)), "version one");
        EXPECT_EQ(ReadText(cache.Locate(newer)), "version two!");
    }
    // The next start vouches for both through the index.
    PackageCache cache(root);
    ASSERT_EQ(cache.Open().Text(), "");
    ASSERT_TRUE(cache.Reconcile({&older, &newer}).IsOk());
    EXPECT_TRUE(cache.IsCached(older));
    EXPECT_TRUE(cache.IsCached(newer));
    // Once only the newer one is needed, the older one goes, and nothing else.
    auto removed = cache.RemoveUnneeded({&newer});
    EXPECT_EQ(removed.RemovedCount, 1);
    EXPECT_EQ(removed.Status.Text(), "");
    EXPECT_FALSE(cache.IsCached(older));
    EXPECT_TRUE(cache.IsCached(newer));
    EXPECT_TRUE(fs::is_empty(cache.KeptDir()));
}

TEST_F(PackagesTest, OpeningTheCacheRepairsWhatACrashOrAStrayFolderLeft) {
    const fs::path root = Tmp() / "persistent/cache/P";
    auto good = BundleWith("good.bundle", "abc");
    {
        PackageCache cache(root);
        ASSERT_EQ(cache.Open().Text(), "");
        ASSERT_EQ(Commit(cache, "good.bundle", "abc"), "");
        ASSERT_EQ(cache.CommitIndex().Text(), "");
    }
    // Temporary files of index and manifest writes cut short, a file where temp/ belongs, a
    // folder where a bundle belongs.
    WriteText(root / "CacheIndex.txt.tmp1234_5", std::string(1000, 'x'));
    WriteText(root / "manifest/PackageManifest_P.version.tmp1234_6", "1.0.0\n");
    fs::remove_all(root / "temp");
    WriteText(root / "temp", "not a folder");
    fs::create_directories(root / "bundles/other.bundle/inside");

    PackageCache cache(root);
    ASSERT_EQ(cache.Open().Text(), "");
    EXPECT_FALSE(fs::exists(root / "CacheIndex.txt.tmp1234_5"));
    EXPECT_FALSE(fs::exists(root / "manifest/PackageManifest_P.version.tmp1234_6"));
    EXPECT_TRUE(fs::is_directory(root / "temp"));
    ASSERT_TRUE(cache.Reconcile({&good}).IsOk());
    EXPECT_TRUE(cache.IsCached(good)) << "the committed index still vouches for the good file";
    // The folder no longer stands in the way of the file's commit.
    EXPECT_EQ(Commit(cache, "other.bundle", "other"), "");
    EXPECT_TRUE(fs::is_regular_file(root / "bundles/other.bundle"));
    EXPECT_TRUE(cache.IsCached(BundleWith("other.bundle", "other")));
}

}  // namespace
}  // namespace packages_test
