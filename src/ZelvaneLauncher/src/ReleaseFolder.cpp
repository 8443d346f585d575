/*
 * Walks a release folder depth-first and checks each entry's name, type and readability,
 * collecting regular files with their sizes. scanFolder and scanEntry call each other to descend
 * into subfolders, and the first entry that breaks a rule throws ReleaseFolderError, which ends
 * the walk. launcherFileSize narrows a file size to the int32 that the launcher file information
 * stores.
 */
#include "zelvane/Launcher/ReleaseFolder.h"

#include <cstring>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "zelvane/Foundation/StringConversion.h"

namespace zelvane {

namespace {

std::string unreadable(const std::error_code& error)
{
    return fmt::format("cannot be read: {}", error.message());
}

// Opens and closes the file, so that a file the tools could not hash is found
// before any hashing starts. Only called for regular files: a FIFO would block.
void requireReadableFile(const std::filesystem::path& path)
{
    // With O_NOFOLLOW, a file swapped for a link after the status check fails to open with ELOOP
    // instead of opening the link's target.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        throw ReleaseFolderError(path, unreadable(std::error_code(errno, std::generic_category())));
    }
    ::close(descriptor);
}

void scanFolder(const std::filesystem::path& folder, std::vector<ReleaseFile>& files);

void scanEntry(const std::filesystem::directory_entry& entry, std::vector<ReleaseFile>& files)
{
    const std::filesystem::path& path = entry.path();
    // Checked before the entry's type, so a bad name is reported for links and folders too.
    if (!isValidUtf8(path.filename().native())) {
        throw ReleaseFolderError(path, "has a name that is not valid UTF-8");
    }
    std::error_code error;
    // symlink_status describes the entry itself rather than what it points to, which is what makes
    // a link visible as a link.
    const auto status = entry.symlink_status(error);
    if (error) {
        throw ReleaseFolderError(path, unreadable(error));
    }
    if (std::filesystem::is_symlink(status)) {
        throw ReleaseFolderError(path, "is a symbolic link; a release folder may not hold links");
    }
    if (std::filesystem::is_directory(status)) {
        // Recurses into the subfolder, so each level of nesting adds a pair of stack frames.
        scanFolder(path, files);
        return;
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw ReleaseFolderError(path, "is neither a regular file nor a folder");
    }
    requireReadableFile(path);
    const uintmax_t size = entry.file_size(error);
    if (error) {
        throw ReleaseFolderError(path, unreadable(error));
    }
    files.push_back({path, size});
}

void scanFolder(const std::filesystem::path& folder, std::vector<ReleaseFile>& files)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    // Uses increment(error) so that a failure while iterating becomes an error code instead of an
    // exception; the loop stops at the first such error, and entries come in the directory's own
    // order.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        scanEntry(*entries, files);
    }
    if (error) {
        throw ReleaseFolderError(folder, unreadable(error));
    }
}

}

// Example: the path "release/a.bin" with the reason "is neither a regular file nor a folder" gives
// "\"release/a.bin\" is neither a regular file nor a folder."; the closing period is added here.
ReleaseFolderError::ReleaseFolderError(const std::filesystem::path& path, const std::string& reason)
    : std::runtime_error(fmt::format("\"{}\" {}.", escapeInvalidUtf8(path.native()), reason))
{
}

std::vector<ReleaseFile> scanReleaseFolder(const std::filesystem::path& inputFolder)
{
    std::vector<ReleaseFile> files;
    // The input folder itself gets no type check, so if it is a link, the iterator follows it.
    scanFolder(inputFolder, files);
    return files;
}

int32_t launcherFileSize(const std::filesystem::path& path, uintmax_t size)
{
    // For example, 2147483647 passes, while 2147483648 (2 GiB) throws.
    if (size > static_cast<uintmax_t>(std::numeric_limits<int32_t>::max())) {
        throw ReleaseFolderError(path, fmt::format("is {} bytes; the launcher file information holds sizes below "
                                                   "2 GiB (2147483648 bytes)",
                                                   size));
    }
    return static_cast<int32_t>(size);
}

}
