#pragma once

// The environment variables that GTK and WebKit read once, as they start, for views that
// draw without GL. They are set when the engine is initialised, while the process still has
// one thread, and stay set: setting or taking out a variable may move the environment while
// another thread reads it (getenv takes no lock), and once the window backend starts, the
// launcher runs several threads, the crash-report transport's among them, which reads it.
// So that the programs that the engine starts do not inherit them, it starts them with a
// copy of the environment taken just before (`startEnvironment`, Front.h). One that the
// environment sets already is left as it is.

namespace zelvane::sciter::engine {

void setWindowStartVariables();

}
