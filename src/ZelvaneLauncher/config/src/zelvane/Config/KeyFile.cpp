#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KeyStores.h"

namespace zelvane::token_protection {

namespace {

constexpr const char* keyFileName = "user_secrets.key";

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd; }

private:
    int fd;
};

std::runtime_error keyFileError(const std::string& what, const std::filesystem::path& file)
{
    return std::runtime_error("Token protection: unable to " + what + " " + file.string() + ": " +
                              std::strerror(errno));
}

// A fresh key in a file of its own that nobody else can read, fully written before it gets
// its final name, so a reader never sees a partial key.
std::filesystem::path writeTemporaryKeyFile(const std::filesystem::path& folder, const Key& key)
{
    std::filesystem::path temporary;
    for (int attempt = 0;; ++attempt) {
        temporary = folder / (std::string(keyFileName) + ".tmp-" + std::to_string(::getpid()) + "-" +
                              std::to_string(attempt));
        FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0 && errno == EEXIST && attempt < 100) {
            continue;
        }
        if (fd.get() < 0) {
            throw keyFileError("create", temporary);
        }
        if (::write(fd.get(), key.data(), key.size()) != static_cast<ssize_t>(key.size()) || ::fsync(fd.get()) != 0) {
            ::unlink(temporary.c_str());
            throw keyFileError("write", temporary);
        }
        return temporary;
    }
}

}

Key randomKey()
{
    Key key;
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        throw std::runtime_error("Token protection: no random key.");
    }
    return key;
}

std::optional<Key> readKeyFile(const std::filesystem::path& folder)
{
    const std::filesystem::path file = folder / keyFileName;
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0) {
        return std::nullopt;
    }
    Key key;
    const bool isPrivateKey = S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
                              (status.st_mode & 077) == 0 && status.st_size == static_cast<off_t>(key.size());
    if (!isPrivateKey || ::read(fd.get(), key.data(), key.size()) != static_cast<ssize_t>(key.size())) {
        return std::nullopt;
    }
    return key;
}

Key readOrCreateKeyFile(const std::filesystem::path& folder)
{
    if (std::optional<Key> key = readKeyFile(folder)) {
        return *key;
    }
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / keyFileName;
    const Key key = randomKey();
    const std::filesystem::path temporary = writeTemporaryKeyFile(folder, key);
    // link() never replaces: when another process made the key first, its key is the one.
    const bool linked = ::link(temporary.c_str(), file.c_str()) == 0;
    const int linkError = errno;
    if (!linked && linkError == EEXIST) {
        if (std::optional<Key> existing = readKeyFile(folder)) {
            ::unlink(temporary.c_str());
            return *existing;
        }
        // Whatever holds the name is no private key (others may read it): replace it.
        if (::rename(temporary.c_str(), file.c_str()) == 0) {
            return key;
        }
    }
    ::unlink(temporary.c_str());
    if (!linked) {
        errno = linkError;
        throw keyFileError("create", file);
    }
    return key;
}

}
