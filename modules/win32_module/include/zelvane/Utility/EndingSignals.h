#pragma once

namespace zelvane {

// The end of the session for this process, in its POSIX form: SIGTERM (the desktop session
// ends, `kill`), SIGINT (Ctrl-C) and SIGHUP (the terminal closes). Once caught they never end
// the process by their default action: the first one is a request to end, which the program
// acts on at its next step, and every later one is the same request. A signal that the process
// was started with ignored stays ignored. Programs that the process starts get the default
// actions back.

// Catches the ending signals from now on; the first thing that `main` does.
void catchEndingSignals();

// The first ending signal that came, 0 while none has.
int endingSignal();

// A descriptor that becomes readable when the first ending signal comes, and stays readable:
// any number of waits and loops can watch it (poll, a main loop's file source) without taking
// anything from it. -1 while the ending signals are not caught.
int endingSignalDescriptor();

}
