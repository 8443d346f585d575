#include "StartVariables.h"

#include <cstdlib>

namespace zelvane::sciter::engine {
namespace {

struct StartVariable {
    const char* name;
    const char* value;
    bool setHere = false;
};

// GDK_GL: left on, GDK sets GL up as it opens an X display, only to choose visuals that
// suit it, and so loads and starts the system's GL driver, which takes longer than the rest
// of GTK's start. WEBKIT_DISABLE_COMPOSITING_MODE: WebKit decides once, as it makes its
// first settings, whether views could composite with GL, and sets its GL display up to learn
// it before the first view can start its page; told that they never do, it sets that display
// up only once the first page's web process has been started, so the two start side by side.
StartVariable startVariables[] = {{"GDK_GL", "disable"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}};

}

void setWindowStartVariables()
{
    for (StartVariable& variable : startVariables) {
        variable.setHere = std::getenv(variable.name) == nullptr && setenv(variable.name, variable.value, 0) == 0;
    }
}

// Taking a variable out leaves the environment where it is.
void clearWindowStartVariables()
{
    for (StartVariable& variable : startVariables) {
        if (variable.setHere) {
            unsetenv(variable.name);
            variable.setHere = false;
        }
    }
}

}
