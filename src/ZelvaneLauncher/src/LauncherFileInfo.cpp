#include "zelvane/Launcher/LauncherFileInfo.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "zelvane/Codec/Base64Url.h"
#include "zelvane/HashGenerator/HashGenerator.h"
#include "zelvane/Launcher/JsonNumbers.h"

namespace zelvane {

namespace {

constexpr size_t hashBlockBytes = 1 << 16;

std::filesystem::filesystem_error readError(const std::filesystem::path& file)
{
    return {"read", file, std::error_code(errno != 0 ? errno : EIO, std::generic_category())};
}

}

std::string calculateFileHash(const std::filesystem::path& file)
{
    auto generator = HashGenerator::create(HashType::SHA256);
    // The size query reports a missing file with the file system's own error.
    static_cast<void>(std::filesystem::file_size(file));

    errno = 0;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        throw readError(file);
    }
    std::array<char, hashBlockBytes> block{};
    while (stream) {
        stream.read(block.data(), block.size());
        generator->update(reinterpret_cast<const uint8_t*>(block.data()), static_cast<size_t>(stream.gcount()));
    }
    if (stream.bad()) {
        throw readError(file);
    }
    return base64url::encode(generator->finish());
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
    json.at("fileRelativeURL").get_to(entry.fileRelativeURL);
    entry.totalBytes = int32FromJson(json.at("totalBytes"));
    json.at("checksum").get_to(entry.checksum);
}

}
