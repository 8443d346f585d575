/*
 * Maps the ids that a page sees to POSIX file descriptors. `open` turns an fopen-style mode into
 * open(2) flags, opens the file and stores its descriptor under the next id. `write` and `close`
 * only reach descriptors found under their id. Every call answers an error text rather than
 * throwing. The destructor closes whatever is still open, so a page's files never outlive its
 * `PageFiles`.
 */
#include "PageFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace zelvane::sciter::engine {
namespace {

// 'x' and 'b' may stand anywhere in the mode and are taken out first; what is left must match one
// of the six modes exactly. For example, "wbx" leaves "w" and adds O_EXCL, giving
// O_WRONLY|O_CREAT|O_TRUNC|O_CLOEXEC|O_EXCL. "rw" matches none and gives nullopt. Only the first
// 'x' is taken out, so "xxr" is unknown.
std::optional<int> openFlags(const std::string& mode)
{
    std::string base = mode;
    // O_CLOEXEC is on every descriptor, so each one is closed in any program that the process
    // starts through exec.
    int extra = O_CLOEXEC;
    if (const auto x = base.find('x'); x != std::string::npos) {
        base.erase(x, 1);
        extra |= O_EXCL;
    }
    if (const auto b = base.find('b'); b != std::string::npos) {
        base.erase(b, 1); // there is no text mode to tell apart
    }
    if (base == "r") return O_RDONLY | extra;
    if (base == "r+") return O_RDWR | extra;
    if (base == "w") return O_WRONLY | O_CREAT | O_TRUNC | extra;
    if (base == "w+") return O_RDWR | O_CREAT | O_TRUNC | extra;
    if (base == "a") return O_WRONLY | O_CREAT | O_APPEND | extra;
    if (base == "a+") return O_RDWR | O_CREAT | O_APPEND | extra;
    return std::nullopt;
}

// Reads errno as it is called, so it must come straight after the system call that failed.
std::string systemError(const std::string& operation, const std::string& path)
{
    return operation + " " + path + ": " + std::strerror(errno);
}

}

PageFiles::~PageFiles()
{
    closeAll();
}

std::pair<std::string, std::uint64_t> PageFiles::open(const std::string& path, const std::string& mode,
                                                      unsigned permissions)
{
    const std::optional<int> flags = openFlags(mode);
    if (!flags) {
        return {"Unknown file mode \"" + mode + "\".", 0};
    }
    // The mask keeps only the permission, setuid, setgid and sticky bits. The process's umask
    // still applies to a file that is made.
    const int descriptor = ::open(path.c_str(), *flags, static_cast<mode_t>(permissions & 07777));
    if (descriptor < 0) {
        return {systemError("Unable to open", path), 0};
    }
    // Ids start at 1 and only grow, so the 0 of a failure answer never names a file, and an id is
    // not given again after its file is closed.
    descriptors.emplace(++lastId, descriptor);
    return {{}, lastId};
}

std::pair<std::string, std::size_t> PageFiles::write(std::uint64_t id, const unsigned char* data, std::size_t length)
{
    const auto found = descriptors.find(id);
    if (found == descriptors.end()) {
        return {"The file is not open.", 0};
    }
    std::size_t written = 0;
    while (written < length) {
        const ssize_t step = ::write(found->second, data + written, length - written);
        // A write that a signal interrupted is tried again. Any other error answers the count
        // written so far, so a partial write is reported. A length of 0 writes nothing and
        // succeeds.
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step < 0) {
            return {std::string("Unable to write: ") + std::strerror(errno), written};
        }
        written += static_cast<std::size_t>(step);
    }
    return {{}, written};
}

std::string PageFiles::close(std::uint64_t id)
{
    const auto found = descriptors.find(id);
    if (found == descriptors.end()) {
        return "The file is not open.";
    }
    const int descriptor = found->second;
    // The entry is erased before the close, so the id is gone even when close fails, and a second
    // close answers "The file is not open."
    descriptors.erase(found);
    if (::close(descriptor) != 0) {
        return std::string("Unable to close: ") + std::strerror(errno);
    }
    return {};
}

void PageFiles::closeAll()
{
    // Errors of close are not reported here.
    for (const auto& [id, descriptor] : descriptors) {
        ::close(descriptor);
    }
    descriptors.clear();
}

}
