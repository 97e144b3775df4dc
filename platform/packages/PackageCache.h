#pragma once
// The on-disk cache of one package (Host play mode), under <persistent>/cache/<Package>/:
//   bundles/            verified bundle files, named as in the manifest (the newest copy of each)
//   kept/               older copies that another kept version may still need, named by SHA-256
//   temp/               files being written (emptied when the cache opens)
//   manifest/           the manifest files of the kept versions, the .version file naming the
//                       version last activated and the .complete file naming the newest version
//                       whose download step was over
//   CacheIndex.txt      the committed index: sha256, size, mtime and name of every vouched file
//
// Versions side by side. Bundle names stay the same from version to version, so a cached copy is
// known by its name and its digest together: bundles/<name> holds the copy committed last, and
// committing another copy of that name moves the vouched old one to kept/<sha256> instead of
// destroying it. Nothing a newer version does removes a file of an older one; only
// RemoveUnneeded, run once a version is complete, does.
//
// Rules: a file enters the cache only by CommitFile, after its size and digest matched the
// manifest, by a rename from temp/. No per-file fsync: CommitIndex syncs the file system once
// and then replaces the index (temp, fsync, rename), so the index vouches only for durable data.
// At start a file the index does not vouch for (missing entry, size or mtime changed) is hashed
// again (Reconcile) and either vouched for or removed. Names are checked with SafeName: nothing a
// manifest or server says can place a file outside the cache folder.
//
// Thread safety: every member may be called from any thread (the downloader commits from its
// network thread); Open, Reconcile, RemoveUnneeded, CommitIndex and the manifest members do disk
// work and belong on worker threads. The entries are copied under the lock and the file-system
// sync and the index write run outside it, so a query (IsCached, Locate, VerifiedCount) made on
// the main thread during a commit never waits for a sync.

#include "platform/base/Result.h"
#include "platform/base/Status.h"
#include "platform/packages/PackageManifest.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace packages {

class PackageCache {
public:
    // Index entries are committed in batches of this many files (and at CommitIndex).
    static constexpr size_t COMMIT_BATCH_FILES = 256;

    // The files of one stored manifest version.
    struct StoredManifest {
        std::string Version;
        std::string HashText;
        std::string ManifestJson;
        std::string SignatureText;
    };
    // What a clearing removed, and the first failure it met (it goes on past one).
    struct [[nodiscard]] RemoveOutcome {
        int RemovedCount = 0;
        base::Status Status;
    };
    // Makes the data under the cache durable before the index vouches for it.
    using SyncFunction = std::function<base::Status(const std::filesystem::path& root)>;

    explicit PackageCache(std::filesystem::path root);

    const std::filesystem::path& Root() const { return _root; }
    std::filesystem::path BundleDir() const { return _root / "bundles"; }
    std::filesystem::path KeptDir() const { return _root / "kept"; }
    std::filesystem::path TempDir() const { return _root / "temp"; }
    std::filesystem::path ManifestDir() const { return _root / "manifest"; }
    std::filesystem::path IndexFile() const { return _root / "CacheIndex.txt"; }

    // Creates the folders (a file standing where a folder belongs is removed first), empties
    // temp/, removes temporary files a crash left behind and reads the committed index (its
    // entries still unverified).
    base::Status Open();
    // Makes the folders exist again (a file standing where one belongs is removed).
    base::Status EnsureFolders();
    // Brings the index in line with the disk for these bundles (see above). The list may hold
    // one name with several digests (the same bundle in two kept versions). Worker thread.
    // An error says why the corrected index could not be written (the copies are checked and the
    // in-memory index is right either way; the next start checks them again).
    base::Status Reconcile(const std::vector<const PackageManifest::Bundle*>& bundles);

    // Whether the bundle lies verified in the cache with this size and digest.
    bool IsCached(const PackageManifest::Bundle& bundle) const;
    // The path of the verified copy of the bundle (in bundles/ or kept/), or empty.
    std::filesystem::path Locate(const PackageManifest::Bundle& bundle) const;
    size_t VerifiedCount() const;

    // Path of a bundle in bundles/, or empty when the name is not a safe file name.
    std::filesystem::path PathOf(const std::string& fileName) const;
    // A fresh, unique path in temp/ for writing `fileName`, or empty when the name is unsafe.
    std::filesystem::path MakeTempPath(const std::string& fileName);

    // Moves a fully written temp file into bundles/ as `fileName`. `actualSha256` is the digest
    // the caller computed over the bytes it wrote; it and the file's size must match the
    // manifest's `expectedSha256` and `expectedSizeBytes`, or the temp file is removed and an
    // error returned. A vouched copy with another digest moves to kept/. The index entry is
    // committed with the next batch.
    base::Status CommitFile(const std::filesystem::path& tempFile, const std::string& fileName,
                            int64_t expectedSizeBytes, const std::string& expectedSha256,
                            const std::string& actualSha256);
    // Commits the entries of files committed since the last commit. After a failure they stay
    // pending, so the next commit tries again.
    base::Status CommitIndex();
    size_t PendingCommitCount() const;

    // Removes every cached copy (in bundles/ and kept/) that is not one of `needed` (by name and
    // digest; all of them when `needed` is empty) and its index entry. A file in bundles/ whose
    // name is needed but which nothing has verified yet is left alone.
    RemoveOutcome RemoveUnneeded(const std::vector<const PackageManifest::Bundle*>& needed);

    // Drops a copy that failed its check when it was read: removes the file and its index
    // entry, so that it is due again instead of being vouched for at every later start.
    base::Status Evict(const PackageManifest::Bundle& bundle);

    // Stores a version's manifest files atomically and makes it the version last activated (the
    // .version file, written last, after a sync of the rest).
    base::Status StoreManifest(const std::string& package, const std::string& version, const std::string& hashText,
                               const std::string& manifestJson, const std::string& signatureText);
    // Removes the manifest files of versions other than the one last activated, the complete
    // one and `keepVersions`. It goes on past a file it cannot remove and names the first.
    base::Status PruneManifests(const std::string& package, const std::vector<std::string>& keepVersions);
    // The files of the version last activated: NotFound when none is stored, or an error when
    // they cannot be read (either way the caller goes on without a stored manifest).
    base::Result<StoredManifest> LoadStoredManifest(const std::string& package) const;
    // The stored files of one version, or why they are missing or unreadable.
    base::Result<StoredManifest> LoadManifestFiles(const std::string& package, const std::string& version) const;
    // The newest complete version ("" when none is recorded: the built-in package is the one).
    std::string CompleteVersion(const std::string& package) const;
    // Records it durably ("" forgets it). The manifests it leaves unused go with PruneManifests.
    base::Status RecordCompleteVersion(const std::string& package, const std::string& version);

    // Test seam: replaces the file-system sync before index and version-file writes. Set before
    // the cache is used.
    void SetSyncForTests(SyncFunction sync) { _sync = std::move(sync); }

private:
    struct Entry {
        int64_t SizeBytes = 0;
        int64_t MtimeNs = 0;
        std::string Sha256;
        bool Verified = false;
    };
    base::Status Sync(const std::filesystem::path& folder) const;
    // Copies the vouched entries under the lock, then syncs and replaces the index outside it.
    // `onlyIfPending`: nothing to do when no commit is pending.
    base::Status WriteIndex(bool onlyIfPending);
    std::string IndexTextLocked() const;
    // Vouches for (or removes) the file at `file` whose index entry is `it` (or none) so that it
    // holds one of the digests in `wanted`. Returns whether the index changed.
    bool CheckCopy(const std::filesystem::path& file, bool kept, const std::string& key,
                   const std::unordered_map<std::string, int64_t>& wanted);

    std::filesystem::path _root;
    SyncFunction _sync;
    mutable std::mutex _mutex;  // guards the entries and the pending count, never held over disk syncs
    std::unordered_map<std::string, Entry> _entries;  // bundles/, by file name
    std::unordered_map<std::string, Entry> _kept;     // kept/, by digest
    size_t _pending = 0;
    // Held over one index write (copy, sync, replace), so that writes land in the order of their
    // copies. The main thread never takes it.
    std::mutex _indexWriteMutex;
    std::atomic<uint64_t> _tempCounter{0};
};

}  // namespace packages
