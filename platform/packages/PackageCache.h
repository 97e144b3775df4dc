#pragma once
// The on-disk cache of one package (Host play mode), under <persistent>/cache/<Package>/:
//   bundles/            verified bundle files, named as in the manifest
//   temp/               files being written (emptied when the cache opens)
//   manifest/           the manifest files of the version last activated, and its .version file
//   CacheIndex.txt      the committed index: sha256, size, mtime and name of every vouched file
//
// Rules: a file enters bundles/ only by CommitFile, after its size and digest matched the
// manifest, by a rename from temp/. No per-file fsync: CommitIndex syncs the file system once
// and then replaces the index (temp, fsync, rename), so the index vouches only for durable data.
// At start a file the index does not vouch for (missing entry, size or mtime changed) is hashed
// again (Reconcile) and either vouched for or treated as due. Names are checked with SafeName:
// nothing a manifest or server says can place a file outside the cache folder.
//
// Thread safety: every member may be called from any thread (the downloader commits from its
// network thread); Reconcile and CommitIndex do disk work and belong on worker threads.

#include "platform/packages/PackageManifest.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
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

    explicit PackageCache(std::filesystem::path root);

    const std::filesystem::path& Root() const { return _root; }
    std::filesystem::path BundleDir() const { return _root / "bundles"; }
    std::filesystem::path TempDir() const { return _root / "temp"; }
    std::filesystem::path ManifestDir() const { return _root / "manifest"; }
    std::filesystem::path IndexFile() const { return _root / "CacheIndex.txt"; }

    // Creates the folders, empties temp/ and reads the committed index (its entries still
    // unverified). Returns an error text, or "".
    std::string Open();
    // Brings the index in line with the disk for these bundles (see above). Worker thread.
    void Reconcile(const std::vector<const PackageManifest::Bundle*>& bundles);

    // Whether the bundle lies verified in the cache with this size and digest.
    bool IsCached(const PackageManifest::Bundle& bundle) const;
    size_t VerifiedCount() const;

    // Path of a bundle in bundles/, or empty when the name is not a safe file name.
    std::filesystem::path PathOf(const std::string& fileName) const;
    // A fresh, unique path in temp/ for writing `fileName`, or empty when the name is unsafe.
    std::filesystem::path MakeTempPath(const std::string& fileName);

    // Moves a fully written temp file into bundles/ as `fileName`. `actualSha256` is the digest
    // the caller computed over the bytes it wrote; it and the file's size must match the
    // manifest's `expectedSha256` and `expectedSizeBytes`, or the temp file is removed and an
    // error returned. The index entry is committed with the next batch.
    std::string CommitFile(const std::filesystem::path& tempFile, const std::string& fileName, int64_t expectedSizeBytes,
                           const std::string& expectedSha256, const std::string& actualSha256);
    // Commits the entries of files committed since the last commit; "" or an error text.
    std::string CommitIndex();
    size_t PendingCommitCount() const;

    // Removes the files in bundles/ whose names `keep` does not hold (all of them when `keep`
    // is empty) and their index entries. Returns the number removed; `error` names a failure.
    int RemoveBundlesExcept(const std::unordered_set<std::string>& keep, std::string& error);

    // Drops a bundle that failed its check when it was read: removes the file and its index
    // entry, so that it is due again instead of being vouched for at every later start.
    // Returns an error text, or "".
    std::string Evict(const std::string& fileName);

    // The manifest files of the active version, written atomically, the .version file last.
    std::string StoreManifest(const std::string& package, const std::string& version, const std::string& hashText,
                              const std::string& manifestJson, const std::string& signatureText);
    // Reads the stored manifest files; false when there are none (or they cannot be read).
    bool LoadStoredManifest(const std::string& package, std::string& version, std::string& hashText,
                            std::string& manifestJson, std::string& signatureText) const;

private:
    struct Entry {
        int64_t SizeBytes = 0;
        int64_t MtimeNs = 0;
        std::string Sha256;
        bool Verified = false;
    };
    std::string WriteIndexLocked();

    std::filesystem::path _root;
    mutable std::mutex _mutex;
    std::unordered_map<std::string, Entry> _entries;
    size_t _pending = 0;
    std::atomic<uint64_t> _tempCounter{0};
};

}  // namespace packages
