#include "WindowShape.h"

#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <initializer_list>

namespace zelvane::sciter::engine {
namespace {

// On X the shapes are set on the window itself. GDK would only hand a shape to the X server
// the next time it works out what of the window is visible, which for a window that is not
// yet mapped is when it first draws, and for a window being revealed a frame later: a window
// would be mapped with its whole area on the screen, and appear later than it is revealed.
// GDK is not told of these shapes, so it never sets its own over them.
void setXShapes(GdkWindow* window, bool nothing)
{
    Display* display = GDK_WINDOW_XDISPLAY(window);
    const Window id = GDK_WINDOW_XID(window);
    for (const int kind : {ShapeBounding, ShapeInput}) {
        if (nothing) {
            XShapeCombineRectangles(display, id, kind, 0, 0, nullptr, 0, ShapeSet, YXBanded);
        } else {
            XShapeCombineMask(display, id, kind, 0, 0, None, ShapeSet);
        }
    }
    gdk_display_flush(gdk_window_get_display(window));
}

// Elsewhere GTK's own shapes: on Wayland only the input shape has an effect.
void setGtkShapes(GtkWidget* window, bool nothing)
{
    cairo_region_t* region = nothing ? cairo_region_create() : nullptr;
    gtk_widget_shape_combine_region(window, region);
    gtk_widget_input_shape_combine_region(window, region);
    if (region != nullptr) {
        cairo_region_destroy(region);
    }
}

void setShapes(GtkWidget* window, bool nothing)
{
    GdkWindow* realized = gtk_widget_get_window(window);
    if (realized != nullptr && GDK_IS_X11_WINDOW(realized)) {
        setXShapes(realized, nothing);
    } else {
        setGtkShapes(window, nothing);
    }
}

}

void shapeToNothing(GtkWidget* window)
{
    gtk_widget_realize(window);
    setShapes(window, true);
}

void restoreShape(GtkWidget* window)
{
    setShapes(window, false);
}

}
