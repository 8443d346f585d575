#pragma once

#include <webkit2/webkit2.h>

// The memory bound of a page's web process, which the engine's web context gives WebKit.

namespace zelvane::sciter::engine {

// The most memory that a page's web process may hold for longer than a moment: WebKit asks the
// page to give memory back as the process nears it, and ends a process that stays past it.
inline constexpr unsigned WebProcessMemoryLimitMiB = 384;

// The settings of the bound, for the caller to free: WebKit reads the web process's memory
// every half second; past 0.8 of the limit it asks the page to give memory back gently, past
// 0.9 urgently, and at the limit it ends the process. A spike shorter than the poll is not seen.
WebKitMemoryPressureSettings* webProcessMemoryBound();

}
