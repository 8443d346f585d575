#pragma once

// GTK in the window backend: its start with the process arguments, and its main loop.

namespace zelvane::sciter::engine {

// Starts GTK, and WebKit's choice of drawing without GL; the display is ready when GTK could
// open one.
void startGtk(int argc, char** argv);

// True once GTK has a display; windows can only be made then.
bool displayReady();

// Runs GTK's main loop until endMessageLoop.
void runMessageLoop();

// Called by the window code when the main window is gone: the loop ends.
void endMessageLoop();

}
