#pragma once

namespace zelvane::testing {

// A box on the screen or on a page: its top left corner and its size, in pixels.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

}
