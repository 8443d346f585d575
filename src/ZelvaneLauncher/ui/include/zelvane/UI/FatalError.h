#pragma once

#include <string>

#include "zelvane/Engine/EngineHandle.h"
#include "zelvane/Logging/LogTypes.h"

namespace zelvane {

// Ends the launcher on an error it cannot go on from: the warning box first, which holds the
// window thread until the player closes it; then the error record at `where`, and the end
// without a shutdown, exit code 1.
[[noreturn]] void endOnFatalError(EngineHandle handle, const std::string& boxText, const SourceLocation& where,
                                  const std::string& logText);

}
