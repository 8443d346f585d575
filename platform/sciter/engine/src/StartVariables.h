#pragma once

// The environment variables that GTK and WebKit read once, as they start, for views that
// draw without GL. They are set when the engine is initialised, while the process still has
// one thread (setting a variable may move the environment that another thread reads), and
// taken out again once the window backend has started, so that the programs that the
// launcher starts later do not inherit them. One that the environment sets already is left
// as it is.

namespace zelvane::sciter::engine {

void setWindowStartVariables();
void clearWindowStartVariables();

}
