// The window backend as another release builds it: it tells that release, or, built with
// ZELVANE_BACKEND_BEFORE_RELEASE_CHECK, has the entry of the releases before the front checked
// the backend's release. Its entry says that it was called and ends the process: a front of
// this release must never call it.
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void refuseEntry()
{
    std::fputs("The entry of a window backend of another release was called.\n", stderr);
    std::abort();
}

}

#ifdef ZELVANE_BACKEND_BEFORE_RELEASE_CHECK
extern "C" __attribute__((visibility("default"))) const void* SciterWindowBackend(const void*, int, char**)
{
    refuseEntry();
}
#else
extern "C" __attribute__((visibility("default"))) const char* SciterWindowBackendRelease()
{
    return "another release";
}

extern "C" __attribute__((visibility("default"))) const void* SciterWindowBackendEntry(const void*, int, char**)
{
    refuseEntry();
}
#endif
