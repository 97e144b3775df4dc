#include "platform/packages/PackageCache.h"

#include "platform/packages/AtomicFile.h"
#include "platform/packages/SafeName.h"
#include "platform/engine/Sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace packages {
using engine::Sha256;

namespace fs = std::filesystem;

namespace {

const char* INDEX_HEADER = "launcher-cache-index 1";

bool StatFile(const fs::path& file, int64_t& size, int64_t& mtimeNs) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = static_cast<int64_t>(st.st_size);
    mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

}  // namespace

PackageCache::PackageCache(fs::path root) : _root(std::move(root)) {}

std::string PackageCache::Open() {
    std::error_code ec;
    for (auto& dir : {BundleDir(), TempDir(), ManifestDir()}) {
        fs::create_directories(dir, ec);
        if (ec) return "cannot create cache folder " + dir.string() + ": " + ec.message();
    }
    // Nothing writes into temp/ before the cache is open: whatever is there was cut short.
    for (auto it = fs::directory_iterator(TempDir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        fs::remove_all(it->path(), ec);

    std::unordered_map<std::string, Entry> entries;
    std::string text, error;
    if (fs::exists(IndexFile()) && AtomicFile::Read(IndexFile(), text, error, size_t(1) << 30)) {
        std::istringstream in(text);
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
            if (!Sha256::IsDigestText(e.Sha256) || !SafeName::IsSafeFileName(name) || e.SizeBytes < 0) continue;
            entries[name] = std::move(e);
        }
    }
    std::lock_guard lock(_mutex);
    _entries = std::move(entries);
    _pending = 0;
    return "";
}

void PackageCache::Reconcile(const std::vector<const PackageManifest::Bundle*>& bundles) {
    bool changed = false;
    for (const auto* b : bundles) {
        fs::path file = PathOf(b->FileName);
        if (file.empty()) continue;
        int64_t size = 0, mtime = 0;
        bool present = StatFile(file, size, mtime);
        {
            std::lock_guard lock(_mutex);
            auto it = _entries.find(b->FileName);
            if (!present) {
                if (it != _entries.end()) {
                    _entries.erase(it);
                    changed = true;
                }
                continue;
            }
            if (it != _entries.end() && it->second.Verified && it->second.Sha256 == b->Sha256) continue;
            // The committed index vouches for a file whose size and mtime are as recorded.
            if (it != _entries.end() && it->second.Sha256 == b->Sha256 && it->second.SizeBytes == size &&
                it->second.MtimeNs == mtime) {
                it->second.Verified = true;
                continue;
            }
        }
        if (size != b->SizeBytes) {
            // Cut short or grown behind the index's back: due again.
            std::error_code ec;
            fs::remove(file, ec);
            std::lock_guard lock(_mutex);
            changed |= _entries.erase(b->FileName) > 0;
            continue;
        }
        std::string hex, error;
        int64_t hashed = 0;
        bool ok = Sha256::OfFile(file, hex, hashed, error) && hashed == b->SizeBytes && hex == b->Sha256;
        std::lock_guard lock(_mutex);
        if (ok) {
            _entries[b->FileName] = Entry{size, mtime, hex, true};
        } else {
            std::error_code ec;
            fs::remove(file, ec);
            _entries.erase(b->FileName);
        }
        changed = true;
    }
    if (changed) {
        std::lock_guard lock(_mutex);
        WriteIndexLocked();
    }
}

bool PackageCache::IsCached(const PackageManifest::Bundle& bundle) const {
    std::lock_guard lock(_mutex);
    auto it = _entries.find(bundle.FileName);
    return it != _entries.end() && it->second.Verified && it->second.Sha256 == bundle.Sha256 &&
           it->second.SizeBytes == bundle.SizeBytes;
}

size_t PackageCache::VerifiedCount() const {
    std::lock_guard lock(_mutex);
    size_t n = 0;
    for (auto& [name, e] : _entries) n += e.Verified ? 1 : 0;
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

std::string PackageCache::CommitFile(const fs::path& tempFile, const std::string& fileName, int64_t expectedSizeBytes,
                                     const std::string& expectedSha256, const std::string& actualSha256) {
    std::error_code ec;
    auto fail = [&](std::string why) {
        fs::remove(tempFile, ec);
        return "cannot cache " + fileName + ": " + why;
    };
    fs::path target = PathOf(fileName);
    if (target.empty()) return fail("not a safe file name");
    if (tempFile.parent_path() != TempDir()) return fail("the file is not in the cache's temp folder");
    if (actualSha256 != expectedSha256) return fail("sha256 mismatch (expected " + expectedSha256 + ", got " + actualSha256 + ")");
    int64_t size = 0, mtime = 0;
    if (!StatFile(tempFile, size, mtime)) return fail("the temp file is missing");
    if (size != expectedSizeBytes)
        return fail("size mismatch (expected " + std::to_string(expectedSizeBytes) + ", got " + std::to_string(size) + ")");
    if (::rename(tempFile.c_str(), target.c_str()) != 0) return fail(std::string("rename failed: ") + std::strerror(errno));
    StatFile(target, size, mtime);
    std::lock_guard lock(_mutex);
    _entries[fileName] = Entry{size, mtime, actualSha256, true};
    if (++_pending >= COMMIT_BATCH_FILES) return WriteIndexLocked();
    return "";
}

std::string PackageCache::CommitIndex() {
    std::lock_guard lock(_mutex);
    if (_pending == 0) return "";
    return WriteIndexLocked();
}

size_t PackageCache::PendingCommitCount() const {
    std::lock_guard lock(_mutex);
    return _pending;
}

std::string PackageCache::WriteIndexLocked() {
    // One sync of the whole file system makes every renamed bundle durable before the index
    // vouches for it (far cheaper than an fsync per file).
    int dirFd = ::open(_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::syncfs(dirFd);
        ::close(dirFd);
    }
    std::string text = std::string(INDEX_HEADER) + "\n";
    text.reserve(_entries.size() * 120);
    for (auto& [name, e] : _entries) {
        if (!e.Verified) continue;
        text += e.Sha256 + " " + std::to_string(e.SizeBytes) + " " + std::to_string(e.MtimeNs) + " " + name + "\n";
    }
    _pending = 0;
    return AtomicFile::Write(IndexFile(), text, true);
}

int PackageCache::RemoveBundlesExcept(const std::unordered_set<std::string>& keep, std::string& error) {
    int removed = 0;
    std::error_code ec;
    std::vector<fs::path> doomed;
    for (auto it = fs::directory_iterator(BundleDir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!keep.count(name)) doomed.push_back(it->path());
    }
    if (ec) error = "cannot list " + BundleDir().string() + ": " + ec.message();
    for (auto& p : doomed) {
        std::error_code rec;
        if (fs::remove_all(p, rec) > 0 && !rec) {
            ++removed;
            std::lock_guard lock(_mutex);
            _entries.erase(p.filename().string());
        } else if (rec && error.empty()) {
            error = "cannot remove " + p.string() + ": " + rec.message();
        }
    }
    std::lock_guard lock(_mutex);
    if (removed) {
        if (auto e = WriteIndexLocked(); !e.empty() && error.empty()) error = e;
    }
    return removed;
}

std::string PackageCache::Evict(const std::string& fileName) {
    auto path = PathOf(fileName);
    if (path.empty()) return "unsafe bundle name \"" + fileName + "\"";
    std::error_code ec;
    fs::remove(path, ec);
    std::lock_guard lock(_mutex);
    _entries.erase(fileName);
    auto error = WriteIndexLocked();
    if (ec && error.empty()) error = "cannot remove " + path.string() + ": " + ec.message();
    return error;
}

std::string PackageCache::StoreManifest(const std::string& package, const std::string& version,
                                        const std::string& hashText, const std::string& manifestJson,
                                        const std::string& signatureText) {
    if (!SafeName::IsSafeVersion(version) || !SafeName::IsSafeFileName(package)) return "unsafe package name or version";
    auto dir = ManifestDir();
    for (auto& [name, bytes] : {std::pair{PackageManifest::HashFileName(package, version), &hashText},
                                std::pair{PackageManifest::ManifestFileName(package, version), &manifestJson},
                                std::pair{PackageManifest::SignatureFileName(package, version), &signatureText}}) {
        if (auto e = AtomicFile::Write(dir / name, *bytes, false); !e.empty()) return e;
    }
    // The version file names the set above; written last and durably (after a sync of the rest).
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::syncfs(dirFd);
        ::close(dirFd);
    }
    if (auto e = AtomicFile::Write(dir / PackageManifest::VersionFileName(package), version + "\n", true); !e.empty())
        return e;
    // Older versions' manifest files are no longer needed.
    std::error_code ec;
    std::unordered_set<std::string> keep = {PackageManifest::VersionFileName(package),
                                            PackageManifest::HashFileName(package, version),
                                            PackageManifest::ManifestFileName(package, version),
                                            PackageManifest::SignatureFileName(package, version)};
    std::vector<fs::path> old;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (!keep.count(it->path().filename().string())) old.push_back(it->path());
    for (auto& p : old) fs::remove(p, ec);
    return "";
}

bool PackageCache::LoadStoredManifest(const std::string& package, std::string& version, std::string& hashText,
                                      std::string& manifestJson, std::string& signatureText) const {
    auto dir = ManifestDir();
    std::string error, v;
    if (!AtomicFile::Read(dir / PackageManifest::VersionFileName(package), v, error, 4096)) return false;
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r' || v.back() == ' ')) v.pop_back();
    if (!SafeName::IsSafeVersion(v)) return false;
    if (!AtomicFile::Read(dir / PackageManifest::HashFileName(package, v), hashText, error, 4096)) return false;
    if (!AtomicFile::Read(dir / PackageManifest::ManifestFileName(package, v), manifestJson, error)) return false;
    if (!AtomicFile::Read(dir / PackageManifest::SignatureFileName(package, v), signatureText, error, 4096)) return false;
    version = v;
    return true;
}

}  // namespace packages
