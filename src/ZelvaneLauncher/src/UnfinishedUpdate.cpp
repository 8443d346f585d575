#include "zelvane/Launcher/UnfinishedUpdate.h"

#include <filesystem>
#include <iostream>

#include "zelvane/Launcher/CommandLine.h"
#include "zelvane/Launcher/LauncherInstance.h"
#include "zelvane/LauncherUpdater/UpdateInstallation.h"
#include "zelvane/Utility/MessageBox.h"
#include "zelvane/Utility/Process.h"

namespace zelvane {

namespace {

constexpr const char* installationFolder = ".";
constexpr const char* updaterProgram = "./ZelvaneLauncherUpdater.exe";

// Whether the start opens the window: the command line parses, with neither a
// release tool nor help in it.
bool opensWindow(const std::vector<std::string>& arguments)
{
    EngineHandle noEngine;
    bool commandSelected = false;
    CommandLine commandLine(noEngine, commandSelected);
    try {
        commandLine.parse(arguments);
    } catch (const args::Error&) {
        return false;
    }
    return !commandSelected;
}

void refuseCommand()
{
    std::error_code error;
    std::cerr << "Error: The self-update of Zelvane Launcher in " << std::filesystem::current_path(error).string()
              << " is unfinished. Start ZelvaneLauncher.exe without a command to finish it; until then no command "
                 "runs."
              << std::endl;
}

// The launcher's mutex is held until the self-updater is started, and released
// as the launcher ends, which the self-updater waits for.
int startSelfUpdater()
{
    const SharedNamedMutexHandle launcherMutex = holdLauncherInstance();
    if (!launcherMutex) {
        return 1;
    }
    const auto started = createProcess(updaterProgram, "", DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT);
    if (!started.error.empty()) {
        showWarningMessageBox("Error: Unable to launch ZelvaneLauncherUpdater.exe to finish the update of Zelvane "
                              "Launcher. " + started.error + ". Aborting application.",
                              "Zelvane Launcher");
        return 1;
    }
    return 0;
}

}

std::optional<int> handOverUnfinishedUpdate(const std::vector<std::string>& arguments)
{
    if (!hasUnfinishedUpdate(installationFolder)) {
        return std::nullopt;
    }
    if (!opensWindow(arguments)) {
        refuseCommand();
        return 1;
    }
    return startSelfUpdater();
}

}
