#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zelvane {

// The launcher's entry logic: the single-instance checks, crash reporting, the
// engine, the command line (kept by the engine's application entry) and then a
// command-line tool or the window.
// `run` runs the window's message loop until the main window closes.
// Returns the process exit code.
int uimain(std::function<int()> run);

}
