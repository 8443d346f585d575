#pragma once

#include <string>

namespace zelvane {

// Shows a modal warning dialog with one OK button and returns when it is
// closed. Without a display (neither DISPLAY nor WAYLAND_DISPLAY set, or GTK
// can't open it) the title and the message go to standard error instead.
//
// When the environment variable ZELVANE_MESSAGE_BOX_LOG names a file, nothing
// is shown: one JSON line {"title": ..., "message": ...} is appended to that
// file. Tests read the texts from there.
void showWarningMessageBox(const std::string& message, const std::string& title);

}
