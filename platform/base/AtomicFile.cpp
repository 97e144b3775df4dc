#include "platform/base/AtomicFile.h"

#include "platform/base/TextPadding.h"
#include "platform/base/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace base {
namespace {
Status IoError(const char* what, const std::filesystem::path& file) {
    return Status::Error(StatusCode::IoError, std::string(what) + " " + file.string() + ": " + std::strerror(errno));
}
}  // namespace

Status AtomicFile::Write(const std::filesystem::path& file, const std::string& bytes, bool durable) {
    return Write(file, bytes, durable, WriteOptions{});
}

Status AtomicFile::Write(const std::filesystem::path& file, const std::string& bytes, bool durable,
                         const WriteOptions& options) {
    static std::atomic<unsigned> counter{0};
    auto tmp = file;
    tmp += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, options.Mode));
    if (!fd.Valid()) return IoError("cannot write", file);
    // Every failure below removes the temporary file; errno is read before that.
    auto fail = [&](const char* what) {
        Status status = IoError(what, file);
        fd.Close();  // the status is already the failure; a second error adds nothing
        ::unlink(tmp.c_str());
        return status;
    };
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write");
        }
        done += static_cast<size_t>(n);
    }
    if (durable && ::fsync(fd.Get()) != 0) return fail("cannot sync");
    if (fd.Close() != 0) return fail("cannot write");
    if (options.StopBeforeRenameForTests) return Status::Ok();
    if (options.NoReplace) {
        // link() refuses an existing name, which rename() would replace.
        if (::link(tmp.c_str(), file.c_str()) != 0) return fail("cannot create");
        // The target holds the content now; a temporary name left beside it changes nothing a
        // reader of the target sees.
        ::unlink(tmp.c_str());
    } else if (::rename(tmp.c_str(), file.c_str()) != 0) {
        return fail("cannot replace");
    }
    // The target holds the new content already: a folder that cannot be synced (a file system
    // without directory sync) leaves the write done, if less durable.
    if (durable) (void)SyncFolder(file.parent_path());
    return Status::Ok();
}

Result<std::string> AtomicFile::Read(const std::filesystem::path& file, size_t maxBytes) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        StatusCode code = errno == ENOENT ? StatusCode::NotFound : StatusCode::IoError;
        return Status::Error(code, "cannot read " + file.string() + ": " + std::strerror(errno));
    }
    auto tooLarge = [&] {
        return Status::Error(StatusCode::TooLarge,
                             "cannot read " + file.string() + ": larger than " + std::to_string(maxBytes) + " bytes");
    };
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Status::Error(StatusCode::InvalidArgument, "cannot read " + file.string() + ": not a regular file");
    if (static_cast<uint64_t>(st.st_size) > maxBytes) return tooLarge();
    // Read straight into the result, with room past its end for a parser's padding, so that a
    // large text (a manifest) is never copied on its way to the parser.
    const size_t expected = static_cast<size_t>(st.st_size);
    std::string out;
    out.reserve(expected + TEXT_PADDING_BYTES);
    out.resize(expected);
    size_t got = 0;
    while (got < expected) {
        ssize_t n = ::read(fd.Get(), out.data() + got, expected - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::Error(StatusCode::IoError, "cannot read " + file.string() + ": " + std::strerror(errno));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    // A file that grew meanwhile is read to its end.
    char buf[1 << 16];
    while (got == expected) {  // `got` stays: the loop ends at the end of the file
        ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::Error(StatusCode::IoError, "cannot read " + file.string() + ": " + std::strerror(errno));
        }
        if (n == 0) break;
        if (out.size() + static_cast<size_t>(n) > maxBytes) return tooLarge();
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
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

Status AtomicFile::SyncFolder(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid() || ::fsync(fd.Get()) != 0) return IoError("cannot sync", folder);
    return Status::Ok();
}

}  // namespace base
