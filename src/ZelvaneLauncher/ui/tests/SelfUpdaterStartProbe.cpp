// self_updater_start_probe <log file>: calls NativeSelfUpdaterPage.startSelfUpdaterExecutable
// in the current folder with the launcher's update folder, "./self_update", and the log going
// to <log file>. The call may end the process, so tests run it as a program of its own.
#include "zelvane/Engine/Engine.h"
#include "zelvane/Logging/LogSystem.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/UI/NativeSelfUpdaterPage.h"
#include "zelvane/VirtualFileSystem/VirtualFileSystemManager.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    zelvane::Engine engine("ZelvaneLauncher");
    zelvane::LoggerOptions options;
    options.fileSinkEnabled = true;
    options.consoleSinkEnabled = false;
    options.logFilePath = argv[1];
    engine.getManager<zelvane::Logger>()->setup(options);
    engine.getManager<zelvane::VirtualFileSystemManager>()->mapPath("/LauncherSelfUpdateDirectory", "./self_update");

    zelvane::NativeSelfUpdaterPage page(engine.getHandle());
    page.startSelfUpdaterExecutable();
    zelvane::LogSystem::instance().flush();
    return 0;
}
