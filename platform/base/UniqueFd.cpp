#include "platform/base/UniqueFd.h"

#include <unistd.h>

namespace base {

UniqueFd::~UniqueFd() {
    if (_fd >= 0) ::close(_fd);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (_fd >= 0) ::close(_fd);
        _fd = other.Release();
    }
    return *this;
}

int UniqueFd::Release() {
    int fd = _fd;
    _fd = -1;
    return fd;
}

int UniqueFd::Close() {
    int fd = Release();
    return fd >= 0 ? ::close(fd) : 0;
}

}  // namespace base
