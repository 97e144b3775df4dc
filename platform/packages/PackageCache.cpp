#include "platform/packages/PackageCache.h"

#include "platform/base/AtomicFile.h"
#include "platform/base/SafeName.h"
#include "platform/base/Sha256.h"
#include "platform/base/UniqueFd.h"
#include "platform/packages/FlatSlots.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>

namespace packages {
using base::AtomicFile;
using base::SafeName;
using base::Sha256;
using base::Status;
using base::StatusCode;

namespace fs = std::filesystem;

namespace {

// The base index: "<sha256> <size> <mtimeNs> <name>" per line, every line true when written.
const char* INDEX_HEADER = "launcher-cache-index 1";
// The journal: a header naming the checksum of the base it continues, then one record per line,
// "<checksum> <payload>", where the payload is "+ <sha256> <size> <mtimeNs> <name>" (vouched
// for) or "- <name>" (no longer), and a checksum is the FNV-1a 64 in 16 hex digits. Later
// records win. A journal whose header names another base is left over from a fold that a crash
// cut short: its records are in that base already, and it is ignored.
const std::string JOURNAL_HEADER = "launcher-cache-journal 1 ";
// Names of kept copies carry this prefix before the digest; a bundle name can never hold a '/'.
const std::string KEPT_PREFIX = "kept/";
// The journal is folded into the base once it holds more than twice the live records plus this
// many (a long run that replaces or removes many files).
constexpr size_t REWRITE_SLACK_RECORDS = 1024;
// At most this many files of a batch are synced at once (the disk merges their journal commits).
constexpr size_t SYNC_THREADS = 8;

enum class Kind { Missing, File, Other };

int64_t MtimeOf(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

Kind StatFile(const fs::path& file, int64_t& size, int64_t& mtimeNs, uint64_t* inode = nullptr) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return Kind::Missing;
    if (!S_ISREG(st.st_mode)) return Kind::Other;
    size = static_cast<int64_t>(st.st_size);
    mtimeNs = MtimeOf(st);
    if (inode) *inode = static_cast<uint64_t>(st.st_ino);
    return Kind::File;
}

constexpr uint64_t CHECKSUM_START = 14695981039346656037ULL;

// FNV-1a 64 over `bytes`, continuing from `h`.
uint64_t ChecksumOf(uint64_t h, std::string_view bytes) {
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
    return h;
}

std::string ChecksumText(uint64_t h) {
    static const char* digits = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<size_t>(i)] = digits[h & 15];
    return out;
}

std::string Checksum(std::string_view payload) { return ChecksumText(ChecksumOf(CHECKSUM_START, payload)); }

void AppendRecord(std::string& out, const std::string& payload) {
    out += Checksum(payload);
    out += ' ';
    out += payload;
    out += '\n';
}

// Appends the base index line "<sha256> <size> <mtimeNs> <prefix><name>" of an entry.
template <class E>
void AppendIndexLine(std::string& out, std::string_view prefix, std::string_view name, const E& e) {
    char digits[24];
    out += e.Sha256;
    for (int64_t v : {e.SizeBytes, e.MtimeNs}) {
        out += ' ';
        out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
    }
    out += ' ';
    out += prefix;
    out += name;
    out += '\n';
}

// A base index text without the lines of the keys in `drop` (the header line stays).
std::string WithoutIndexLines(const std::string& text, const std::unordered_set<std::string>& drop) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + pos, end - pos);
        bool keep = pos == 0;  // the header
        if (!keep) {
            // The key follows the third space: digest, size, mtime.
            size_t at = 0;
            for (int field = 0; field < 3 && at != std::string_view::npos; ++field) {
                at = line.find(' ', at);
                if (at != std::string_view::npos) ++at;
            }
            keep = at == std::string_view::npos ||
                   !drop.count(std::string(line.substr(at, line.size() - at - (line.back() == '\n' ? 1 : 0))));
        }
        if (keep) out.append(line);
        pos = end;
    }
    return out;
}

std::string VouchPayload(const std::string& key, int64_t size, int64_t mtimeNs, const std::string& sha) {
    return "+ " + sha + " " + std::to_string(size) + " " + std::to_string(mtimeNs) + " " + key;
}

// A decimal number up to the next space (or the end), which `text` is moved past.
bool ParseNumber(std::string_view& text, int64_t& out, bool mayBeNegative) {
    size_t i = 0;
    const bool negative = mayBeNegative && !text.empty() && text[0] == '-';
    if (negative) ++i;
    const size_t digits = i;
    int64_t n = 0;
    for (; i < text.size() && text[i] != ' '; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        if (__builtin_mul_overflow(n, 10, &n) ||
            __builtin_add_overflow(n, negative ? -(text[i] - '0') : text[i] - '0', &n))
            return false;
    }
    if (i == digits) return false;
    out = n;
    text.remove_prefix(i);
    return true;
}

// Parses "<sha256> <size> <mtimeNs> <name>" (the name last; it may hold spaces), as the index is
// written: single spaces, decimal numbers. A line of another form vouches for nothing.
bool ParseVouch(std::string_view text, std::string& sha, int64_t& size, int64_t& mtimeNs, std::string_view& name) {
    if (text.size() < 65 || text[64] != ' ' || !Sha256::IsDigestText(text.substr(0, 64))) return false;
    std::string_view rest = text.substr(65);
    if (!ParseNumber(rest, size, false) || rest.empty()) return false;
    rest.remove_prefix(1);
    if (!ParseNumber(rest, mtimeNs, true) || rest.empty()) return false;
    name = rest.substr(1);
    sha.assign(text.substr(0, 64));
    return true;
}

Status ErrnoError(const std::string& what, const fs::path& path) {
    return Status::Error(StatusCode::IoError, what + " " + path.string() + ": " + std::strerror(errno));
}

Status SyncFolderNamed(const fs::path& folder) {
    base::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid()) return ErrnoError("cannot open", folder);
    if (::fsync(fd.Get()) != 0) return ErrnoError("cannot sync", folder);
    return Status::Ok();
}

// Runs work(begin, end) over [0, count) in chunks of `chunk` items on up to `threads` threads,
// the calling thread one of them and one for every `perThread` items at most; a thread that
// cannot be made leaves its share to the others.
template <class F>
void ForEachChunk(size_t count, size_t threads, size_t chunk, size_t perThread, F work) {
    std::atomic<size_t> next{0};
    auto run = [&] {
        for (size_t b; (b = next.fetch_add(chunk)) < count;) work(b, std::min(count, b + chunk));
    };
    std::vector<std::thread> helpers;
    const size_t extra = std::min(threads, count / perThread + 1) - 1;
    try {
        for (size_t t = 0; t < extra; ++t) helpers.emplace_back(run);
    } catch (const std::system_error&) {
        // No thread to spare: the calling thread does the rest.
    }
    run();
    for (auto& t : helpers) t.join();
}

// The stats and lookups of the cached copies go in chunks of this many, a thread for every four.
constexpr size_t COPY_CHUNK = 512;

template <class F>
void ForEachChunk(size_t count, size_t threads, F work) {
    ForEachChunk(count, threads, COPY_CHUNK, 4 * COPY_CHUNK, std::move(work));
}

// Runs work(i) for i in [0, count) on up to `threads` threads, one for every 16 items at most;
// the first error wins.
Status ForEachAtOnce(size_t count, size_t threads, const std::function<Status(size_t)>& work) {
    std::mutex errorMutex;
    Status first = Status::Ok();
    ForEachChunk(count, threads, 1, 16, [&](size_t i, size_t) {
        Status s = work(i);
        if (s.IsOk()) return;
        std::lock_guard lock(errorMutex);
        if (first.IsOk()) first = std::move(s);
    });
    return first;
}

// fdatasync of each file, several at once, then of the folders they lie in.
Status SyncFilesAndFolders(const std::vector<fs::path>& files, const std::vector<fs::path>& folders) {
    Status s = ForEachAtOnce(files.size(), SYNC_THREADS, [&](size_t i) {
        base::UniqueFd fd(::open(files[i].c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.Valid()) return ErrnoError("cannot open", files[i]);
        if (::fdatasync(fd.Get()) != 0) return ErrnoError("cannot sync", files[i]);
        return Status::Ok();
    });
    for (auto& folder : folders)
        if (s.IsOk()) s = SyncFolderNamed(folder);
    return s;
}

std::string CompleteFileName(const std::string& package) { return "PackageManifest_" + package + ".complete"; }

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

Status IoError(const std::string& what, const fs::path& path, const std::error_code& ec) {
    return Status::Error(StatusCode::IoError, what + " " + path.string() + ": " + ec.message());
}

// The bundles of one call grouped by file name (or by digest), each group with its distinct
// digests and their sizes (the last listed wins, as a map would keep it). A flat table over
// views into the manifests: no copy of a name or digest, no node per bundle.
class BundleGroups {
public:
    struct Member {
        std::string_view Sha256;
        int64_t SizeBytes = 0;
        uint32_t Next = NONE;
    };
    static constexpr uint32_t NONE = ~0u;
    static constexpr size_t NOT_FOUND = ~size_t(0);

private:
    auto KeyOf() const {
        return [this](uint32_t entry) { return _keys[entry - 1]; };
    }

public:
    BundleGroups(const std::vector<const PackageManifest::Bundle*>& bundles, bool byDigest) {
        _slots.assign(flat::SlotCountFor(bundles.size()), 0);
        _keys.reserve(bundles.size());
        _first.reserve(bundles.size());
        _members.reserve(bundles.size());
        for (const auto* b : bundles) {
            std::string_view key = byDigest ? std::string_view(b->Sha256) : std::string_view(b->FileName);
            uint64_t tag;
            uint64_t& slot = flat::SlotOf(_slots, key, KeyOf(), &tag);
            if (slot == 0) {
                _keys.push_back(key);
                _first.push_back(NONE);
                slot = tag | _keys.size();
            }
            uint32_t* link = &_first[flat::EntryOf(slot) - 1];
            while (*link != NONE && _members[*link].Sha256 != b->Sha256) link = &_members[*link].Next;
            if (*link != NONE) {
                _members[*link].SizeBytes = b->SizeBytes;
            } else {
                *link = static_cast<uint32_t>(_members.size());
                _members.push_back({b->Sha256, b->SizeBytes, NONE});
            }
        }
    }
    size_t Count() const { return _keys.size(); }
    // The key as a whole string of the manifest (its data ends with a NUL).
    std::string_view Key(size_t group) const { return _keys[group]; }
    size_t Find(std::string_view key) const {
        const uint32_t entry = flat::EntryOf(flat::SlotOf(_slots, key, KeyOf()));
        return entry == 0 ? NOT_FOUND : entry - 1;
    }
    // Whether the group lists the digest.
    bool Has(size_t group, std::string_view sha) const { return SizeOf(group, sha) >= 0; }
    // The size listed with the digest, or -1.
    int64_t SizeOf(size_t group, std::string_view sha) const {
        for (uint32_t m = _first[group]; m != NONE; m = _members[m].Next)
            if (_members[m].Sha256 == sha) return _members[m].SizeBytes;
        return -1;
    }
    template <class F>
    void ForEachMember(size_t group, F f) const {
        for (uint32_t m = _first[group]; m != NONE; m = _members[m].Next) f(_members[m]);
    }

private:
    std::vector<uint64_t> _slots;
    std::vector<std::string_view> _keys;
    std::vector<uint32_t> _first;
    std::vector<Member> _members;
};

// At most this many threads stat (and, when the index does not vouch for them, hash) the cached
// copies at a start; the survey runs beside the manifest check, so it takes no more.
constexpr size_t CHECK_THREADS = 4;
// At most this many threads look the copies up in the index (memory-bound; nothing else runs).
constexpr size_t LOOKUP_THREADS = 8;

struct FileStat {
    Kind Type = Kind::Missing;
    int64_t SizeBytes = 0;
    int64_t MtimeNs = 0;
    uint64_t Inode = 0;
};

// lstat of `name` in the folder open as `dirFd` (or of `folder`/`name` when it is not open).
FileStat StatIn(int dirFd, const fs::path& folder, std::string_view name) {
    struct stat st {};
    FileStat out;
    int rc = dirFd >= 0 ? ::fstatat(dirFd, name.data(), &st, AT_SYMLINK_NOFOLLOW)
                        : ::lstat((folder / std::string(name)).c_str(), &st);
    if (rc != 0) return out;
    if (!S_ISREG(st.st_mode)) {
        out.Type = Kind::Other;
        return out;
    }
    out.Type = Kind::File;
    out.SizeBytes = static_cast<int64_t>(st.st_size);
    out.MtimeNs = MtimeOf(st);
    out.Inode = static_cast<uint64_t>(st.st_ino);
    return out;
}

// The names in a folder ("." and ".." left out), in the order the folder lists them.
bool ListFolder(const fs::path& folder, const std::function<void(std::string_view)>& each, std::error_code& ec) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    for (;;) {
        errno = 0;
        struct dirent* d = ::readdir(dir);
        if (!d) {
            if (errno != 0) ec = std::error_code(errno, std::generic_category());
            break;
        }
        std::string_view name(d->d_name);
        if (name == "." || name == "..") continue;
        each(name);
    }
    ::closedir(dir);
    return !ec;
}

}  // namespace

// The names in one buffer, each followed by a NUL, found through a flat table.
struct PackageCache::BundleSurvey {
    std::error_code ListError;  // the listing failed: the calls read the disk themselves
    std::string Names;
    std::vector<uint32_t> Offsets;
    std::vector<FileStat> Stats;
    std::vector<uint64_t> Slots;

    bool Listed() const { return !ListError; }
    size_t Count() const { return Offsets.size(); }
    std::string_view Name(size_t i) const {
        const char* p = Names.data() + Offsets[i];
        return std::string_view(p, std::strlen(p));
    }
    auto NameOf() const {
        return [this](uint32_t entry) { return Name(entry - 1); };
    }
    // Makes the table (a folder lists each name once).
    void Index() {
        Slots.assign(flat::SlotCountFor(Count()), 0);
        for (size_t i = 0; i < Count(); ++i) {
            uint64_t tag;
            uint64_t& slot = flat::SlotOf(Slots, Name(i), NameOf(), &tag);
            slot = tag | (i + 1);
        }
    }
    // The stat of a listed name; Missing when the folder does not list it.
    FileStat Find(std::string_view name) const {
        const uint32_t entry = flat::EntryOf(flat::SlotOf(Slots, name, NameOf()));
        return entry == 0 ? FileStat{} : Stats[entry - 1];
    }
};

PackageCache::PackageCache(fs::path root) : _root(std::move(root)) {}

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
    const std::string indexName = "CacheIndex";
    std::vector<fs::path> stale;
    for (auto it = fs::directory_iterator(_root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind(indexName, 0) == 0 && AtomicFile::IsTempName(name)) stale.push_back(it->path());
    }
    for (auto it = fs::directory_iterator(ManifestDir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (AtomicFile::IsTempName(it->path().filename().string())) stale.push_back(it->path());
    for (auto& p : stale) fs::remove_all(p, removeEc);

    EntryMap entries, kept;
    auto apply = [&](std::string_view key, const Entry* value) {
        const bool isKept = key.size() == KEPT_PREFIX.size() + 64 && key.substr(0, KEPT_PREFIX.size()) == KEPT_PREFIX;
        if (!isKept && !SafeName::IsSafeFileName(key)) return;
        auto& map = isKept ? kept : entries;
        const std::string_view name = isKept ? key.substr(KEPT_PREFIX.size()) : key;
        auto it = map.find(name);
        if (!value) {
            if (it != map.end()) map.erase(it);
        } else if (!isKept || value->Sha256 == name) {
            if (it == map.end()) it = map.try_emplace(std::string(name)).first;
            it->second = *value;
        }
    };
    // An index that is missing or cannot be read vouches for nothing: Reconcile hashes every copy
    // again, so its error is not the open's. Either way the next commit writes it whole.
    std::string baseChecksum;
    Entry e;
    std::string_view name;
    {
        // Read in blocks, never held whole: the lines are parsed as they come and the checksum
        // taken on the way. A read that fails part way vouches for nothing, as a failed read of
        // the whole file would. The last line may lack its line end.
        constexpr size_t MAX_INDEX_BYTES = size_t(1) << 30;
        base::UniqueFd fd(fs::is_regular_file(IndexFile(), ec) ? ::open(IndexFile().c_str(), O_RDONLY | O_CLOEXEC)
                                                               : -1);
        struct stat st {};
        bool ok = fd.Valid() && ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) &&
                  static_cast<uint64_t>(st.st_size) <= MAX_INDEX_BYTES;
        if (ok) entries.reserve(static_cast<size_t>(st.st_size) / 100);  // lines of about 120 bytes
        bool first = true, headerOk = false;
        auto line = [&](std::string_view text) {
            if (first) {
                first = false;
                headerOk = text == INDEX_HEADER;
            } else if (headerOk && ParseVouch(text, e.Sha256, e.SizeBytes, e.MtimeNs, name)) {
                apply(name, &e);
            }
        };
        uint64_t h = CHECKSUM_START;
        size_t total = 0;
        std::string carry;  // a line cut by the end of a block
        std::vector<char> block(ok ? std::min<size_t>(size_t(1) << 20, static_cast<size_t>(st.st_size) + 1) : 0);
        while (ok) {
            ssize_t n = ::read(fd.Get(), block.data(), block.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            total += static_cast<size_t>(n);
            if (total > MAX_INDEX_BYTES) {
                ok = false;
                break;
            }
            const std::string_view chunk(block.data(), static_cast<size_t>(n));
            h = ChecksumOf(h, chunk);
            for (size_t pos = 0; pos < chunk.size();) {
                size_t end = chunk.find('\n', pos);
                if (end == std::string_view::npos) {
                    carry.append(chunk.substr(pos));
                    break;
                }
                if (carry.empty()) {
                    line(chunk.substr(pos, end - pos));
                } else {
                    carry.append(chunk.substr(pos, end - pos));
                    line(carry);
                    carry.clear();
                }
                pos = end + 1;
            }
        }
        if (ok && !carry.empty()) line(carry);
        if (ok) {
            baseChecksum = ChecksumText(h);
        } else {
            entries.clear();
            kept.clear();
        }
    }
    bool journalValid = false, torn = false;
    size_t records = 0;
    auto journal = !baseChecksum.empty() && fs::is_regular_file(JournalFile(), ec)
                       ? AtomicFile::Read(JournalFile(), size_t(1) << 30)
                       : base::Result<std::string>(Status::Error(StatusCode::NotFound, ""));
    if (journal.IsOk() && journal->rfind(JOURNAL_HEADER + baseChecksum + "\n", 0) == 0) {
        journalValid = true;
        const std::string_view text = journal.Value();
        size_t pos = JOURNAL_HEADER.size() + baseChecksum.size() + 1;
        // A record without its line end or with a wrong checksum is the torn end of an append
        // that a crash cut short: it and whatever follows are ignored, and the next commit
        // folds the journal so that nothing is appended after them.
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos || end - pos < 19 || text[pos + 16] != ' ' ||
                text.compare(pos, 16, Checksum(text.substr(pos + 17, end - pos - 17))) != 0) {
                torn = true;
                break;
            }
            const std::string_view payload = text.substr(pos + 17, end - pos - 17);
            pos = end + 1;
            ++records;
            if (payload.substr(0, 2) == "+ " && ParseVouch(payload.substr(2), e.Sha256, e.SizeBytes, e.MtimeNs, name))
                apply(name, &e);
            else if (payload.substr(0, 2) == "- ") apply(payload.substr(2), nullptr);
        }
    }
    {
        std::lock_guard writing(_indexWriteMutex);
        _journalRecords = records;
        _journalUsable = journalValid && !torn;
    }
    std::lock_guard lock(_mutex);
    _entries = std::move(entries);
    _kept = std::move(kept);
    _dirty.clear();
    return Status::Ok();
}

bool PackageCache::CheckCopy(const fs::path& file, bool kept, const std::string& key, const WantedDigests& wanted) {
    auto& map = kept ? _kept : _entries;
    const std::string indexKey = kept ? KEPT_PREFIX + key : key;
    auto wants = [&](const std::string& sha) {
        for (auto& w : wanted)
            if (w.first == sha) return true;
        return false;
    };
    int64_t size = 0, mtime = 0;
    uint64_t inode = 0;
    Kind kind = StatFile(file, size, mtime, &inode);
    if (kind != Kind::File) {
        // A folder (or anything else) where a file belongs would fail every later commit; one
        // that cannot be removed fails that commit, which names it.
        std::error_code ec;
        if (kind == Kind::Other) fs::remove_all(file, ec);
        std::lock_guard lock(_mutex);
        if (map.erase(key) == 0) return false;
        TouchLocked(indexKey);
        return true;
    }
    {
        std::lock_guard lock(_mutex);
        auto it = map.find(key);
        if (it != map.end() && it->second.Verified && wants(it->second.Sha256)) return false;
        // The committed index vouches for a file whose size and mtime are as recorded. A vouched
        // copy of a digest no kept version lists is left for the clearing.
        if (it != map.end() && it->second.SizeBytes == size && it->second.MtimeNs == mtime) {
            if (wants(it->second.Sha256)) it->second.Verified = true;
            it->second.Inode = inode;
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
        ok = digest.IsOk() && digest->SizeBytes == size && wants(digest->Hex);
        if (ok) hex = digest->Hex;
    }
    std::lock_guard lock(_mutex);
    if (ok) {
        map[key] = Entry{size, mtime, hex, true, inode};
    } else {
        // Unvouched either way: a copy that stays is hashed again at the next check.
        std::error_code ec;
        fs::remove(file, ec);
        map.erase(key);
    }
    TouchLocked(indexKey);
    return true;
}

std::shared_ptr<const PackageCache::BundleSurvey> PackageCache::SurveyBundles() const {
    auto survey = std::make_shared<BundleSurvey>();
    const fs::path bundleDir = BundleDir();
    ListFolder(
        bundleDir,
        [&](std::string_view name) {
            survey->Offsets.push_back(static_cast<uint32_t>(survey->Names.size()));
            survey->Names.append(name);
            survey->Names.push_back('\0');
        },
        survey->ListError);
    if (!survey->Listed() || survey->Names.size() >= std::numeric_limits<uint32_t>::max() / 2) {
        if (!survey->ListError) survey->ListError = std::make_error_code(std::errc::value_too_large);
        survey->Names.clear();
        survey->Offsets.clear();
        return survey;
    }
    survey->Index();
    survey->Stats.resize(survey->Count());
    base::UniqueFd dirFd(::open(bundleDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ForEachChunk(survey->Count(), CHECK_THREADS, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) survey->Stats[i] = StatIn(dirFd.Get(), bundleDir, survey->Name(i));
    });
    return survey;
}

Status PackageCache::Reconcile(const std::vector<const PackageManifest::Bundle*>& bundles) {
    return Reconcile(bundles, nullptr);
}

Status PackageCache::Reconcile(const std::vector<const PackageManifest::Bundle*>& bundles, const BundleSurvey* survey) {
    if (survey && !survey->Listed()) survey = nullptr;
    std::vector<const PackageManifest::Bundle*> usable;
    usable.reserve(bundles.size());
    for (const auto* b : bundles)
        if (SafeName::IsSafeFileName(b->FileName) && Sha256::IsDigestText(b->Sha256)) usable.push_back(b);
    // kept/ holds few copies or none: one listing tells which digests have one, instead of a
    // stat per digest (a listing that fails leaves the stat to each). With nothing there and
    // nothing vouched for there, there is nothing to check.
    std::vector<std::string> keptNames;
    std::error_code listEc;
    const bool keptKnown = ListFolder(
        KeptDir(), [&](std::string_view name) { keptNames.emplace_back(name); }, listEc);
    bool keptVouched;
    {
        std::lock_guard lock(_mutex);
        keptVouched = !_kept.empty();
    }
    const bool checkKept = !keptKnown || !keptNames.empty() || keptVouched;
    const BundleGroups byName(usable, false), byDigest(checkKept ? usable : decltype(usable){}, true);
    usable = {};
    std::vector<char> keptListed(byDigest.Count(), 0);
    for (auto& name : keptNames)
        if (size_t g = byDigest.Find(name); g != BundleGroups::NOT_FOUND) keptListed[g] = 1;

    // A stat of every copy (the proof that none was changed behind the index's back), relative
    // to the open folders and on a few threads at once; a survey has taken those of bundles/.
    const fs::path bundleDir = BundleDir(), keptDir = KeptDir();
    base::UniqueFd bundleFd(survey ? -1 : ::open(bundleDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    base::UniqueFd keptFd(::open(keptDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const size_t names = byName.Count();
    std::vector<FileStat> stats(names + byDigest.Count());
    const size_t firstStat = survey ? names : 0;
    ForEachChunk(stats.size() - firstStat, CHECK_THREADS, [&](size_t begin, size_t end) {
        for (size_t i = firstStat + begin; i < firstStat + end; ++i) {
            if (i < names) stats[i] = StatIn(bundleFd.Get(), bundleDir, byName.Key(i));
            else if (!keptKnown || keptListed[i - names])
                stats[i] = StatIn(keptFd.Get(), keptDir, byDigest.Key(i - names));
        }
    });

    // What the index vouches for as it stands is settled under one lock; the rest (a copy the
    // index does not vouch for, or something other than a file in its place) is checked one by
    // one below, hashed again or removed.
    // The lookups run on the same threads under the one lock: each touches its own entry, and
    // the entries that go are erased after them.
    enum Outcome : char { SETTLED, GONE, UNSETTLED };
    std::vector<Outcome> outcomes(stats.size(), SETTLED);
    std::vector<size_t> unsettled;
    {
        std::lock_guard lock(_mutex);
        ForEachChunk(stats.size(), LOOKUP_THREADS, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                const bool kept = i >= names;
                const size_t g = kept ? i - names : i;
                const BundleGroups& groups = kept ? byDigest : byName;
                const FileStat st = !kept && survey ? survey->Find(byName.Key(g)) : stats[i];
                auto& map = kept ? _kept : _entries;
                if (map.empty() && st.Type == Kind::Missing) continue;
                auto it = map.find(groups.Key(g));
                if (st.Type == Kind::Missing) {
                    if (it != map.end()) outcomes[i] = GONE;
                    continue;
                }
                if (st.Type == Kind::File && it != map.end()) {
                    if (it->second.Verified && groups.Has(g, it->second.Sha256)) continue;
                    if (it->second.SizeBytes == st.SizeBytes && it->second.MtimeNs == st.MtimeNs) {
                        if (groups.Has(g, it->second.Sha256)) it->second.Verified = true;
                        it->second.Inode = st.Inode;
                        continue;
                    }
                }
                outcomes[i] = UNSETTLED;
            }
        });
        for (size_t i = 0; i < outcomes.size(); ++i) {
            if (outcomes[i] == UNSETTLED) unsettled.push_back(i);
            if (outcomes[i] != GONE) continue;
            const bool kept = i >= names;
            std::string key(kept ? byDigest.Key(i - names) : byName.Key(i));
            (kept ? _kept : _entries).erase(key);
            TouchLocked(kept ? KEPT_PREFIX + key : key);
        }
    }
    stats = {};
    ForEachChunk(unsettled.size(), CHECK_THREADS, [&](size_t begin, size_t end) {
        for (size_t u = begin; u < end; ++u) {
            const size_t i = unsettled[u];
            const bool kept = i >= names;
            const size_t g = kept ? i - names : i;
            const BundleGroups& groups = kept ? byDigest : byName;
            std::string key(groups.Key(g));
            WantedDigests wanted;
            groups.ForEachMember(g, [&](const BundleGroups::Member& m) {
                wanted.emplace_back(std::string(m.Sha256), m.SizeBytes);
            });
            (void)CheckCopy(kept ? keptDir / key : bundleDir / key, kept, key, wanted);
        }
    });
    // A start folds what the journal holds into the base, so the base alone tells the truth.
    return WriteIndex(true);
}

PackageCache::Place PackageCache::PlaceLocked(const PackageManifest::Bundle& bundle) const {
    // An empty map is not worth hashing the name for (a first start looks up every bundle).
    if (!_entries.empty()) {
        auto it = _entries.find(bundle.FileName);
        if (it != _entries.end() && it->second.Verified && it->second.Sha256 == bundle.Sha256 &&
            it->second.SizeBytes == bundle.SizeBytes)
            return SafeName::IsSafeFileName(bundle.FileName) ? Place::Bundles : Place::None;
    }
    if (!_kept.empty()) {
        auto k = _kept.find(bundle.Sha256);
        if (k != _kept.end() && k->second.Verified && k->second.SizeBytes == bundle.SizeBytes) return Place::Kept;
    }
    return Place::None;
}

bool PackageCache::IsCached(const PackageManifest::Bundle& bundle) const {
    std::lock_guard lock(_mutex);
    return PlaceLocked(bundle) != Place::None;
}

void PackageCache::KeepUncached(const std::vector<PackageManifest::Bundle>& bundles,
                                std::vector<uint32_t>& places) const {
    std::lock_guard lock(_mutex);
    std::erase_if(places, [&](uint32_t i) { return PlaceLocked(bundles[i]) != Place::None; });
}

fs::path PackageCache::Locate(const PackageManifest::Bundle& bundle) const {
    Place place = Place::None;
    {
        std::lock_guard lock(_mutex);
        place = PlaceLocked(bundle);
    }
    switch (place) {
        case Place::Bundles: return PathOf(bundle.FileName);
        case Place::Kept: return KeptDir() / bundle.Sha256;
        case Place::None: break;
    }
    return {};
}

std::vector<std::string> PackageCache::IndexEntriesForTests() const {
    std::lock_guard lock(_mutex);
    std::vector<std::string> out;
    auto add = [&](const std::string& key, const Entry& e) {
        out.push_back(key + " " + e.Sha256 + " " + std::to_string(e.SizeBytes) + " " + std::to_string(e.MtimeNs));
    };
    for (auto& [name, e] : _entries) add(name, e);
    for (auto& [sha, e] : _kept) add(KEPT_PREFIX + sha, e);
    return out;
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

fs::path PackageCache::MakeTempPath(const std::string& fileName) { return MakeTempPath(fileName, TempDir()); }

fs::path PackageCache::MakeTempPath(const std::string& fileName, const fs::path& folder) {
    if (!SafeName::IsSafeFileName(fileName)) return {};
    return folder / (fileName + "." + std::to_string(_tempCounter++) + ".part");
}

fs::path PackageCache::MakeTempFolder() {
    fs::path folder = TempDir() / std::to_string(_tempFolderCounter++);
    if (::mkdir(folder.c_str(), 0755) != 0) return {};
    return folder;
}

void PackageCache::RemoveTempFolder(const fs::path& folder) {
    if (folder.parent_path() == TempDir()) (void)::rmdir(folder.c_str());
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
    if (tempFile.parent_path() != TempDir() && tempFile.parent_path().parent_path() != TempDir())
        return fail("the file is not in the cache's temp folder");
    if (actualSha256 != expectedSha256)
        return fail("sha256 mismatch (expected " + expectedSha256 + ", got " + actualSha256 + ")");
    // A rename keeps the file's size, mtime and inode: what is vouched for is what was checked.
    int64_t size = 0, mtime = 0;
    uint64_t inode = 0;
    if (StatFile(tempFile, size, mtime, &inode) != Kind::File) return fail("the temp file is missing");
    if (size != expectedSizeBytes)
        return fail("size mismatch (expected " + std::to_string(expectedSizeBytes) + ", got " + std::to_string(size) +
                    ")");
    bool batchFull = false;
    {
        std::lock_guard lock(_mutex);
        auto it = _entries.find(fileName);
        // A folder in the way that cannot be removed makes the rename below fail, which names it.
        // One where the index knows the name is removed before the copy in place would move aside;
        // under a name the index does not know, the rename finds it.
        int64_t oldSize = 0, oldMtime = 0;
        if (it != _entries.end() && StatFile(target, oldSize, oldMtime) == Kind::Other) fs::remove_all(target, ec);
        // The copy in place may belong to a version that is still kept: it moves aside instead
        // of being replaced. When it cannot move, it is replaced and no longer vouched for.
        if (it != _entries.end()) {
            if (it->second.Verified && it->second.Sha256 != expectedSha256 &&
                ::rename(target.c_str(), (KeptDir() / it->second.Sha256).c_str()) == 0) {
                _kept[it->second.Sha256] = it->second;
                TouchLocked(KEPT_PREFIX + it->second.Sha256);
            }
            _entries.erase(it);
            TouchLocked(fileName);
        }
        int renamed = ::rename(tempFile.c_str(), target.c_str());
        if (renamed != 0 && errno == EISDIR) {
            fs::remove_all(target, ec);
            renamed = ::rename(tempFile.c_str(), target.c_str());
        }
        if (renamed != 0) return fail(std::string("rename failed: ") + std::strerror(errno), StatusCode::IoError);
        _entries[fileName] = Entry{size, mtime, actualSha256, true, inode};
        TouchLocked(fileName);
        batchFull = _dirty.size() >= COMMIT_BATCH_FILES;
    }
    Step(CommitStep::Renamed);
    return batchFull ? WriteIndex(false) : Status::Ok();
}

Status PackageCache::CommitIndex() { return WriteIndex(true); }

size_t PackageCache::PendingCommitCount() const {
    std::lock_guard lock(_mutex);
    return _dirty.size();
}

Status PackageCache::SyncRecords(std::vector<Record>& records) const {
    if (_sync) return _sync(_root);
    std::vector<fs::path> files;
    std::vector<size_t> of;  // the record of each file
    bool kept = false;
    for (size_t i = 0; i < records.size(); ++i) {
        if (!records[i].Present) continue;
        const bool isKept = records[i].Key.rfind(KEPT_PREFIX, 0) == 0;
        kept |= isKept;
        files.push_back(isKept ? _root / records[i].Key : BundleDir() / records[i].Key);
        of.push_back(i);
    }
    // Each file's write-back was started when its last bytes arrived: the syncs mostly wait for
    // the journal, and several at once share its commits.
    std::vector<char> stale(files.size(), 0);
    Status s = ForEachAtOnce(files.size(), SYNC_THREADS, [&](size_t i) {
        base::UniqueFd fd(::open(files[i].c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.Valid() && errno != ENOENT && errno != ELOOP) return ErrnoError("cannot open", files[i]);
        struct stat st {};
        const Entry& e = records[of[i]].Value;
        // Gone or replaced since the copy: a later record of this key says what holds now.
        if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<int64_t>(st.st_size) != e.SizeBytes || MtimeOf(st) != e.MtimeNs ||
            (e.Inode != 0 && static_cast<uint64_t>(st.st_ino) != e.Inode)) {
            stale[i] = 1;
            return Status::Ok();
        }
        if (::fdatasync(fd.Get()) != 0) return ErrnoError("cannot sync", files[i]);
        return Status::Ok();
    });
    if (!s.IsOk()) return s;
    for (size_t i = files.size(); i-- > 0;)
        if (stale[i]) records.erase(records.begin() + static_cast<std::ptrdiff_t>(of[i]));
    Step(CommitStep::FilesSynced);
    // The renames into place.
    s = SyncFolderNamed(BundleDir());
    if (s.IsOk() && kept) s = SyncFolderNamed(KeptDir());
    if (s.IsOk()) Step(CommitStep::FoldersSynced);
    return s;
}

Status PackageCache::WriteIndex(bool fold) {
    std::lock_guard writing(_indexWriteMutex);
    std::vector<Record> records;
    // When the journal is folded: the new base, made from every vouched entry under the lock
    // (the text is half the size of a copy of the entries, and no slower to make).
    std::string text;
    {
        std::lock_guard lock(_mutex);
        fold = fold || !_journalUsable ||
               _journalRecords + _dirty.size() > 2 * (_entries.size() + _kept.size()) + REWRITE_SLACK_RECORDS;
        if (_dirty.empty() && !(fold && _journalRecords > 0)) return Status::Ok();
        records.reserve(_dirty.size());
        for (auto& key : _dirty) {
            Record r{key, false, {}};
            const bool isKept = key.rfind(KEPT_PREFIX, 0) == 0;
            auto& map = isKept ? _kept : _entries;
            auto it = map.find(isKept ? key.substr(KEPT_PREFIX.size()) : key);
            if (it != map.end() && it->second.Verified) {
                r.Present = true;
                r.Value = it->second;
            }
            records.push_back(std::move(r));
        }
        _dirty.clear();
        // Entries read from the index and not checked since stay vouched for as they were.
        if (fold) {
            text.reserve(std::strlen(INDEX_HEADER) + 1 + (_entries.size() + _kept.size()) * 128);
            text += INDEX_HEADER;
            text += '\n';
            for (auto& [name, e] : _entries) AppendIndexLine(text, "", name, e);
            for (auto& [sha, e] : _kept) AppendIndexLine(text, KEPT_PREFIX, sha, e);
        }
    }
    // A failed commit leaves its keys changed, so the next one tries again.
    auto failed = [&](Status s) {
        std::lock_guard lock(_mutex);
        for (auto& r : records) _dirty.insert(r.Key);
        return s;
    };
    std::unordered_set<std::string> copied;
    for (auto& r : records) copied.insert(r.Key);
    // Every file of the batch becomes durable before the index vouches for it.
    if (Status s = SyncRecords(records); !s.IsOk()) return failed(std::move(s));

    if (fold) {
        // The live entries as copied; a changed one whose record was dropped as stale is left
        // out (it is hashed again at the next start).
        if (records.size() < copied.size()) {
            std::unordered_set<std::string> stale = std::move(copied);
            for (auto& r : records) stale.erase(r.Key);
            text = WithoutIndexLines(text, stale);
        }
        if (_stepHook) {
            AtomicFile::WriteOptions stop;
            stop.StopBeforeRenameForTests = true;
            (void)AtomicFile::Write(IndexFile(), text, true, stop);
            Step(CommitStep::CompactionWritten);
        }
        if (Status s = AtomicFile::Write(IndexFile(), text, true); !s.IsOk()) return failed(std::move(s));
        // A crash before the new journal leaves the old one, which names the old base.
        _journalUsable = false;
        _journalRecords = 0;
        Step(CommitStep::IndexFolded);
        if (Status s = AtomicFile::Write(JournalFile(), JOURNAL_HEADER + Checksum(text) + "\n", true); !s.IsOk())
            return s;  // the base holds everything; the next commit folds again
        _journalUsable = true;
        Step(CommitStep::IndexSynced);
        return Status::Ok();
    }
    for (auto& r : records)
        AppendRecord(text, r.Present ? VouchPayload(r.Key, r.Value.SizeBytes, r.Value.MtimeNs, r.Value.Sha256)
                                     : "- " + r.Key);
    base::UniqueFd fd(::open(JournalFile().c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
        _journalUsable = false;
        return failed(ErrnoError("cannot append to", JournalFile()));
    }
    size_t done = 0;
    const size_t tornAt = _stepHook ? text.size() / 2 : text.size();
    while (done < text.size()) {
        const size_t upTo = done < tornAt ? tornAt : text.size();
        ssize_t n = ::write(fd.Get(), text.data() + done, upTo - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Whatever part went out is a torn end that nothing may be appended after.
            _journalUsable = false;
            return failed(ErrnoError("cannot append to", JournalFile()));
        }
        done += static_cast<size_t>(n);
        if (done == tornAt && done < text.size()) Step(CommitStep::IndexAppendTorn);
    }
    Step(CommitStep::IndexAppended);
    if (::fdatasync(fd.Get()) != 0) {
        _journalUsable = false;
        return failed(ErrnoError("cannot sync", JournalFile()));
    }
    _journalRecords += records.size();
    Step(CommitStep::IndexSynced);
    return Status::Ok();
}

PackageCache::RemoveOutcome PackageCache::RemoveUnneeded(const std::vector<const PackageManifest::Bundle*>& needed) {
    return RemoveUnneeded(needed, nullptr);
}

PackageCache::RemoveOutcome PackageCache::RemoveUnneeded(const std::vector<const PackageManifest::Bundle*>& needed,
                                                         const BundleSurvey* survey) {
    if (survey && !survey->Listed()) survey = nullptr;
    RemoveOutcome out;
    auto note = [&](Status s) {
        if (out.Status.IsOk()) out.Status = std::move(s);
    };
    const BundleGroups byName(needed, false);
    std::error_code ec;
    std::vector<std::pair<fs::path, bool>> doomed;  // path, in kept/
    const fs::path bundleDir = BundleDir(), keptDir = KeptDir();
    // Under _mutex: whether the copy of `name` in bundles/ goes (no needed bundle has that name,
    // or the copy vouched for has a digest none of them lists).
    auto dropLocked = [&](std::string_view name) {
        size_t g = byName.Find(name);
        if (g == BundleGroups::NOT_FOUND) return true;
        auto e = _entries.find(name);
        return e != _entries.end() && e->second.Verified && !byName.Has(g, e->second.Sha256);
    };
    if (survey) {
        // The lookups of a listing already taken run on a few threads under the one lock.
        std::vector<char> drop(survey->Count(), 0);
        {
            std::lock_guard lock(_mutex);
            ForEachChunk(survey->Count(), LOOKUP_THREADS, [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i) drop[i] = dropLocked(survey->Name(i));
            });
        }
        for (size_t i = 0; i < survey->Count(); ++i)
            if (drop[i]) doomed.emplace_back(bundleDir / std::string(survey->Name(i)), false);
    } else {
        ListFolder(
            bundleDir,
            [&](std::string_view name) {
                std::lock_guard lock(_mutex);
                if (dropLocked(name)) doomed.emplace_back(bundleDir / std::string(name), false);
            },
            ec);
    }
    if (ec) note(IoError("cannot list", bundleDir, ec));
    ec.clear();
    // kept/ holds few copies or none: its digests are looked up only when it lists any.
    std::vector<std::string> keptNames;
    ListFolder(
        keptDir, [&](std::string_view name) { keptNames.emplace_back(name); }, ec);
    if (!keptNames.empty()) {
        const BundleGroups byDigest(needed, true);
        for (auto& name : keptNames)
            if (byDigest.Find(name) == BundleGroups::NOT_FOUND) doomed.emplace_back(keptDir / name, true);
    }
    if (ec) note(IoError("cannot list", keptDir, ec));
    // The index stops vouching for the doomed copies before they go, so a crash in between
    // leaves files nobody vouches for (removed or checked again at the next open), never an
    // index that vouches for files that are gone.
    bool unvouched = false;
    {
        std::lock_guard lock(_mutex);
        for (auto& [p, kept] : doomed) {
            const std::string name = p.filename().string();
            if ((kept ? _kept : _entries).erase(name) > 0) {
                TouchLocked(kept ? KEPT_PREFIX + name : name);
                unvouched = true;
            }
        }
    }
    if (unvouched) {
        if (auto s = WriteIndex(true); !s.IsOk()) {
            // Not durably unvouched: the files stay, and the next open checks them again.
            note(std::move(s));
            return out;
        }
    }
    for (auto& [p, kept] : doomed) {
        std::error_code rec;
        if (fs::remove_all(p, rec) > 0 && !rec) {
            ++out.RemovedCount;
        } else if (rec) {
            note(IoError("cannot remove", p, rec));
        }
    }
    return out;
}

Status PackageCache::Evict(const PackageManifest::Bundle& bundle) {
    auto path = PathOf(bundle.FileName);
    if (path.empty())
        return Status::Error(StatusCode::InvalidArgument, "unsafe bundle name \"" + bundle.FileName + "\"");
    std::error_code ec, keptEc;
    {
        std::lock_guard lock(_mutex);
        if (auto it = _entries.find(bundle.FileName); it != _entries.end() && it->second.Sha256 == bundle.Sha256) {
            fs::remove(path, ec);
            _entries.erase(it);
            TouchLocked(bundle.FileName);
        }
        if (Sha256::IsDigestText(bundle.Sha256) && _kept.count(bundle.Sha256)) {
            fs::remove(KeptDir() / bundle.Sha256, keptEc);
            _kept.erase(bundle.Sha256);
            TouchLocked(KEPT_PREFIX + bundle.Sha256);
        }
    }
    // The index goes first: once it no longer vouches for the copy, a copy left on disk is hashed
    // again at the next start.
    if (auto s = WriteIndex(true); !s.IsOk()) return s;
    if (ec) return IoError("cannot remove", path, ec);
    if (keptEc) return IoError("cannot remove", KeptDir() / bundle.Sha256, keptEc);
    return Status::Ok();
}

Status PackageCache::StoreManifest(const std::string& package, const std::string& version, const std::string& hashText,
                                   const std::string& manifestJson, const std::string& signatureText) {
    if (!SafeName::IsSafeVersion(version) || !SafeName::IsSafeFileName(package))
        return Status::Error(StatusCode::InvalidArgument, "unsafe package name or version");
    auto dir = ManifestDir();
    std::vector<fs::path> written;
    for (auto& [name, bytes] : {std::pair{PackageManifest::HashFileName(package, version), &hashText},
                                std::pair{PackageManifest::ManifestFileName(package, version), &manifestJson},
                                std::pair{PackageManifest::SignatureFileName(package, version), &signatureText}}) {
        if (auto s = AtomicFile::Write(dir / name, *bytes, false); !s.IsOk()) return s;
        written.push_back(dir / name);
    }
    // The version file names the set above; written last and durably, after a sync of the rest.
    if (auto s = _sync ? _sync(dir) : SyncFilesAndFolders(written, {dir}); !s.IsOk()) return s;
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
