#include "MemoryBound.h"

namespace zelvane::sciter::engine {

WebKitMemoryPressureSettings* webProcessMemoryBound()
{
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, WebProcessMemoryLimitMiB);
    // WebKit takes each threshold only between its neighbours as they stand: the strict one
    // above the conservative one (0.33 at first) and the conservative one below the strict one
    // (0.5 at first), the kill threshold above the strict one. So the strict one comes first.
    webkit_memory_pressure_settings_set_strict_threshold(settings, 0.9);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.8);
    webkit_memory_pressure_settings_set_kill_threshold(settings, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(settings, 0.5);
    return settings;
}

}
