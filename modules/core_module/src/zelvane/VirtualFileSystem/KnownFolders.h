#pragma once

#include <filesystem>

#include "zelvane/VirtualFileSystem/KnownFolder.h"

namespace zelvane {

// The folder's path, looked up from the environment once per folder and process.
std::filesystem::path cachedKnownFolder(KnownFolder folder);

}
