#include "MessageLoop.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <clocale>
#include <string>

namespace zelvane::sciter::engine {
namespace {

bool gtkHasDisplay = false;
bool loopRunning = false;

// WebKit decides once, as it makes its first settings, whether views could composite: made
// now, as GTK has started, while the engine's start variables hold.
void decideWebKitCompositing()
{
    g_object_unref(webkit_settings_new());
}

}

void startGtk(int argc, char** argv)
{
    // GTK sets the environment's locale as it starts; the program has chosen its own by now,
    // which it keeps.
    const std::string programLocale = std::setlocale(LC_ALL, nullptr);
    gtkHasDisplay = gtk_init_check(&argc, &argv);
    std::setlocale(LC_ALL, programLocale.c_str());
    if (gtkHasDisplay) {
        decideWebKitCompositing();
    }
}

bool displayReady()
{
    return gtkHasDisplay;
}

void runMessageLoop()
{
    loopRunning = true;
    gtk_main();
    loopRunning = false;
}

void endMessageLoop()
{
    if (loopRunning) {
        gtk_main_quit();
    }
}

}
