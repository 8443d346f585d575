#pragma once

#include <gtk/gtk.h>

// A window that is mapped, and so drawn into, while nothing of it is to be seen yet: its
// shape for the screen and for the pointer is taken to nothing, and later given back.

namespace zelvane::sciter::engine {

// Realizes the window if it is not yet, and takes its shape to nothing.
void shapeToNothing(GtkWidget* window);
// Gives the window its whole area back, at once.
void restoreShape(GtkWidget* window);

}
