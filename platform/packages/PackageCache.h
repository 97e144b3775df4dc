#pragma once
// The on-disk cache of one package (Host play mode), under <persistent>/cache/<Package>/:
//   bundles/            verified bundle files, named as in the manifest (the newest copy of each)
//   kept/               older copies that another kept version may still need, named by SHA-256
//   temp/               files being written, in it or in a folder of their writer's (emptied
//                       when the cache opens)
//   manifest/           the manifest files of the kept versions, the .version file naming the
//                       version last activated and the .complete file naming the newest version
//                       whose download step was over
//   CacheIndex.txt      the committed base index: sha256, size, mtime and name of every vouched
//                       file, each line true when it was written
//   CacheIndex.journal  what was committed since: an append-only log of records, one per vouched
//                       file or removal, each with its own checksum, tied to the base it follows
//
// Versions side by side. Bundle names stay the same from version to version, so a cached copy is
// known by its name and its digest together: bundles/<name> holds the copy committed last, and
// committing another copy of that name moves the vouched old one to kept/<sha256> instead of
// destroying it. Nothing a newer version does removes a file of an older one; only
// RemoveUnneeded, run once a version is complete, does.
//
// Rules: a file enters the cache only by CommitFile, after its size and digest matched the
// manifest, by a rename from temp/ (or a folder in it). No per-file commit of the index and no
// file-system-wide sync: a batch commit makes the batch's files durable (an fdatasync of each,
// several at once, their write-back already started as the bytes arrived), syncs the folders they
// were renamed into, then appends the batch's records to the journal with one fdatasync, so the
// index vouches only for durable data. A crash mid-append leaves a last record whose checksum or
// line end is missing: it and anything after it is ignored when the cache opens. The journal is
// folded into the base (rewritten through AtomicFile, then a fresh journal naming it) at
// CommitIndex (the end of a download), at Reconcile (a start), at a clearing, when it is missing or
// torn, and when it has grown past about twice the live entries: O(files) per run, never per batch.
// At start a file the index does not vouch for (missing entry, size or mtime changed) is hashed
// again (Reconcile) and either vouched for or removed. Names are checked with SafeName: nothing a
// manifest or server says can place a file outside the cache folder.
//
// Thread safety: every member may be called from any thread (the downloader commits from its
// commit thread); Open, Reconcile, RemoveUnneeded, CommitIndex and the manifest members do disk
// work and belong on worker threads. The records are copied under the lock and the syncs and the
// index write run outside it, so a query (IsCached, Locate, VerifiedCount) made on the main
// thread during a commit never waits for a sync.

#include "platform/base/Result.h"
#include "platform/base/Status.h"
#include "platform/packages/PackageManifest.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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
    // The steps of a commit, for tests that stop (or kill) it at one of them.
    enum class CommitStep {
        Renamed,            // a file was renamed into bundles/ (CommitFile)
        FilesSynced,        // the batch's files were synced
        FoldersSynced,      // the folders they were renamed into were synced
        IndexAppendTorn,    // part of the batch's records was appended (a torn last record)
        IndexAppended,      // the records were appended, not yet synced
        IndexSynced,        // the records were appended and synced (or the fold is done)
        CompactionWritten,  // a fold's new base was written to its temporary file, not renamed
        IndexFolded,        // the new base is in place, the new journal not yet
    };
    using StepHook = std::function<void(CommitStep)>;

    explicit PackageCache(std::filesystem::path root);

    const std::filesystem::path& Root() const { return _root; }
    std::filesystem::path BundleDir() const { return _root / "bundles"; }
    std::filesystem::path KeptDir() const { return _root / "kept"; }
    std::filesystem::path TempDir() const { return _root / "temp"; }
    std::filesystem::path ManifestDir() const { return _root / "manifest"; }
    std::filesystem::path IndexFile() const { return _root / "CacheIndex.txt"; }
    std::filesystem::path JournalFile() const { return _root / "CacheIndex.journal"; }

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

    // A listing of bundles/ and an lstat of every name in it, taken at once (on a few threads)
    // for the Reconcile and the RemoveUnneeded that follow it, so that they read the folder no
    // more and the survey can run meanwhile the manifests are checked. Valid only while nothing
    // else changes the cache: a start's initialisation, before any download. Worker thread, once
    // the folders exist (it may run beside Open, which leaves bundles/ alone).
    struct BundleSurvey;
    std::shared_ptr<const BundleSurvey> SurveyBundles() const;
    // Reconcile with what `survey` found in bundles/ in place of a stat of each bundle.
    base::Status Reconcile(const std::vector<const PackageManifest::Bundle*>& bundles, const BundleSurvey* survey);

    // Whether the bundle lies verified in the cache with this size and digest.
    bool IsCached(const PackageManifest::Bundle& bundle) const;
    // Of these places in `bundles`, keeps those that are not cached (IsCached of each, under one
    // lock).
    void KeepUncached(const std::vector<PackageManifest::Bundle>& bundles, std::vector<uint32_t>& places) const;
    // The path of the verified copy of the bundle (in bundles/ or kept/), or empty.
    std::filesystem::path Locate(const PackageManifest::Bundle& bundle) const;
    size_t VerifiedCount() const;

    // Path of a bundle in bundles/, or empty when the name is not a safe file name.
    std::filesystem::path PathOf(const std::string& fileName) const;
    // A fresh, unique path in temp/ for writing `fileName`, or empty when the name is unsafe.
    std::filesystem::path MakeTempPath(const std::string& fileName);
    // The same in `folder`, one of MakeTempFolder's.
    std::filesystem::path MakeTempPath(const std::string& fileName, const std::filesystem::path& folder);
    // A fresh folder in temp/ for the temporary files of one writer thread, or empty when it
    // cannot be made: files made in one folder by several threads, while another renames files
    // out of it, wait for each other's hold of the folder.
    std::filesystem::path MakeTempFolder();
    // Removes a folder of MakeTempFolder's (what a failure leaves goes when the cache opens).
    void RemoveTempFolder(const std::filesystem::path& folder);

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
    // The same, with the names `survey` listed in bundles/ in place of a listing.
    RemoveOutcome RemoveUnneeded(const std::vector<const PackageManifest::Bundle*>& needed, const BundleSurvey* survey);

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

    // Test seam: replaces the syncs of files and folders before index and version-file writes
    // (called with the cache folder, or the manifest folder). Set before
    // the cache is used.
    void SetSyncForTests(SyncFunction sync) { _sync = std::move(sync); }
    // Test seam: called at each step of a commit (a forked child may _exit there). Set before
    // the cache is used.
    void SetStepHookForTests(StepHook hook) { _stepHook = std::move(hook); }
    // What the index read at Open vouches for (until Reconcile): "<key> <sha256> <size> <mtimeNs>"
    // per entry, the key being the name or "kept/<sha256>".
    std::vector<std::string> IndexEntriesForTests() const;

private:
    struct Entry {
        int64_t SizeBytes = 0;
        int64_t MtimeNs = 0;
        std::string Sha256;
        bool Verified = false;
        uint64_t Inode = 0;  // of the copy in place; 0 when not known (read from the index)
    };
    // One record of a commit: the entry of `Key` ("<name>" or "kept/<sha256>") as it was when the
    // commit copied it, or its removal.
    struct Record {
        std::string Key;
        bool Present = false;
        Entry Value;
    };
    enum class Place { None, Bundles, Kept };
    // Where the verified copy of the bundle lies (under _mutex).
    Place PlaceLocked(const PackageManifest::Bundle& bundle) const;
    void Step(CommitStep step) const {
        if (_stepHook) _stepHook(step);
    }
    // Durability of the batch's files and folders (or the test seam). Records whose file is no
    // longer the one copied (replaced or removed since; a later record follows) are dropped.
    base::Status SyncRecords(std::vector<Record>& records) const;
    // Copies the changed entries under the lock, then syncs and appends them to the journal
    // outside it; `fold`: folds the journal into the base instead when it holds anything.
    base::Status WriteIndex(bool fold);
    // Marks an entry changed since the last commit (under _mutex).
    void TouchLocked(const std::string& key) { _dirty.insert(key); }
    // Vouches for (or removes) the file at `file` whose index entry is `it` (or none) so that it
    // holds one of the digests in `wanted`. Returns whether the index changed.
    using WantedDigests = std::vector<std::pair<std::string, int64_t>>;  // digest, size
    bool CheckCopy(const std::filesystem::path& file, bool kept, const std::string& key, const WantedDigests& wanted);

    std::filesystem::path _root;
    SyncFunction _sync;
    StepHook _stepHook;
    mutable std::mutex _mutex;  // guards the entries and the changed keys, never held over disk syncs
    // Looked up by views as well as by strings.
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    using EntryMap = std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>>;
    EntryMap _entries;                       // bundles/, by file name
    EntryMap _kept;                          // kept/, by digest
    std::unordered_set<std::string> _dirty;  // keys changed since the last commit
    // Held over one index write (copy, sync, append), so that writes land in the order of their
    // copies; it also guards the two members below. The main thread never takes it.
    std::mutex _indexWriteMutex;
    size_t _journalRecords = 0;   // records in the journal
    bool _journalUsable = false;  // the journal follows the base and has no torn end
    std::atomic<uint64_t> _tempCounter{0};
    std::atomic<uint64_t> _tempFolderCounter{0};
};

}  // namespace packages
