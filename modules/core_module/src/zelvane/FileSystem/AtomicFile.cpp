/*
 * Writes a file so readers see either its old content or all of the new content. The data goes
 * into a new temporary file beside the target and is synced there. It is then renamed into place,
 * or hard-linked when an existing file must not be replaced, and the folder is synced. Each write
 * holds a shared lock that holdAtomicWrites takes exclusively. A failure unlinks the temporary and
 * reports the step that failed, with errno as a generic error code. removeAtomicWriteTemporaries
 * deletes temporaries left behind for a given file.
 */
#include "zelvane/FileSystem/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zelvane/FileSystem/FileDescriptor.h"

namespace zelvane {

namespace {

using Step = AtomicWriteError::Step;

// A temporary file is named "<file>.tmp-<process id>-<counter>".
constexpr std::string_view temporaryMarker = ".tmp-";

// True only for "<fileName>.tmp-<digits>-<digits>". For "a.toml", the name "a.toml.tmp-412-7"
// matches, while "a.toml.tmp-412" and "a.toml.tmp-x-7" do not.
bool isTemporaryNameOf(const std::string& candidate, const std::string& fileName)
{
    const std::string prefix = fileName + std::string(temporaryMarker);
    if (!candidate.starts_with(prefix)) {
        return false;
    }
    const std::string_view rest = std::string_view(candidate).substr(prefix.size());
    const auto dash = rest.find('-');
    const auto isNumber = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && isNumber(rest.substr(0, dash)) && isNumber(rest.substr(dash + 1));
}

AtomicWriteError failure(Step step, int error)
{
    return {step, std::error_code(error, std::generic_category())};
}

// The mode the new file must end up with, when it is not just what a plain create gives.
std::optional<mode_t> wantedMode(const std::filesystem::path& target, const AtomicWriteOptions& options)
{
    if (options.mode) {
        return static_cast<mode_t>(*options.mode & std::filesystem::perms::mask);
    }
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0) {
        // Without an explicit mode, a replaced file keeps its current permission bits, including
        // the setuid, setgid and sticky bits.
        return status.st_mode & 07777;
    }
    // With no explicit mode and no existing file, the temporary keeps what open() gives at 0666
    // under the umask.
    return std::nullopt;
}

// A new file of its own beside `target`. It starts readable by the user only whenever its
// final mode is set afterwards, so content meant to be private is never open to others.
std::pair<FileDescriptor, std::filesystem::path> createTemporaryFile(const std::filesystem::path& target,
                                                                     bool modeIsSetAfterwards)
{
    // The counter is shared by all threads. Together with the process id it keeps names apart, and
    // O_EXCL rejects a leftover file with the same name.
    static std::atomic<unsigned> counter = 0;
    const mode_t createMode = modeIsSetAfterwards ? 0600 : 0666;
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path temporary = target;
        temporary += std::string(temporaryMarker) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode));
        // Only a name clash retries. After attempt 100 (101 tries), or on any other error, the
        // unopened descriptor is returned and the caller reports errno.
        if (fd.isOpen() || errno != EEXIST || attempt == 100) {
            return {std::move(fd), std::move(temporary)};
        }
    }
}

bool writeWhole(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        // EINTR retries the write. A write of zero bytes is turned into EIO, so every failure
        // leaves an errno for the caller.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        content.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Fills the open temporary file and flushes it to disk; the step that failed, with errno set.
std::optional<Step> fill(FileDescriptor& fd, std::string_view content, std::optional<mode_t> mode)
{
    // The final mode is set on the open descriptor before any content is written. A failure here
    // is reported as the Create step.
    if (mode && ::fchmod(fd.get(), *mode) != 0) {
        return Step::Create;
    }
    if (!writeWhole(fd.get(), content)) {
        return Step::Write;
    }
    if (::fsync(fd.get()) != 0) {
        return Step::Sync;
    }
    // close can report a deferred write error, so its result is checked and counted as a Write
    // failure.
    if (fd.close() != 0) {
        return Step::Write;
    }
    return std::nullopt;
}

// Atomic writes share it; holdAtomicWrites takes it alone.
std::shared_mutex& atomicWrites()
{
    static std::shared_mutex writes;
    return writes;
}

bool putInPlace(const std::filesystem::path& temporary, const std::filesystem::path& target, bool replaceExisting)
{
    if (replaceExisting) {
        return ::rename(temporary.c_str(), target.c_str()) == 0;
    }
    // link() never replaces: an existing file makes it fail with EEXIST.
    if (::link(temporary.c_str(), target.c_str()) != 0) {
        return false;
    }
    ::unlink(temporary.c_str());
    // Once link succeeds the target already holds the content, so a failed unlink of the temporary
    // name is not reported.
    return true;
}


}

const char* AtomicWriteError::stepName() const
{
    switch (step) {
    case Step::Create: return "create";
    case Step::Write: return "write";
    case Step::Sync: return "sync";
    case Step::Rename: return "rename";
    }
    return "write";
}

std::filesystem::filesystem_error AtomicWriteError::toException(const std::filesystem::path& file) const
{
    return {stepName(), file, code};
}

std::optional<AtomicWriteError> writeFileAtomically(const std::filesystem::path& file, std::string_view content,
                                                    const AtomicWriteOptions& options)
{
    const std::shared_lock writing(atomicWrites());
    const std::optional<mode_t> mode = wantedMode(file, options);
    auto [fd, temporary] = createTemporaryFile(file, mode.has_value());
    if (!fd.isOpen()) {
        return failure(Step::Create, errno);
    }
    std::optional<Step> failedStep = fill(fd, content, mode);
    if (!failedStep && !putInPlace(temporary, file, options.replaceExisting)) {
        failedStep = Step::Rename;
    }
    if (failedStep) {
        // errno is saved before close and unlink can overwrite it. fd may still be open if fill
        // stopped before its own close.
        const int error = errno;
        fd.close();
        ::unlink(temporary.c_str());
        return failure(*failedStep, error);
    }
    // The rename is in the folder's own data, which needs its own flush to be durable.
    if (const std::error_code error = flushFolder(file.parent_path())) {
        return AtomicWriteError{Step::Sync, error};
    }
    return std::nullopt;
}

std::unique_lock<std::shared_mutex> holdAtomicWrites()
{
    // Holding the returned lock makes new writeFileAtomically calls wait, and taking it waits for
    // the running ones to finish.
    return std::unique_lock(atomicWrites());
}

std::error_code flushFolder(const std::filesystem::path& folder)
{
    // An empty parent, as for a bare file name, means the current folder.
    FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // EINVAL from fsync is not treated as a failure: it comes from a descriptor that does not
    // support syncing.
    if (!fd.isOpen() || (::fsync(fd.get()) != 0 && errno != EINVAL)) {
        return {errno, std::generic_category()};
    }
    return {};
}

void removeAtomicWriteTemporaries(const std::filesystem::path& file)
{
    const std::string fileName = file.filename().string();
    const std::filesystem::path parent = file.parent_path();
    std::error_code error;
    // Errors from listing the folder and from removing entries go into `error` and are never
    // reported.
    for (const auto& entry : std::filesystem::directory_iterator(parent.empty() ? "." : parent, error)) {
        // Only this file's own temporaries match, so the file itself and other files' temporaries
        // are kept.
        if (isTemporaryNameOf(entry.path().filename().string(), fileName)) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

}
