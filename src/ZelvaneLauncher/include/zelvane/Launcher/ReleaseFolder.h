#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvane {

// A regular file found below a release folder.
struct ReleaseFile {
    // The input folder joined with the file's path relative to it.
    std::filesystem::path path;
    uintmax_t size = 0;
};

// An entry of a release folder that cannot be published. The text is the
// quoted path (bytes that are not UTF-8 written as "\xNN") and the reason:
// "\"release/link\" is a symbolic link; a release folder may not hold links."
class ReleaseFolderError : public std::runtime_error {
public:
    ReleaseFolderError(const std::filesystem::path& path, const std::string& reason);
};

// The walk both release tools share, so that they publish the same files.
// Every entry below `inputFolder` must be a folder or a regular file that can
// be read and whose name is valid UTF-8. Symbolic links are refused: a link
// can name a file outside the release or the same file twice, and nothing a
// release needs is a link. The input folder itself may be a link. Throws
// ReleaseFolderError for the first entry that breaks a rule, before any file
// is hashed. The files come in no defined order.
std::vector<ReleaseFile> scanReleaseFolder(const std::filesystem::path& inputFolder);

// A launcher file's size as the launcher file information holds it (32-bit).
// Throws ReleaseFolderError for a file of 2 GiB or more.
int32_t launcherFileSize(const std::filesystem::path& path, uintmax_t size);

}
