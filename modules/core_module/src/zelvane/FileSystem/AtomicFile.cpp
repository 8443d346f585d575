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
        return status.st_mode & 07777;
    }
    return std::nullopt;
}

// A new file of its own beside `target`. It starts readable by the user only whenever its
// final mode is set afterwards, so content meant to be private is never open to others.
std::pair<FileDescriptor, std::filesystem::path> createTemporaryFile(const std::filesystem::path& target,
                                                                     bool modeIsSetAfterwards)
{
    static std::atomic<unsigned> counter = 0;
    const mode_t createMode = modeIsSetAfterwards ? 0600 : 0666;
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path temporary = target;
        temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode));
        if (fd.isOpen() || errno != EEXIST || attempt == 100) {
            return {std::move(fd), std::move(temporary)};
        }
    }
}

bool writeWhole(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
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
    if (mode && ::fchmod(fd.get(), *mode) != 0) {
        return Step::Create;
    }
    if (!writeWhole(fd.get(), content)) {
        return Step::Write;
    }
    if (::fsync(fd.get()) != 0) {
        return Step::Sync;
    }
    if (fd.close() != 0) {
        return Step::Write;
    }
    return std::nullopt;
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
    return true;
}

// The rename is in the folder's own data, which needs its own flush to be durable.
// File systems that cannot flush a folder answer EINVAL; they have nothing to flush.
bool syncFolderOf(const std::filesystem::path& target)
{
    const std::filesystem::path parent = target.parent_path();
    FileDescriptor folder(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.isOpen() && (::fsync(folder.get()) == 0 || errno == EINVAL);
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
        const int error = errno;
        fd.close();
        ::unlink(temporary.c_str());
        return failure(*failedStep, error);
    }
    if (!syncFolderOf(file)) {
        return failure(Step::Sync, errno);
    }
    return std::nullopt;
}

}
