// The reference of the window figures: a bare GTK 3 window, 400 × 497 like the login page's,
// with one WebKitGTK view showing a small login-like page from a string. It starts the way the
// launcher starts: before GTK, it sets the two variables that the engine sets for its own
// start (GDK_GL=disable, WEBKIT_DISABLE_COMPOSITING_MODE=1; one set already is kept), so that
// neither sets up the system's GL driver before the page can load here either, and the ratio
// weighs what the launcher does beyond a bare window, not a start-up setting that only one of
// the two has. The view keeps WebKitGTK's defaults but one: it draws without hardware
// acceleration, as the engine's views do, so that both draw the same way (on Xvfb WebKitGTK's
// default composites through a software GL driver, which is slower). The page reports its
// first paint as the engine's runtime reports one (a task queued from its first animation
// frame runs once that frame has been drawn), and the program then sets the property
// _ZELVANE_FIRST_PAINT on its window, where window_figures sees it, as it sees the launcher
// window's reveal.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

namespace {

constexpr const char* Page = R"html(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Bare WebKitGTK window</title>
<style>
  body { margin: 0; height: 100vh; background: #2b5d7d; color: white; font-family: sans-serif;
         display: flex; flex-direction: column; align-items: center; justify-content: center; }
  form { width: 70%; display: flex; flex-direction: column; gap: 6px; }
  input[type=text], input[type=password] { height: 32px; }
  button { margin-top: 16px; height: 50px; }
</style>
</head>
<body>
<form>
  <label for="email">Email:</label><input id="email" type="text">
  <label for="password">Password:</label><input id="password" type="password">
  <label><input type="checkbox"> Remember me</label>
  <button type="button">LOGIN</button>
</form>
<script>
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => window.webkit.messageHandlers.painted.postMessage(0);
    channel.port2.postMessage(null);
  });
</script>
</body>
</html>)html";

constexpr int Width = 400;
constexpr int Height = 497;

void markFirstPaint(WebKitUserContentManager*, WebKitJavascriptResult*, GtkWidget* window)
{
    GdkWindow* shown = gtk_widget_get_window(window);
    Display* display = GDK_WINDOW_XDISPLAY(shown);
    const Atom mark = XInternAtom(display, "_ZELVANE_FIRST_PAINT", False);
    const long painted = 1;
    XChangeProperty(display, GDK_WINDOW_XID(shown), mark, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&painted), 1);
    XFlush(display);
}

}

int main(int argc, char** argv)
{
    setenv("GDK_GL", "disable", 0);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), Width, Height);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::painted", G_CALLBACK(markFirstPaint), window);
    webkit_user_content_manager_register_script_message_handler(content, "painted");
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), Page, nullptr);
    gtk_main();
    return 0;
}
