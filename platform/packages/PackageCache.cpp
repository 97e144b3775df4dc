#include "platform/packages/PackageCache.h"

#include "platform/base/AtomicFile.h"
#include "platform/base/SafeName.h"
#include "platform/base/Sha256.h"
#include "platform/base/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace packages {
using base::AtomicFile;
using base::SafeName;
using base::Sha256;
using base::Status;
using base::StatusCode;

namespace fs = std::filesystem;

namespace {

const char* INDEX_HEADER = "launcher-cache-index 1";
// Index lines of kept copies carry this prefix before the digest; a bundle name can never hold
// a '/', so older readers skip these lines.
const std::string KEPT_PREFIX = "kept/";

enum class Kind { Missing, File, Other };

Kind StatFile(const fs::path& file, int64_t& size, int64_t& mtimeNs) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return Kind::Missing;
    if (!S_ISREG(st.st_mode)) return Kind::Other;
    size = static_cast<int64_t>(st.st_size);
    mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return Kind::File;
}

std::string CompleteFileName(const std::string& package) { return "PackageManifest_" + package + ".complete"; }

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

Status IoError(const std::string& what, const fs::path& path, const std::error_code& ec) {
    return Status::Error(StatusCode::IoError, what + " " + path.string() + ": " + ec.message());
}

// One sync of the whole file system holding `folder` (far cheaper than an fsync per file).
Status SyncFileSystem(const fs::path& folder) {
    base::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid()) return IoError("cannot open", folder, std::error_code(errno, std::generic_category()));
    if (::syncfs(fd.Get()) != 0)
        return IoError("cannot sync the file system of", folder, std::error_code(errno, std::generic_category()));
    return Status::Ok();
}

}  // namespace

PackageCache::PackageCache(fs::path root) : _root(std::move(root)) {}

Status PackageCache::Sync(const fs::path& folder) const { return _sync ? _sync(folder) : SyncFileSystem(folder); }

Status PackageCache::EnsureFolders() {
    for (auto& dir : {BundleDir(), KeptDir(), TempDir(), ManifestDir()}) {
        std::error_code ec;
        auto st = fs::symlink_status(dir, ec);
        // A failed removal shows as the creation's error just below.
        if (fs::exists(st) && !fs::is_directory(st)) fs::remove_all(dir, ec);
        fs::create_directories(dir, ec);
        if (ec) return IoError("cannot create cache folder", dir, ec);
    }
    return Status::Ok();
}

Status PackageCache::Open() {
    if (auto s = EnsureFolders(); !s.IsOk()) return s;
    // Leftovers that cannot be removed or listed are not the open's failure: temp names are
    // unique, and a stale index temp file is never read.
    std::error_code ec, removeEc;
    // Nothing writes into temp/ before the cache is open: whatever is there was cut short. The
    // same holds for the temporary files of index and manifest writes that a crash interrupted.
    for (auto it = fs::directory_iterator(TempDir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        fs::remove_all(it->path(), removeEc);
    const std::string indexName = IndexFile().filename().string();
    std::vector<fs::path> stale;
    for (auto it = fs::directory_iterator(_root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind(indexName, 0) == 0 && AtomicFile::IsTempName(name)) stale.push_back(it->path());
    }
    for (auto it = fs::directory_iterator(ManifestDir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (AtomicFile::IsTempName(it->path().filename().string())) stale.push_back(it->path());
    for (auto& p : stale) fs::remove_all(p, removeEc);

    std::unordered_map<std::string, Entry> entries, kept;
    // An index that is missing or cannot be read vouches for nothing: Reconcile hashes every copy
    // again, so its error is not the open's.
    auto index = fs::is_regular_file(IndexFile(), ec) ? AtomicFile::Read(IndexFile(), size_t(1) << 30)
                                                      : base::Result<std::string>(std::string());
    if (index.IsOk()) {
        std::istringstream in(index.Value());
        std::string line;
        bool headerOk = std::getline(in, line) && line == INDEX_HEADER;
        while (headerOk && std::getline(in, line)) {
            // "<sha256> <size> <mtimeNs> <name>"; the name comes last and may hold spaces.
            std::istringstream ls(line);
            Entry e;
            std::string name;
            if (!(ls >> e.Sha256 >> e.SizeBytes >> e.MtimeNs)) continue;
            ls.get();
            std::getline(ls, name);
            if (!Sha256::IsDigestText(e.Sha256) || e.SizeBytes < 0) continue;
            if (name == KEPT_PREFIX + e.Sha256)
                kept[e.Sha256] = std::move(e);
            else if (SafeName::IsSafeFileName(name))
                entries[name] = std::move(e);
        }
    }
    std::lock_guard lock(_mutex);
    _entries = std::move(entries);
    _kept = std::move(kept);
    _pending = 0;
    return Status::Ok();
}

bool PackageCache::CheckCopy(const fs::path& file, bool kept, const std::string& key,
                             const std::unordered_map<std::string, int64_t>& wanted) {
    auto& map = kept ? _kept : _entries;
    int64_t size = 0, mtime = 0;
    Kind kind = StatFile(file, size, mtime);
    if (kind != Kind::File) {
        // A folder (or anything else) where a file belongs would fail every later commit; one
        // that cannot be removed fails that commit, which names it.
        std::error_code ec;
        if (kind == Kind::Other) fs::remove_all(file, ec);
        std::lock_guard lock(_mutex);
        return map.erase(key) > 0;
    }
    {
        std::lock_guard lock(_mutex);
        auto it = map.find(key);
        if (it != map.end() && it->second.Verified && wanted.count(it->second.Sha256)) return false;
        // The committed index vouches for a file whose size and mtime are as recorded. A vouched
        // copy of a digest no kept version lists is left for the clearing.
        if (it != map.end() && it->second.SizeBytes == size && it->second.MtimeNs == mtime) {
            if (wanted.count(it->second.Sha256)) it->second.Verified = true;
            return false;
        }
    }
    bool sizeFits = false;
    for (auto& [sha, wantedSize] : wanted) sizeFits |= wantedSize == size;
    // A size no wanted digest has means cut short or grown behind the index's back. A copy that
    // cannot be read is removed like a wrong one: it is downloaded again when due.
    std::string hex;
    bool ok = false;
    if (sizeFits) {
        auto digest = Sha256::OfFile(file);
        ok = digest.IsOk() && digest->SizeBytes == size && wanted.count(digest->Hex);
        if (ok) hex = digest->Hex;
    }
    std::lock_guard lock(_mutex);
    if (ok) {
        map[key] = Entry{size, mtime, hex, true};
    } else {
        // Unvouched either way: a copy that stays is hashed again at the next check.
        std::error_code ec;
        fs::remove(file, ec);
        map.erase(key);
    }
    return true;
}

Status PackageCache::Reconcile(const std::vector<const PackageManifest::Bundle*>& bundles) {
    std::unordered_map<std::string, std::unordered_map<std::string, int64_t>> byName;
    std::unordered_map<std::string, int64_t> digests;
    for (const auto* b : bundles) {
        if (PathOf(b->FileName).empty() || !Sha256::IsDigestText(b->Sha256)) continue;
        byName[b->FileName][b->Sha256] = b->SizeBytes;
        digests[b->Sha256] = b->SizeBytes;
    }
    bool changed = false;
    for (auto& [name, wanted] : byName) changed |= CheckCopy(BundleDir() / name, false, name, wanted);
    for (auto& [sha, size] : digests) changed |= CheckCopy(KeptDir() / sha, true, sha, {{sha, size}});
    if (!changed) return Status::Ok();
    return WriteIndex(false);
}

bool PackageCache::IsCached(const PackageManifest::Bundle& bundle) const { return !Locate(bundle).empty(); }

fs::path PackageCache::Locate(const PackageManifest::Bundle& bundle) const {
    std::lock_guard lock(_mutex);
    auto it = _entries.find(bundle.FileName);
    if (it != _entries.end() && it->second.Verified && it->second.Sha256 == bundle.Sha256 &&
        it->second.SizeBytes == bundle.SizeBytes)
        return PathOf(bundle.FileName);
    auto k = _kept.find(bundle.Sha256);
    if (k != _kept.end() && k->second.Verified && k->second.SizeBytes == bundle.SizeBytes) return KeptDir() / bundle.Sha256;
    return {};
}

size_t PackageCache::VerifiedCount() const {
    std::lock_guard lock(_mutex);
    size_t n = 0;
    for (auto& [name, e] : _entries) n += e.Verified ? 1 : 0;
    for (auto& [sha, e] : _kept) n += e.Verified ? 1 : 0;
    return n;
}

fs::path PackageCache::PathOf(const std::string& fileName) const {
    if (!SafeName::IsSafeFileName(fileName)) return {};
    return BundleDir() / fileName;
}

fs::path PackageCache::MakeTempPath(const std::string& fileName) {
    if (!SafeName::IsSafeFileName(fileName)) return {};
    return TempDir() / (fileName + "." + std::to_string(_tempCounter++) + ".part");
}

Status PackageCache::CommitFile(const fs::path& tempFile, const std::string& fileName, int64_t expectedSizeBytes,
                                const std::string& expectedSha256, const std::string& actualSha256) {
    std::error_code ec;
    auto fail = [&](std::string why, StatusCode code = StatusCode::InvalidArgument) {
        // A temp file that cannot be removed goes when the cache is opened next.
        fs::remove(tempFile, ec);
        return Status::Error(code, "cannot cache " + fileName + ": " + why);
    };
    fs::path target = PathOf(fileName);
    if (target.empty()) return fail("not a safe file name");
    if (tempFile.parent_path() != TempDir()) return fail("the file is not in the cache's temp folder");
    if (actualSha256 != expectedSha256) return fail("sha256 mismatch (expected " + expectedSha256 + ", got " + actualSha256 + ")");
    int64_t size = 0, mtime = 0;
    if (StatFile(tempFile, size, mtime) != Kind::File) return fail("the temp file is missing");
    if (size != expectedSizeBytes)
        return fail("size mismatch (expected " + std::to_string(expectedSizeBytes) + ", got " + std::to_string(size) + ")");
    int64_t oldSize = 0, oldMtime = 0;
    // A folder in the way that cannot be removed makes the rename below fail, which names it.
    if (StatFile(target, oldSize, oldMtime) == Kind::Other) fs::remove_all(target, ec);
    bool batchFull = false;
    {
        std::lock_guard lock(_mutex);
        // The copy in place may belong to a version that is still kept: it moves aside instead
        // of being replaced. When it cannot move, it is replaced and no longer vouched for.
        if (auto it = _entries.find(fileName); it != _entries.end()) {
            if (it->second.Verified && it->second.Sha256 != expectedSha256 &&
                ::rename(target.c_str(), (KeptDir() / it->second.Sha256).c_str()) == 0) {
                _kept[it->second.Sha256] = it->second;
                ++_pending;
            }
            _entries.erase(it);
        }
        if (::rename(tempFile.c_str(), target.c_str()) != 0)
            return fail(std::string("rename failed: ") + std::strerror(errno), StatusCode::IoError);
        // The file was just renamed into place: a stat that fails leaves size and mtime as
        // checked, and the next start hashes the copy again when they differ.
        (void)StatFile(target, size, mtime);
        _entries[fileName] = Entry{size, mtime, actualSha256, true};
        batchFull = ++_pending >= COMMIT_BATCH_FILES;
    }
    return batchFull ? WriteIndex(true) : Status::Ok();
}

Status PackageCache::CommitIndex() { return WriteIndex(true); }

size_t PackageCache::PendingCommitCount() const {
    std::lock_guard lock(_mutex);
    return _pending;
}

Status PackageCache::WriteIndex(bool onlyIfPending) {
    std::lock_guard writing(_indexWriteMutex);
    std::string text;
    size_t committing = 0;
    {
        std::lock_guard lock(_mutex);
        if (onlyIfPending && _pending == 0) return Status::Ok();
        text = IndexTextLocked();
        committing = _pending;
        _pending = 0;
    }
    // Every file renamed before the copy above becomes durable before the index vouches for it.
    Status s = Sync(_root);
    if (s.IsOk()) s = AtomicFile::Write(IndexFile(), text, true);
    if (!s.IsOk()) {
        std::lock_guard lock(_mutex);
        _pending += committing;
    }
    return s;
}

std::string PackageCache::IndexTextLocked() const {
    std::string text = std::string(INDEX_HEADER) + "\n";
    text.reserve((_entries.size() + _kept.size()) * 120);
    for (auto& [name, e] : _entries) {
        if (!e.Verified) continue;
        text += e.Sha256 + " " + std::to_string(e.SizeBytes) + " " + std::to_string(e.MtimeNs) + " " + name + "\n";
    }
    for (auto& [sha, e] : _kept) {
        if (!e.Verified) continue;
        text += sha + " " + std::to_string(e.SizeBytes) + " " + std::to_string(e.MtimeNs) + " " + KEPT_PREFIX + sha + "\n";
    }
    return text;
}

PackageCache::RemoveOutcome PackageCache::RemoveUnneeded(const std::vector<const PackageManifest::Bundle*>& needed) {
    RemoveOutcome out;
    auto note = [&](Status s) {
        if (out.Status.IsOk()) out.Status = std::move(s);
    };
    std::unordered_set<std::string> names, pairs, digests;
    for (const auto* b : needed) {
        names.insert(b->FileName);
        pairs.insert(b->FileName + '\n' + b->Sha256);
        digests.insert(b->Sha256);
    }
    std::error_code ec;
    std::vector<std::pair<fs::path, bool>> doomed;  // path, in kept/
    for (auto it = fs::directory_iterator(BundleDir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        bool drop = !names.count(name);
        if (!drop) {
            std::lock_guard lock(_mutex);
            auto e = _entries.find(name);
            drop = e != _entries.end() && e->second.Verified && !pairs.count(name + '\n' + e->second.Sha256);
        }
        if (drop) doomed.emplace_back(it->path(), false);
    }
    if (ec) note(IoError("cannot list", BundleDir(), ec));
    ec.clear();
    for (auto it = fs::directory_iterator(KeptDir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (!digests.count(it->path().filename().string())) doomed.emplace_back(it->path(), true);
    if (ec) note(IoError("cannot list", KeptDir(), ec));
    for (auto& [p, kept] : doomed) {
        std::error_code rec;
        if (fs::remove_all(p, rec) > 0 && !rec) {
            ++out.RemovedCount;
            std::lock_guard lock(_mutex);
            (kept ? _kept : _entries).erase(p.filename().string());
        } else if (rec) {
            note(IoError("cannot remove", p, rec));
        }
    }
    if (out.RemovedCount > 0)
        if (auto s = WriteIndex(false); !s.IsOk()) note(std::move(s));
    return out;
}

Status PackageCache::Evict(const PackageManifest::Bundle& bundle) {
    auto path = PathOf(bundle.FileName);
    if (path.empty()) return Status::Error(StatusCode::InvalidArgument, "unsafe bundle name \"" + bundle.FileName + "\"");
    std::error_code ec, keptEc;
    {
        std::lock_guard lock(_mutex);
        if (auto it = _entries.find(bundle.FileName); it != _entries.end() && it->second.Sha256 == bundle.Sha256) {
            fs::remove(path, ec);
            _entries.erase(it);
        }
        if (Sha256::IsDigestText(bundle.Sha256) && _kept.count(bundle.Sha256)) {
            fs::remove(KeptDir() / bundle.Sha256, keptEc);
            _kept.erase(bundle.Sha256);
        }
    }
    // The index goes first: once it no longer vouches for the copy, a copy left on disk is hashed
    // again at the next start.
    if (auto s = WriteIndex(false); !s.IsOk()) return s;
    if (ec) return IoError("cannot remove", path, ec);
    if (keptEc) return IoError("cannot remove", KeptDir() / bundle.Sha256, keptEc);
    return Status::Ok();
}

Status PackageCache::StoreManifest(const std::string& package, const std::string& version, const std::string& hashText,
                                   const std::string& manifestJson, const std::string& signatureText) {
    if (!SafeName::IsSafeVersion(version) || !SafeName::IsSafeFileName(package))
        return Status::Error(StatusCode::InvalidArgument, "unsafe package name or version");
    auto dir = ManifestDir();
    for (auto& [name, bytes] : {std::pair{PackageManifest::HashFileName(package, version), &hashText},
                                std::pair{PackageManifest::ManifestFileName(package, version), &manifestJson},
                                std::pair{PackageManifest::SignatureFileName(package, version), &signatureText}}) {
        if (auto s = AtomicFile::Write(dir / name, *bytes, false); !s.IsOk()) return s;
    }
    // The version file names the set above; written last and durably, after a sync of the rest.
    if (auto s = Sync(dir); !s.IsOk()) return s;
    return AtomicFile::Write(dir / PackageManifest::VersionFileName(package), version + "\n", true);
}

Status PackageCache::PruneManifests(const std::string& package, const std::vector<std::string>& keepVersions) {
    // The version last activated and the complete one always stay, with what the caller names.
    std::vector<std::string> versions = keepVersions;
    if (auto active = LoadStoredManifest(package); active.IsOk()) versions.push_back(active->Version);
    versions.push_back(CompleteVersion(package));
    std::unordered_set<std::string> keep = {PackageManifest::VersionFileName(package), CompleteFileName(package)};
    for (auto& v : versions) {
        if (v.empty()) continue;
        keep.insert(PackageManifest::HashFileName(package, v));
        keep.insert(PackageManifest::ManifestFileName(package, v));
        keep.insert(PackageManifest::SignatureFileName(package, v));
    }
    std::error_code ec;
    std::vector<fs::path> old;
    for (auto it = fs::directory_iterator(ManifestDir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (!keep.count(it->path().filename().string())) old.push_back(it->path());
    Status out = ec ? IoError("cannot list", ManifestDir(), ec) : Status::Ok();
    for (auto& p : old) {
        std::error_code rec;
        if (!fs::remove(p, rec) && rec && out.IsOk()) out = IoError("cannot remove", p, rec);
    }
    return out;
}

base::Result<PackageCache::StoredManifest> PackageCache::LoadStoredManifest(const std::string& package) const {
    auto text = AtomicFile::Read(ManifestDir() / PackageManifest::VersionFileName(package), 4096);
    if (!text.IsOk()) return text.GetStatus();
    return LoadManifestFiles(package, Trimmed(text.Value()));
}

base::Result<PackageCache::StoredManifest> PackageCache::LoadManifestFiles(const std::string& package,
                                                                           const std::string& version) const {
    if (!SafeName::IsSafeVersion(version))
        return Status::Error(StatusCode::InvalidArgument, "stored manifest version \"" + version.substr(0, 64) +
                                                              "\" of " + package + " is not a valid version");
    auto dir = ManifestDir();
    auto hash = AtomicFile::Read(dir / PackageManifest::HashFileName(package, version), 4096);
    if (!hash.IsOk()) return hash.GetStatus();
    auto manifest = AtomicFile::Read(dir / PackageManifest::ManifestFileName(package, version));
    if (!manifest.IsOk()) return manifest.GetStatus();
    auto signature = AtomicFile::Read(dir / PackageManifest::SignatureFileName(package, version), 4096);
    if (!signature.IsOk()) return signature.GetStatus();
    return StoredManifest{version, std::move(hash).Value(), std::move(manifest).Value(), std::move(signature).Value()};
}

std::string PackageCache::CompleteVersion(const std::string& package) const {
    // No readable record means no complete version: the built-in one serves offline starts.
    auto text = AtomicFile::Read(ManifestDir() / CompleteFileName(package), 4096);
    if (!text.IsOk()) return "";
    std::string v = Trimmed(text.Value());
    return SafeName::IsSafeVersion(v) ? v : "";
}

Status PackageCache::RecordCompleteVersion(const std::string& package, const std::string& version) {
    if (!SafeName::IsSafeFileName(package) || (!version.empty() && !SafeName::IsSafeVersion(version)))
        return Status::Error(StatusCode::InvalidArgument, "unsafe package name or version");
    auto file = ManifestDir() / CompleteFileName(package);
    if (!version.empty()) return AtomicFile::Write(file, version + "\n", true);
    std::error_code ec;
    // The record is gone once removed; a folder sync that fails leaves that less durable, and
    // a record that comes back after a power loss names a version whose files stay vouched.
    if (fs::remove(file, ec)) (void)AtomicFile::SyncFolder(ManifestDir());
    if (ec) return IoError("cannot remove", file, ec);
    return Status::Ok();
}

}  // namespace packages
