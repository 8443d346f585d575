#include "Launch.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "Front.h"

namespace zelvane::sciter::engine {
namespace {

bool isWebAddress(const std::string& address)
{
    std::string lower = address.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool web = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
    return web && g_uri_is_valid(address.c_str(), G_URI_FLAGS_NONE, nullptr);
}

// The handler gets the environment that the launcher started with, as a list of its own: the
// engine's start variables stay set in the process, since taking them out would change its
// environment under the reads of its other threads.
std::vector<gchar*> handlerEnvironment()
{
    std::vector<gchar*> entries;
    for (const std::string& entry : startEnvironment()) {
        entries.push_back(const_cast<gchar*>(entry.c_str()));
    }
    entries.push_back(nullptr);
    return entries;
}

}

std::string launchAddress(const std::string& address)
{
    if (!isWebAddress(address)) {
        return "Only web addresses are opened: \"" + address + "\".";
    }
    gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(address.c_str()), nullptr};
    GError* error = nullptr;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_DO_NOT_REAP_CHILD);
    std::vector<gchar*> environment = handlerEnvironment();
    GPid pid = 0;
    if (!g_spawn_async(nullptr, argv, environment.data(), flags, nullptr, nullptr, &pid, &error)) {
        std::string text = std::string("Unable to open ") + address + ": " + error->message;
        g_error_free(error);
        return text;
    }
    // Reaped from the main loop, so no handler process is left behind as a zombie.
    g_child_watch_add(pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
    return {};
}

}
