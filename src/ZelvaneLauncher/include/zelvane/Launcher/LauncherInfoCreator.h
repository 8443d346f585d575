#pragma once

#include <filesystem>
#include <string>

#include "zelvane/Engine/EngineHandle.h"

namespace zelvane {

// The "generate-launcher-file-info" tool: lists every regular file below
// `inputDir` with its size and checksum and writes the launcher file
// information to `outputJson`. Throws the file system's error when a folder
// cannot be walked, a file cannot be read or the document cannot be written;
// nothing is written then.
void createLauncherInfo(const EngineHandle& engine, const std::filesystem::path& inputDir,
                        const std::filesystem::path& outputJson, const std::string& downloadUrl);

}
