#pragma once

#include <utility>

#include <unistd.h>

namespace zelvane {

// Owns an open file descriptor and closes it on every path out of a scope,
// unless it was handed on with release(). A negative value owns nothing.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd(other.release()) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd; }
    bool isOpen() const { return fd >= 0; }
    int release() { return std::exchange(fd, -1); }

    // Closes the descriptor now; the result of close(2), 0 when nothing was open.
    int close()
    {
        const int owned = release();
        return owned >= 0 ? ::close(owned) : 0;
    }

private:
    int fd;
};

}
