#include "StartVariables.h"

#include <unistd.h>

#include <cstdlib>

#include "Front.h"

namespace zelvane::sciter::engine {
namespace {

struct StartVariable {
    const char* name;
    const char* value;
};

// GDK_GL: left on, GDK sets GL up as it opens an X display, only to choose visuals that
// suit it, and so loads and starts the system's GL driver, which takes longer than the rest
// of GTK's start. WEBKIT_DISABLE_COMPOSITING_MODE: WebKit decides once, as it makes its
// first settings, whether views could composite with GL, and sets its GL display up to learn
// it before the first view can start its page; told that they never do, it sets that display
// up only once the first page's web process has been started, so the two start side by side.
constexpr StartVariable startVariables[] = {{"GDK_GL", "disable"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}};

std::vector<std::string>& environmentBeforeStartVariables()
{
    static std::vector<std::string> entries;
    return entries;
}

}

void setWindowStartVariables()
{
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environmentBeforeStartVariables().emplace_back(*entry);
    }
    for (const StartVariable& variable : startVariables) {
        setenv(variable.name, variable.value, 0);
    }
}

const std::vector<std::string>& startEnvironment()
{
    return environmentBeforeStartVariables();
}

}
