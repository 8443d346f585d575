#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zelvane {

// Keeps the process arguments (program path first) for `uimain`.
void keepProcessArguments(int argc, char** argv);

// The launcher's entry logic: the single-instance checks, crash reporting, the
// engine, the command line and then a command-line tool or the window.
// `run` runs the window's message loop until the main window closes.
// Returns the process exit code.
int uimain(std::function<int()> run);

}
