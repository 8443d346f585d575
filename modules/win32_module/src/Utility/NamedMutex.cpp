#include "zelvane/Utility/NamedMutex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "zelvane/FileSystem/FileDescriptor.h"

namespace zelvane {

namespace {

constexpr const char* sharedLockFolder = "/tmp/zelvane-named-mutexes";
constexpr const char* lockFolderVariable = "ZELVANE_NAMED_MUTEX_FOLDER";
constexpr int errorInvalidHandle = 6;
constexpr int errorNotOwner = 288;

Win32Result<SharedNamedMutexHandle> failure(int error)
{
    if (error == EACCES || error == EPERM) {
        return {"Access denied.", nullptr};
    }
    return {"Unable to create mutex.", nullptr};
}

Win32Result<bool> releaseFailure(int systemError)
{
    return {"Unable to release Mutex. Win32API error code: " + std::to_string(systemError) + ".", false};
}

// The file of "Global\" + `name`. Letters, digits, "-", "_" and "." stay;
// every other byte becomes "%XX", so a name can never leave the folder or
// reach another name's file.
std::string lockFileName(const std::string& name)
{
    const auto fullName = "Global\\" + name;
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string fileName;
    for (const char c : fullName) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '_' || byte == '.') {
            fileName.push_back(c);
        } else {
            fileName += {'%', hexDigits[byte >> 4], hexDigits[byte & 0xF]};
        }
    }
    return fileName;
}

// The folder, made on first use and open to every user (sticky, like /tmp).
int openLockFolder()
{
    const auto folder = namedMutexFolder();
    if (mkdir(folder.c_str(), 01777) == 0) {
        chmod(folder.c_str(), 01777);
    } else if (errno != EEXIST) {
        return -1;
    }
    return open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

constexpr int lockFileFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Opens the lock file, creating it if needed. An existing file is opened
// without O_CREAT so that a file of another user in the sticky folder opens
// too; a new one is made writable for every user, as a write lock needs a
// writable descriptor. Lock files stay in place: removing one while another
// process is about to lock it would split the name.
int openLockFile(int folder, const std::string& fileName)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = openat(folder, fileName.c_str(), lockFileFlags);
        if (fd >= 0 || errno != ENOENT) {
            return fd;
        }
        const int created = openat(folder, fileName.c_str(), lockFileFlags | O_CREAT | O_EXCL, 0666);
        if (created >= 0) {
            fchmod(created, 0666);
            return created;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

bool isRegularFile(int fd)
{
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// A write lock on the whole lock file as an open-file-description lock. Like
// flock it belongs to the open file, so a second descriptor of this process
// conflicts with it just as another process does, and the system drops it when
// the holder's descriptor closes, however the process ends; unlike flock it can
// be tested without taking it.
struct flock wholeFileLock(short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

}

std::filesystem::path namedMutexFolder()
{
    const char* chosen = std::getenv(lockFolderVariable);
    return chosen != nullptr && *chosen != '\0' ? chosen : sharedLockFolder;
}

class NamedMutex {
public:
    explicit NamedMutex(int lockFile) : lockFile(lockFile), ownerThread(std::this_thread::get_id()) {}
    ~NamedMutex()
    {
        release();
        close(lockFile);
    }
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    bool release()
    {
        std::lock_guard lock(stateMutex);
        if (!owned || std::this_thread::get_id() != ownerThread) {
            return false;
        }
        auto unlock = wholeFileLock(F_UNLCK);
        fcntl(lockFile, F_OFD_SETLK, &unlock);
        owned = false;
        return true;
    }

private:
    std::mutex stateMutex;
    const int lockFile;
    const std::thread::id ownerThread;
    bool owned = true;
};

Win32Result<SharedNamedMutexHandle> createNamedMutex(const std::string& name)
{
    const FileDescriptor folder(openLockFolder());
    if (folder.get() < 0) {
        return failure(errno);
    }
    FileDescriptor lockFile(openLockFile(folder.get(), lockFileName(name)));
    if (lockFile.get() < 0) {
        return failure(errno);
    }
    if (!isRegularFile(lockFile.get())) {
        return {"Unable to create mutex.", nullptr};
    }
    auto lock = wholeFileLock(F_WRLCK);
    if (fcntl(lockFile.get(), F_OFD_SETLK, &lock) != 0) {
        if (errno == EAGAIN || errno == EACCES) {
            return {"Already exists.", nullptr};
        }
        return failure(errno);
    }
    return {{}, std::make_shared<NamedMutex>(lockFile.release())};
}

Win32Result<bool> releaseNamedMutex(NamedMutexHandle mutex)
{
    if (mutex == nullptr) {
        return releaseFailure(errorInvalidHandle);
    }
    if (!mutex->release()) {
        return releaseFailure(errorNotOwner);
    }
    return {{}, true};
}

// Tests the lock without taking it, so that a creator at the same instant is
// never refused because of the probe. A name whose folder or lock file does
// not exist yet is free; one whose lock file cannot be opened or tested
// cannot be created, which counts as held.
bool isNamedMutexHeld(const std::string& name)
{
    const FileDescriptor folder(open(namedMutexFolder().c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        return errno != ENOENT;
    }
    const FileDescriptor lockFile(openat(folder.get(), lockFileName(name).c_str(), lockFileFlags));
    if (lockFile.get() < 0) {
        return errno != ENOENT;
    }
    auto lock = wholeFileLock(F_WRLCK);
    if (!isRegularFile(lockFile.get()) || fcntl(lockFile.get(), F_OFD_GETLK, &lock) != 0) {
        return true;
    }
    return lock.l_type != F_UNLCK;
}

}
