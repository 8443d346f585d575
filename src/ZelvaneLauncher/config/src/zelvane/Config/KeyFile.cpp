#include <stdexcept>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KeyStores.h"
#include "zelvane/FileSystem/AtomicFile.h"
#include "zelvane/FileSystem/FileDescriptor.h"

namespace zelvane::token_protection {

namespace {

constexpr const char* keyFileName = "user_secrets.key";

std::runtime_error keyFileError(const std::filesystem::path& file, const std::error_code& error)
{
    return std::runtime_error("Token protection: unable to create " + file.string() + ": " + error.message());
}

// Written whole before it gets its name, so a reader never sees a partial key; readable by the user only.
std::optional<AtomicWriteError> writeKeyFile(const std::filesystem::path& file, const Key& key, bool replaceExisting)
{
    const std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
    return writeFileAtomically(file, bytes, {.mode = std::filesystem::perms(0600), .replaceExisting = replaceExisting});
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
    // Never replacing at first: when another process made the key first, its key is the one.
    std::optional<AtomicWriteError> failure = writeKeyFile(file, key, false);
    if (failure && failure->code == std::errc::file_exists) {
        if (std::optional<Key> existing = readKeyFile(folder)) {
            return *existing;
        }
        // Whatever holds the name is no private key (others may read it): replace it.
        failure = writeKeyFile(file, key, true);
    }
    if (failure) {
        throw keyFileError(file, failure->code);
    }
    return key;
}

}
