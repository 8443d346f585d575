/*
 * Reads a whole regular file and its permission bits through one descriptor, so the type check,
 * the mode and the content all come from the same opened file. A symbolic link as the last path
 * part fails to open.
 */
#include "zelvane/FileSystem/RegularFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zelvane/FileSystem/FileDescriptor.h"

namespace zelvane {

std::error_code readRegularFile(const std::filesystem::path& path, RegularFileContent& file)
{
    const auto lastError = [] { return std::error_code(errno, std::generic_category()); };
    // O_NONBLOCK lets the open of a FIFO return at once; reads of a regular file ignore it.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!fd.isOpen() || ::fstat(fd.get(), &status) != 0) {
        return lastError();
    }
    if (!S_ISREG(status.st_mode)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // The checks above return before `file` is touched. A read error below leaves the content
    // partly filled.
    file.mode = static_cast<std::filesystem::perms>(status.st_mode) & std::filesystem::perms::mask;
    file.content.clear();
    char buffer[1 << 16];
    while (true) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return lastError();
        }
        if (count == 0) {
            return {};
        }
        file.content.append(buffer, static_cast<size_t>(count));
    }
}

}
