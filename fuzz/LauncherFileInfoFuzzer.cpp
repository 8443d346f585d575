// The launcher file information, as the self-updater page hands it over.
#include "FuzzInput.h"
#include "zelvane/Launcher/LauncherFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zelvane::fuzz::readJsonForm<zelvane::LauncherFileInfo>(data, size);
    return 0;
}
