#pragma once
// Hands a web address to the desktop's opener (xdg-open): the address as its one argument, no
// shell, in a session of its own with no access to the terminal. If there is no opener, or it
// fails, nothing changes. Openers that have ended are reaped by Reap, once per frame.

#include <sys/types.h>

#include <string>
#include <vector>

namespace app {

class UrlOpener {
public:
    void Open(const std::string& url);
    void Reap();

private:
    std::vector<pid_t> _children;
};

}  // namespace app
