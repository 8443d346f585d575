/*
 * Writes a whole file to a temporary sibling and then renames it over the target, so the target
 * holds either its old or its new content. If either step fails, the temporary file is removed and
 * a filesystem_error naming the file is thrown.
 */
#include "zelvane/Launcher/FileWriting.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace zelvane {

namespace {

std::filesystem::path temporaryPathBeside(const std::filesystem::path& file)
{
    auto temporary = file;
    // Example: "info.json" becomes "info.json.tmp-4211" in process 4211; the process ID keeps two
    // processes' temporary files apart.
    temporary += ".tmp-" + std::to_string(getpid());
    return temporary;
}

[[noreturn]] void throwWriteError(const std::filesystem::path& file, const std::filesystem::path& temporary)
{
    // errno is cleared before the write, so 0 here means the stream failed without setting it; EIO
    // is reported in that case.
    const std::error_code error(errno != 0 ? errno : EIO, std::generic_category());
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw std::filesystem::filesystem_error("write", file, error);
}

}

void writeFileAtomically(const std::filesystem::path& file, std::string_view content)
{
    const auto temporary = temporaryPathBeside(file);
    errno = 0;
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream.write(content.data(), static_cast<std::streamsize>(content.size()));
        stream.flush();
        if (!stream) {
            throwWriteError(file, temporary);
        }
    }
    std::error_code error;
    // The temporary file is in the same folder as the target, so the rename replaces the target in
    // one step rather than copying it.
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::filesystem::filesystem_error("rename", temporary, file, error);
    }
}

}
