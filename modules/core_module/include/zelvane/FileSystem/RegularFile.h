#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace zelvane {

// A regular file's bytes and permission bits, as read from disk.
struct RegularFileContent {
    std::string content;
    std::filesystem::perms mode = std::filesystem::perms::none;
};

// Reads the regular file at `path` whole, never through a symbolic link (a link fails with
// ELOOP) and never waiting on a FIFO: anything that is not a regular file fails with EINVAL.
[[nodiscard]] std::error_code readRegularFile(const std::filesystem::path& path, RegularFileContent& file);

}
