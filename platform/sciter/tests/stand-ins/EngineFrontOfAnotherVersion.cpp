// The engine library's front as a release of another table version builds it: its table tells
// that version and holds no calls, which a program of this release must never reach.
#include "sciter/SciterApi.h"

extern "C" __attribute__((visibility("default"))) const zelvane::sciter::SciterApi* SciterAPI()
{
    static zelvane::sciter::SciterApi api{};
    api.version = zelvane::sciter::SciterApiVersion - 1;
    return &api;
}
