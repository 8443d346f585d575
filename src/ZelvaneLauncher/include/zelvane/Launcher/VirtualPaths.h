#pragma once

#include "zelvane/Engine/EngineHandle.h"

namespace zelvane {

// Mounts the launcher's folders, web endpoints and page archive in the virtual file system.
void setupVirtualPaths(EngineHandle handle);

}
