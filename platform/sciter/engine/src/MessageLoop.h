#pragma once

// GTK in the window backend: its start with the process arguments, its main loop, and the modal
// loops of its dialogs.

#include <gtk/gtk.h>

namespace zelvane::sciter::engine {

// Starts GTK, and WebKit's choice of drawing without GL; the display is ready when GTK could
// open one.
void startGtk(int argc, char** argv);

// True once GTK has a display; windows can only be made then.
bool displayReady();

// Runs GTK's main loop until endMessageLoop. While it runs, the end of the desktop session for
// the program (the session-end descriptor that the program gave as an engine option has become
// readable: in its POSIX form an ending signal, such as `kill` or Ctrl-C) calls `endSession`
// from the loop, once, as the end of a session does on Windows.
void runMessageLoop(void (*endSession)());

// Called by the window code when the main window is gone: the loop ends.
void endMessageLoop();

// Runs `dialog` modally, as gtk_dialog_run does, and gives its answer. The end of the desktop
// session while it runs (or before: the descriptor stays readable) answers it with
// `answerAtSessionEnd`, as one of its buttons would, so that the page's call that opened it
// returns and the main loop's own watch can close the windows. Every modal dialog of the engine
// runs here: a loop of its own that did not watch the descriptor would keep the program running
// after the session has ended.
int runModalDialog(GtkDialog* dialog, int answerAtSessionEnd);

}
