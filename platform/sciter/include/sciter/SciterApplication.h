#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zelvane::sciter {

// The process entry of a program with pages: loads the engine (ending the process with exit
// code -1 when it is missing), keeps the command line, starts the engine, calls `uimain` with
// a `run` that runs the message loop until the main window is gone, shuts the engine down and
// answers `uimain`'s result.
int runApplication(int argc, char** argv, const std::function<int(std::function<int()>)>& uimain);

// The command line kept by `runApplication`, the program's path first.
const std::vector<std::string>& applicationArguments();

}
