#pragma once

#include <X11/Xlib.h>

namespace zelvane::testing {

// Whether the window's bounding shape (the X shape extension) leaves nothing of it to be seen.
bool boundingShapeEmpty(Display* display, Window window);

}
