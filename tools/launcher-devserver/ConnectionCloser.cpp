#include "tools/launcher-devserver/ConnectionCloser.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace devserver {

namespace {

int PortOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    return -1;
}

// The server listens on loopback only, so the pair of local and peer port names one
// connection of this process. A remotePort of -1 matches every connection to localPort; the
// callback gets each match and returns false to stop the search.
template <class F>
void ForEachConnection(int localPort, int remotePort, F&& onConnection) {
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) {
        return;
    }
    while (dirent* entry = readdir(fds)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirfd(fds)) {
            continue;
        }
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof(local), peerSize = sizeof(peer);
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
            continue;
        }
        if (PortOf(local) == localPort && (remotePort == -1 || PortOf(peer) == remotePort) &&
            !onConnection(static_cast<int>(fd))) {
            break;
        }
    }
    closedir(fds);
}

int FindSocket(int localPort, int remotePort) {
    int found = -1;
    ForEachConnection(localPort, remotePort, [&found](int fd) {
        found = fd;
        return false;
    });
    return found;
}

}  // namespace

bool ConnectionCloser::Close(const httplib::Request& req) {
    int fd = req.ssl != nullptr ? SSL_get_fd(req.ssl) : FindSocket(req.local_port, req.remote_port);
    return fd >= 0 && shutdown(fd, SHUT_RDWR) == 0;
}

void ConnectionCloser::CloseAll(int localPort) {
    ForEachConnection(localPort, -1, [](int fd) {
        shutdown(fd, SHUT_RDWR);
        return true;
    });
}

}  // namespace devserver
