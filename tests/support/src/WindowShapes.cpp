#include "WindowShapes.h"

#include <X11/extensions/shape.h>

namespace zelvane::testing {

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
    return XShapeQueryExtents(display, window, &shaped, &x, &y, &width, &height, &clipShaped, &x, &y, &clipWidth,
                              &clipHeight) != 0 &&
           shaped && (width == 0 || height == 0);
}

}
