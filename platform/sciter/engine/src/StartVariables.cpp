#include "StartVariables.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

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

// The desktop's start-up notification: GTK takes these out of the environment as it opens the
// display, so that no program started later claims the notification of the launcher's start.
constexpr std::string_view startUpIdVariables[] = {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"};

bool isStartUpId(std::string_view entry)
{
    const std::string_view name = entry.substr(0, entry.find('='));
    return std::ranges::find(startUpIdVariables, name) != std::ranges::end(startUpIdVariables);
}

std::vector<std::string>& environmentBeforeStartVariables()
{
    static std::vector<std::string> entries;
    return entries;
}

}

void setWindowStartVariables()
{
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!isStartUpId(*entry)) {
            environmentBeforeStartVariables().emplace_back(*entry);
        }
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
