#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelvane {

// One file of a launcher release.
struct LauncherFileEntry {
    // Path relative to the release folder, elements joined by the platform's separator.
    std::string fileRelativeURL;
    int32_t totalBytes = 0;
    // base64url (no padding) of the file's SHA-256 digest: 43 characters.
    std::string checksum;
};

// The launcher file information: the release a launcher can update itself to.
struct LauncherFileInfo {
    std::string availableVersion;
    // A file's URL is baseDownloadURL + "/" + fileRelativeURL.
    std::string baseDownloadURL;
    std::vector<LauncherFileEntry> files;
};

// The `checksum` text of a file, read block by block. Throws the file system's
// error when the file does not exist or cannot be read.
std::string calculateFileHash(const std::filesystem::path& file);

// JSON hooks, one key per field; every key is required when reading. "totalBytes" is read
// through the checked int32 conversion, so the entry's hooks are written out.
void to_json(nlohmann::json& json, const LauncherFileEntry& entry);
void from_json(const nlohmann::json& json, LauncherFileEntry& entry);
// "files" replaces the record's vector only once every element has converted.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(LauncherFileInfo, availableVersion, baseDownloadURL, files)

}
