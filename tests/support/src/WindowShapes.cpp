/*
 * Reads X events with a deadline and inspects a window's bounding shape through the X shape
 * extension. Together these tell whether a window that was just mapped shows anything.
 */
#include "WindowShapes.h"

#include <X11/extensions/shape.h>
#include <poll.h>

#include <vector>

namespace zelvane::testing {

bool nextEvent(Display* display, XEvent& event, std::chrono::steady_clock::time_point deadline)
{
    while (XPending(display) == 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd request{ConnectionNumber(display), POLLIN, 0};
        // poll waits on the connection's socket for at most the time left. An error, or the
        // deadline passing, gives false, while newly queued events end the loop.
        if (left <= 0 || poll(&request, 1, static_cast<int>(left)) < 0) {
            return false;
        }
    }
    XNextEvent(display, &event);
    return true;
}

bool boundingShapeEmpty(Display* display, Window window)
{
    Bool shaped = False;
    Bool clipShaped = False;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned clipWidth = 0;
    unsigned clipHeight = 0;
    // Both origins go into the same x and y because only sizes matter. The shape is empty only
    // when the query succeeds, the window is shaped, and its width or height is 0.
    return XShapeQueryExtents(display, window, &shaped, &x, &y, &width, &height, &clipShaped, &x, &y, &clipWidth,
                              &clipHeight) != 0 &&
           shaped && (width == 0 || height == 0);
}

bool mappedWithNothingOnScreen(Display* display, Window window, int shapeEventBase)
{
    if (boundingShapeEmpty(display, window)) {
        return true;
    }
    bool unseen = false;
    std::vector<XEvent> read;
    XEvent event;
    while (XCheckTypedWindowEvent(display, window, shapeEventBase + ShapeNotify, &event)) {
        read.push_back(event);
        const auto& shape = reinterpret_cast<const XShapeEvent&>(event);
        // Only the first bounding-shape event decides. A bounding shape that was removed (shaped
        // false) means the window got its whole area back.
        if (shape.kind == ShapeBounding) {
            unseen = !shape.shaped;
            break;
        }
    }
    // Each event put back goes first in the queue: the last one read goes back first.
    for (auto back = read.rbegin(); back != read.rend(); ++back) {
        XPutBackEvent(display, &*back);
    }
    return unseen;
}

}
