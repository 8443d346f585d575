/*
 * Computes a release file's checksum by reading it through a raw descriptor in 64 KiB blocks and
 * hashing each block with SHA-256, then base64url-encoding the digest. It also converts launcher
 * file entries to and from JSON, reading "totalBytes" through the checked int32 reader.
 */
#include "zelvane/Launcher/LauncherFileInfo.h"

#include <array>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "zelvane/Codec/Base64Url.h"
#include "zelvane/FileSystem/FileDescriptor.h"
#include "zelvane/HashGenerator/HashGenerator.h"
#include "zelvane/Launcher/JsonNumbers.h"

namespace zelvane {

namespace {

// 1 << 16 is 65536 bytes per read; the block lives on calculateFileHash's stack.
constexpr size_t hashBlockBytes = 1 << 16;

std::filesystem::filesystem_error readError(const std::filesystem::path& file)
{
    // Reports EIO when the failing call left errno at 0.
    return {"read", file, std::error_code(errno != 0 ? errno : EIO, std::generic_category())};
}

}

std::string calculateFileHash(const std::filesystem::path& file)
{
    auto generator = HashGenerator::create(HashType::SHA256);
    // The size query reports a missing file with the file system's own error.
    static_cast<void>(std::filesystem::file_size(file));

    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.isOpen()) {
        throw readError(file);
    }
    // Read straight into a block that is never cleared: every byte hashed was just read.
    std::array<uint8_t, hashBlockBytes> block;
    while (true) {
        // Short reads are fine, because the returned count, not the block size, is what gets
        // hashed.
        const ssize_t count = ::read(fd.get(), block.data(), block.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw readError(file);
        }
        // A count of zero means end of file, and the digest of everything read is encoded and
        // returned.
        if (count == 0) {
            return base64url::encode(generator->finish());
        }
        generator->update(block.data(), static_cast<size_t>(count));
    }
}

void to_json(nlohmann::json& json, const LauncherFileEntry& entry)
{
    json = nlohmann::json{
        {"fileRelativeURL", entry.fileRelativeURL},
        {"totalBytes", entry.totalBytes},
        {"checksum", entry.checksum},
    };
}

void from_json(const nlohmann::json& json, LauncherFileEntry& entry)
{
    // Each at() call throws the library's out_of_range error 403 when the key is missing, which
    // makes every field required.
    json.at("fileRelativeURL").get_to(entry.fileRelativeURL);
    entry.totalBytes = int32FromJson(json.at("totalBytes"));
    json.at("checksum").get_to(entry.checksum);
}

}
