#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sciter/SciterApi.h"

// The application's run: start, message loop, shutdown, the options of all windows and the
// script console's output.

namespace zelvane::sciter::engine {

int SciterExec(AppCommand command, int argc, const char* const* argv);
bool SciterSetOption(WindowHandle window, EngineOption option, std::uintptr_t value);
void SciterSetupDebugOutput(WindowHandle window, void* param, DebugOutputCallback callback);

// The process arguments that SciterExec(Init) kept, for the start of GTK.
const std::vector<std::string>& initArguments();

}
