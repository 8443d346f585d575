#pragma once

#include <X11/Xlib.h>

#include <chrono>

// What the window watches of the test support read of the X server alike: its next event,
// and a window's bounding shape (the X shape extension).

namespace zelvane::testing {

// Waits for the display's next event until `deadline`; false when none came by then.
bool nextEvent(Display* display, XEvent& event, std::chrono::steady_clock::time_point deadline);

// Whether the window's bounding shape leaves nothing of it to be seen.
bool boundingShapeEmpty(Display* display, Window window);

// Whether `window`, whose MapNotify has just been read, was mapped with nothing of it on the
// screen: its bounding shape is empty now, or the first change of that shape since the
// mapping (which reading the shape has brought into the queue) gave the window its whole
// area back. The shape events read to tell are put back in the queue, in their order, for
// the caller to read. `shapeEventBase` is the shape extension's first event number.
bool mappedWithNothingOnScreen(Display* display, Window window, int shapeEventBase);

}
