#pragma once

#include <cstdint>
#include <string_view>

#include "sciter/SciterApi.h"

// The options of all windows and the script console's output. They live in the front; the
// window backend reaches them through the front's services under the same names.

namespace zelvane::sciter::engine {

struct EngineOptions {
    std::uintptr_t scriptRuntimeFeatures = 0;
    bool pxAsDip = false;

    bool allows(std::uintptr_t feature) const { return (scriptRuntimeFeatures & feature) == feature; }
};

const EngineOptions& engineOptions();

// Hands a message of the engine's own, or a page's console line or script error, to the
// program's output callback, or writes it to standard error when there is none.
void debugOutput(OutputSource source, OutputSeverity severity, std::string_view text);

// A message of the engine's own.
inline void engineMessage(OutputSeverity severity, std::string_view text)
{
    debugOutput(OutputSource::Engine, severity, text);
}

}
