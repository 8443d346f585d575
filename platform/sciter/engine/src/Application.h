#pragma once

#include <cstdint>
#include <string_view>

#include "sciter/SciterApi.h"

// The application's run: start, message loop, shutdown, the options of all windows and the
// script console's output.

namespace zelvane::sciter::engine {

int SciterExec(AppCommand command, int argc, const char* const* argv);
bool SciterSetOption(WindowHandle window, EngineOption option, std::uintptr_t value);
void SciterSetupDebugOutput(WindowHandle window, void* param, DebugOutputCallback callback);

struct EngineOptions {
    std::uintptr_t scriptRuntimeFeatures = 0;
    bool pxAsDip = false;

    bool allows(std::uintptr_t feature) const { return (scriptRuntimeFeatures & feature) == feature; }
};

const EngineOptions& engineOptions();

// True once GTK has a display; windows can only be made then.
bool displayReady();

// Hands a script console line or a script error to the program's output callback, or writes
// it to standard error when there is none.
void debugOutput(OutputSeverity severity, std::string_view text);

// Called by the window code when the main window is gone: the loop ends.
void endMessageLoop();

}
