#include "MessageLoop.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <clocale>
#include <string>

namespace zelvane::sciter::engine {
namespace {

bool gtkHasDisplay = false;
bool loopRunning = false;

// A variable of the environment that GTK or WebKit reads once, as it starts, set for that
// start only, so that the programs that the launcher starts later do not inherit it. One
// that the environment sets already is left as it is.
class StartVariable {
public:
    StartVariable(const char* name, const char* value) : variable(name), set(g_getenv(name) == nullptr)
    {
        if (set) {
            g_setenv(variable, value, TRUE);
        }
    }
    ~StartVariable()
    {
        if (set) {
            g_unsetenv(variable);
        }
    }
    StartVariable(const StartVariable&) = delete;
    StartVariable& operator=(const StartVariable&) = delete;

private:
    const char* variable;
    bool set;
};

// The views draw without GL, and GTK draws them without it. Left on, GDK sets GL up as it
// opens an X display, only to choose visuals that suit it, and so loads and starts the
// system's GL driver, which takes longer than the rest of GTK's start.
bool openDisplayWithoutGl(int& argc, char**& argv)
{
    const StartVariable noGdkGl("GDK_GL", "disable");
    return gtk_init_check(&argc, &argv);
}

// WebKit decides once, as it makes its first settings, whether views could composite with
// GL, and sets its GL display up to learn it, before the first view can start its page. Told
// that they never do, it sets that display up only once the first page's web process has
// been started, so the two start side by side.
void decideWebKitWithoutGl()
{
    const StartVariable noCompositing("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
    g_object_unref(webkit_settings_new());
}

}

void startGtk(int argc, char** argv)
{
    // GTK sets the environment's locale as it starts; the program has chosen its own by now,
    // which it keeps.
    const std::string programLocale = std::setlocale(LC_ALL, nullptr);
    gtkHasDisplay = openDisplayWithoutGl(argc, argv);
    std::setlocale(LC_ALL, programLocale.c_str());
    if (gtkHasDisplay) {
        decideWebKitWithoutGl();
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
