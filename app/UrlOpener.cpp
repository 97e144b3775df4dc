/*
 * Starts one child process per opened address without waiting for it to end, and keeps its id
 * until a later Reap collects it.
 */
#include "app/UrlOpener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>

extern char** environ;

namespace app {

void UrlOpener::Open(const std::string& url) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    // argv needs writable char pointers, so both strings are local copies that outlive the spawn
    // call.
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    // Only a successful spawn is recorded: a stored -1 would make waitpid in Reap collect any
    // child of the process.
    if (posix_spawnp(&pid, program.c_str(), &actions, &attr, argv, environ) == 0) _children.push_back(pid);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
}

void UrlOpener::Reap() {
    // WNOHANG gives 0 while the child runs; its pid or -1 (nothing to wait for) drops the entry.
    _children.erase(std::remove_if(_children.begin(), _children.end(),
                                   [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; }),
                    _children.end());
}

}  // namespace app
