#pragma once

#include <string>

// Opens a web address with the desktop's default handler (xdg-open, found on PATH), started
// with the engine's `startEnvironment`.
// Only http and https addresses are opened: the addresses come from documents that the
// launcher downloads, and any other kind (a file, a program) could run something.
// Answers an error text, empty when the handler was started.

namespace zelvane::sciter::engine {

std::string launchAddress(const std::string& address);

}
