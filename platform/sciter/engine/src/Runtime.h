#pragma once

#include <string>
#include <string_view>
#include <vector>

// The script runtime that every page gets, and the document rules that come with it.

namespace zelvane::sciter::engine {

// Injected into every page before its own scripts: components, JSX, `Window.this`, the
// native objects, fetch, the window roles and the script console.
std::string_view runtimeScript();
// The sources of the modules "@env" and "@sys".
std::string_view envModule();
std::string_view sysModule();
// The body of the function through which the engine hands an event (the argument "event",
// JSON text) to the page's runtime.
std::string_view deliveryFunctionBody();

// The Content-Security-Policy of every page: scripts only from the archive, and string code
// (eval and its kind) refused unless the script runtime features allow it; images only from
// the archive and from blobs that the page made, so that a picture from the web comes
// through the native fetch and its bound, never straight into the web view.
std::string contentSecurityPolicy();
// The document with the engine's import map ("@env", "@sys") as the first element of its head.
std::vector<unsigned char> withImportMap(std::vector<unsigned char> document);

}
