#pragma once

// GTK in the window backend: its start with the process arguments, and its main loop.

namespace zelvane::sciter::engine {

// Starts GTK, and WebKit's choice of drawing without GL; the display is ready when GTK could
// open one.
void startGtk(int argc, char** argv);

// True once GTK has a display; windows can only be made then.
bool displayReady();

// Runs GTK's main loop until endMessageLoop. While it runs, the first SIGTERM, SIGINT or SIGHUP
// that the process gets (the end of the desktop session, `kill`, Ctrl-C, a closed terminal)
// calls `endSession` from the loop, as the end of a session does on Windows; from then on, and
// once the loop has ended, those signals take their default action. A signal that the process
// was started with ignored (nohup) stays ignored.
void runMessageLoop(void (*endSession)());

// Called by the window code when the main window is gone: the loop ends.
void endMessageLoop();

}
