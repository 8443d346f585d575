#pragma once

#include <webkit2/webkit2.h>

// The one web context of the engine's windows: ephemeral (nothing of a page is kept on disk),
// with the "this" scheme served from the program, the web processes' memory bound
// (MemoryBound.h), and automation allowed only when the environment asks for it.

namespace zelvane::sciter::engine {

WebKitWebContext* engineWebContext();

// True when ZELVANE_UI_AUTOMATION is "1": a WebDriver session may then drive the window.
bool automationRequested();

// The page scale of our own on top of the display's: ZELVANE_UI_SCALE (a positive number,
// 1 when unset), the way a desktop's fractional scaling would set it.
double userInterfaceScale();

}
