/*
 * Shows the fatal warning box, records the error under the "Zelvane::Launcher" channel, then
 * flushes the log and exits.
 */
#include "zelvane/UI/FatalError.h"

#include "zelvane/Logging/FlushLogAndExit.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/Utility/MessageBox.h"

namespace zelvane {

void endOnFatalError(EngineHandle handle, const std::string& boxText, const SourceLocation& where,
                     const std::string& logText)
{
    showWarningMessageBox(boxText, "Zelvane Launcher");
    handle.getManager<Logger>()->log(where, LogLevel::Error, false, "Zelvane::Launcher", logText);
    // Leaves the process here, so the function never returns.
    flushLogAndExit();
}

}
