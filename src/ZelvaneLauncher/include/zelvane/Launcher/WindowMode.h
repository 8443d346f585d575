#pragma once

#include "zelvane/Engine/EngineHandle.h"

namespace zelvane {

class MainFrame;

// The launcher's window mode up to its message loop: the engine options, the interface
// archive, the five global script objects, the settings start-up, the window (hidden) and the
// login page, which shows the window once it has placed itself. Answers `uimain`'s reference
// to the window, which `releaseLauncherWindow` gives back after the loop.
MainFrame* openLauncherWindow(EngineHandle handle);
void releaseLauncherWindow(MainFrame* window);

}
