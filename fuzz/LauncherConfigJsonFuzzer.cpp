// The launcher settings' JSON form, as the settings page hands it back.
#include "FuzzInput.h"
#include "zelvane/Config/LauncherConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zelvane::fuzz::readJsonForm<zelvane::LauncherConfig>(data, size);
    return 0;
}
