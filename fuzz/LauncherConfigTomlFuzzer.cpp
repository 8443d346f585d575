// "launcher_config.toml" as the launcher reads it at start.
#include "FuzzInput.h"
#include "zelvane/Config/LauncherConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static zelvane::fuzz::SettingsFileInput input("launcher_config.toml");
    zelvane::fuzz::loadSettingsFile<zelvane::LauncherConfig>(input, data, size);
    return 0;
}
