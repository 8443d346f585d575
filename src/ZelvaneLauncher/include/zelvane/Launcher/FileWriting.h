#pragma once

#include <filesystem>
#include <string_view>

namespace zelvane {

// Writes `content` to `file` through a temporary file beside it that is then
// renamed into place, so the file is either the old one or the whole new one.
// Throws the file system's error on failure and leaves no temporary file behind.
void writeFileAtomically(const std::filesystem::path& file, std::string_view content);

}
