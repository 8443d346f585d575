#pragma once

#include <webkit2/webkit2.h>

// The "this" scheme: "this://app/<member>" is answered with the program's data through the
// window's host callback (the program serves it from its archive); the engine's own modules
// and the page's fetch bodies and file writes live under "this://app/@...".

namespace zelvane::sciter::engine {

void registerEngineScheme(WebKitWebContext* context);

}
