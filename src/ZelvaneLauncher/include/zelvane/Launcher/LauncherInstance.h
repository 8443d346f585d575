#pragma once

#include "zelvane/Utility/NamedMutex.h"

namespace zelvane {

// The launcher runs once and never beside its self-updater: it holds the mutex
// "Zelvane_Launcher" for its whole run, and starts only while the self-updater's
// "Zelvane_LauncherUpdater" is free. Returns the launcher's mutex, which the
// caller holds until it ends, or null after the box that says why the launcher
// must end (exit code 1).
SharedNamedMutexHandle holdLauncherInstance();

}
