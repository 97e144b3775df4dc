#include "platform/base/AtomicFile.h"

#include "platform/base/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace base {

std::string AtomicFile::Write(const std::filesystem::path& file, const std::string& bytes, bool durable) {
    return Write(file, bytes, durable, WriteOptions{});
}

std::string AtomicFile::Write(const std::filesystem::path& file, const std::string& bytes, bool durable,
                              const WriteOptions& options) {
    static std::atomic<unsigned> counter{0};
    auto tmp = file;
    tmp += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, options.Mode));
    if (!fd.Valid()) return "cannot write " + file.string() + ": " + std::strerror(errno);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string err = "cannot write " + file.string() + ": " + std::strerror(errno);
            fd.Close();
            ::unlink(tmp.c_str());
            return err;
        }
        done += static_cast<size_t>(n);
    }
    if (durable && ::fsync(fd.Get()) != 0) {
        std::string err = "cannot sync " + file.string() + ": " + std::strerror(errno);
        fd.Close();
        ::unlink(tmp.c_str());
        return err;
    }
    if (fd.Close() != 0) {
        std::string err = "cannot write " + file.string() + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return err;
    }
    if (options.StopBeforeRenameForTests) return "";
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        std::string err = "cannot replace " + file.string() + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return err;
    }
    if (durable) SyncFolder(file.parent_path());
    return "";
}

bool AtomicFile::Read(const std::filesystem::path& file, std::string& out, std::string& error, size_t maxBytes) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        error = "cannot read " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "cannot read " + file.string() + ": not a regular file";
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        error = "cannot read " + file.string() + ": larger than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    out.clear();
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    while (true) {
        ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = "cannot read " + file.string() + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        if (out.size() + static_cast<size_t>(n) > maxBytes) {
            error = "cannot read " + file.string() + ": larger than " + std::to_string(maxBytes) + " bytes";
            return false;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    return true;
}

bool AtomicFile::IsTempName(const std::string& name) {
    size_t at = name.rfind(".tmp");
    if (at == std::string::npos || at == 0) return false;
    std::string rest = name.substr(at + 4);
    size_t sep = rest.find('_');
    if (sep == std::string::npos || sep == 0 || sep + 1 == rest.size()) return false;
    for (size_t i = 0; i < rest.size(); ++i)
        if (i != sep && (rest[i] < '0' || rest[i] > '9')) return false;
    return true;
}

void AtomicFile::SyncFolder(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid()) return;
    ::fsync(fd.Get());
}

}  // namespace base
