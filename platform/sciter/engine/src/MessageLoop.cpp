#include "MessageLoop.h"

#include <gtk/gtk.h>

#include <clocale>
#include <string>

namespace zelvane::sciter::engine {
namespace {

bool gtkHasDisplay = false;
bool loopRunning = false;

}

void startGtk(int argc, char** argv)
{
    // GTK sets the environment's locale as it starts; the program has chosen its own by now,
    // which it keeps.
    const std::string programLocale = std::setlocale(LC_ALL, nullptr);
    gtkHasDisplay = gtk_init_check(&argc, &argv);
    std::setlocale(LC_ALL, programLocale.c_str());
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
