#pragma once

#include <filesystem>
#include <string>

#include "zelvane/Engine/EngineHandle.h"

namespace zelvane {

// The "generate-launcher-file-info" tool: lists every regular file below
// `inputDir` with its size and checksum and writes the launcher file
// information to `outputJson`. Throws ReleaseFolderError for an entry that
// cannot be published (see `scanReleaseFolder`, and files of 2 GiB or more)
// and for a folder of more files than the self-updater takes
// (`settings::maxLauncherFileCount`), and the file system's error when a file cannot be hashed or the document
// cannot be written; nothing is written then.
void createLauncherInfo(const EngineHandle& engine, const std::filesystem::path& inputDir,
                        const std::filesystem::path& outputJson, const std::string& downloadUrl);

}
