/*
 * Takes the launcher's named mutex first, then checks whether the self-updater's mutex is held. If
 * either check fails, it shows a warning box and returns null; otherwise it returns the launcher's
 * mutex for the caller to hold.
 */
#include "zelvane/Launcher/LauncherInstance.h"

#include "zelvane/Utility/MessageBox.h"

namespace zelvane {

namespace {

constexpr const char* launcherCaption = "Zelvane Launcher";

}

SharedNamedMutexHandle holdLauncherInstance()
{
    auto launcherMutex = createNamedMutex("Zelvane_Launcher");
    // A non-empty error text is treated as another launcher already holding the mutex, whatever
    // the error actually was.
    if (!launcherMutex.error.empty()) {
        showWarningMessageBox("Error: Only one instance of Zelvane Launcher can exist. Aborting application.",
                              launcherCaption);
        return nullptr;
    }
    if (isNamedMutexHeld("Zelvane_LauncherUpdater")) {
        showWarningMessageBox("Error: Zelvane Launcher can't run together with Zelvane Launcher Updater. Please allow "
                              "Zelvane Launcher Updater to finish it's work. Aborting application.",
                              launcherCaption);
        return nullptr;
    }
    return launcherMutex.value;
}

}
