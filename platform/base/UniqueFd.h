#pragma once
// An owning file descriptor: closed when the object goes, unless released. Move-only.

namespace base {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : _fd(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : _fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return _fd; }
    bool Valid() const { return _fd >= 0; }
    // Gives up ownership; the caller closes the descriptor.
    int Release();
    // Closes now and answers close()'s result (0, or -1 with errno set): a write error can show
    // only here, so writers check it instead of leaving the close to the destructor.
    int Close();

private:
    int _fd = -1;
};

}  // namespace base
