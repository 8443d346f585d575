#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "zelvane/Foundation/Win32Result.h"

namespace zelvane {

// A system-wide named mutex: an exclusive lock on a file in one folder that
// every user shares ("/tmp/zelvane-named-mutexes"). The system drops the lock
// when the holding process ends, however it ends. The thread that created the
// mutex owns it; only that thread can release it.
//
// The environment variable ZELVANE_NAMED_MUTEX_FOLDER, when set and not empty,
// names another folder for the lock files (made if missing). Tests give each of
// their processes one of its own, so that test runs side by side, and a real
// launcher on the same machine, never meet through the same names.
class NamedMutex;

// The folder of the lock files: ZELVANE_NAMED_MUTEX_FOLDER or the shared one.
std::filesystem::path namedMutexFolder();

// The plain handle, as releaseNamedMutex takes it.
using NamedMutexHandle = NamedMutex*;
// Shared ownership of one mutex handle. When the last owner drops it, the mutex
// is released (when that happens on the owning thread) and the handle closed.
using SharedNamedMutexHandle = std::shared_ptr<NamedMutex>;

// Creates and owns the system-wide mutex "Global\" + `name`. Errors:
// "Already exists." when it is held (by this or another process), "Access
// denied." when the lock file or its folder may not be opened, "Unable to create
// mutex." otherwise.
Win32Result<SharedNamedMutexHandle> createNamedMutex(const std::string& name);

// Releases a mutex that the calling thread owns. Otherwise `value` is false and
// the error is "Unable to release Mutex. Win32API error code: 288.".
Win32Result<bool> releaseNamedMutex(NamedMutexHandle mutex);

// True when "Global\" + `name` can't be created, that is when another process
// (or another handle of this one) holds it. The lock is tested, not taken: a
// free name is left free, and a creator at the same instant is never refused.
bool isNamedMutexHeld(const std::string& name);

}
