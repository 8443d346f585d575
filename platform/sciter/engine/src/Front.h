#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sciter/SciterApi.h"

// The options of all windows, the script console's output and the environment of the
// programs that the engine starts. They live in the front; the window backend reaches them
// through the front's services under the same names.

namespace zelvane::sciter::engine {

struct EngineOptions {
    std::uintptr_t scriptRuntimeFeatures = 0;
    bool pxAsDip = false;
    int sessionEndDescriptor = -1;

    bool allows(std::uintptr_t feature) const { return (scriptRuntimeFeatures & feature) == feature; }
};

const EngineOptions& engineOptions();

// Hands a message of the engine's own, or a page's console line or script error, to the
// program's output callback, or writes it to standard error when there is none.
void debugOutput(OutputSource source, OutputSeverity severity, std::string_view text);

// The environment that the engine starts programs with: the process's as it was when the
// engine was initialised, before its start variables, and without the desktop's start-up ID
// (DESKTOP_STARTUP_ID, XDG_ACTIVATION_TOKEN), which GTK takes out as it opens the display
// ("NAME=value" texts in their order).
const std::vector<std::string>& startEnvironment();

// A message of the engine's own.
inline void engineMessage(OutputSeverity severity, std::string_view text)
{
    debugOutput(OutputSource::Engine, severity, text);
}

}
