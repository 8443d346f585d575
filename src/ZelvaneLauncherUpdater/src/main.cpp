// ZelvaneLauncherUpdater: installs a launcher update. The launcher has filled
// "./self_update", put this program into the installation folder, started it
// there and closed. The program waits for the launcher to end, copies the
// update over the installation, removes the update folder and starts the
// launcher again. It reads no arguments; the working folder is the
// installation folder.
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "zelvane/Engine/Engine.h"
#include "zelvane/LauncherUpdater/UpdateInstallation.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/Utility/MessageBox.h"
#include "zelvane/Utility/NamedMutex.h"
#include "zelvane/Utility/Process.h"

namespace zelvane {

namespace {

constexpr const char* engineName = "ZelvaneLauncherUpdater";
constexpr const char* ownMutexName = "Zelvane_LauncherUpdater";
constexpr const char* launcherMutexName = "Zelvane_Launcher";
constexpr int launcherMutexProbes = 10;
constexpr std::chrono::seconds probeInterval{1};
constexpr const char* updateFolder = "./self_update";
constexpr const char* installationFolder = ".";
constexpr const char* updaterFileName = "ZelvaneLauncherUpdater.exe";
constexpr const char* launcherFileName = "ZelvaneLauncher.exe";
constexpr const char* launcherProgram = "./ZelvaneLauncher.exe";
constexpr uint32_t launcherCreationFlags = DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT;
constexpr const char* logFilePath = "./log/self_updater_log.txt";
constexpr const char* boxCaption = "Zelvane Launcher Updater";
constexpr const char* launcherRunningBoxCaption = "ZelvaneLauncherUpdater";
constexpr const char* logCategory = "Zelvane::LauncherUpdater";

constexpr int exitLauncherStarted = 0;
constexpr int exitFailure = 1;

class Updater {
public:
    explicit Updater(Logger& logger) : logger(logger) {}

    int run()
    {
        auto ownMutex = createNamedMutex(ownMutexName);
        if (!ownMutex.value) {
            fail("Only one instance of LauncherUpdater can work. Aborting application.", boxCaption);
            return exitFailure;
        }
        const UpdateInstallation installation(updateFolder, installationFolder, updaterFileName, launcherFileName);
        if (!waitForLauncherToEnd() || !installUpdate(installation)) {
            return exitFailure;
        }
        removeUpdateFolder();
        // The journal goes before the launcher starts: a launcher that finds one
        // hands the update over to this program, so it would come back here.
        // A run cut short before this point is run again by the launcher's next start.
        if (!finishUpdate(installation)) {
            return exitFailure;
        }
        // Released before the launcher starts, so that its own start-up check
        // never finds this program still running.
        releaseNamedMutex(ownMutex.value.get());
        ownMutex.value.reset();
        return startLauncher();
    }

private:
    // Shows `message` with "Error: " before it and logs it as it is.
    void fail(
        const std::string& message, const char* caption, const SourceLocation& location = SourceLocation::current())
    {
        showWarningMessageBox("Error: " + message, caption);
        logger.log(location, LogLevel::Error, false, logCategory, message);
    }

    bool waitForLauncherToEnd()
    {
        for (int probe = 1; isNamedMutexHeld(launcherMutexName); ++probe) {
            if (probe == launcherMutexProbes) {
                fail("Unable to start ZelvaneLauncherUpdater while ZelvaneLauncher is already running. Aborting "
                     "application.",
                    launcherRunningBoxCaption);
                return false;
            }
            std::this_thread::sleep_for(probeInterval);
        }
        return true;
    }

    bool installUpdate(const UpdateInstallation& installation)
    {
        const auto failure = installation.install();
        if (!failure) {
            return true;
        }
        showWarningMessageBox("Error: Unable to copy update files. Aborting application.", boxCaption);
        const std::string what = failure->step == UpdateCopyFailure::Step::CreateFolder
            ? "Unable to create directory. Aborting application. Director:"
            : "Unable to copy update files. Aborting application. File:";
        logger.log(SourceLocation::current(), LogLevel::Error, false, logCategory,
            what + failure->path.string() + ". Err: " + failure->errorMessage);
        return false;
    }

    bool finishUpdate(const UpdateInstallation& installation)
    {
        const auto failure = installation.finish();
        if (!failure) {
            return true;
        }
        showWarningMessageBox(
            "Error: Unable to remove update files. Please delete " + failure->path.string() + " manually.", boxCaption);
        logger.log(SourceLocation::current(), LogLevel::Error, false, logCategory,
            "Unable to remove the update journal. Aborting application. File:" + failure->path.string() +
                ". Err: " + failure->errorMessage);
        return false;
    }

    // A folder left behind is only untidy: the launcher is started all the same.
    void removeUpdateFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(updateFolder, error);
        if (error) {
            const auto folder = std::filesystem::absolute(updateFolder, error).lexically_normal();
            showWarningMessageBox(
                "Error: Unable to remove update files. Please delete " + folder.string() + " manually.", boxCaption);
        }
    }

    int startLauncher()
    {
        const auto started = createProcess(launcherProgram, "", launcherCreationFlags);
        if (!started.error.empty()) {
            fail("Unable to launch ZelvaneLauncher.exe." + started.error, boxCaption);
            return exitFailure;
        }
        if (!started.value.thread || !started.value.process) {
            fail("Unable to launch ZelvaneLauncher.exe.", boxCaption);
            return exitFailure;
        }
        return exitLauncherStarted;
    }

    Logger& logger;
};

LoggerOptions updaterLogOptions()
{
    LoggerOptions options;
    options.fileSinkEnabled = true;
    options.logFilePath = logFilePath;
    return options;
}

// The log is where every failure is reported, so the program does not go on
// without it; the box is the only way left to say why.
bool setUpLog(Logger& logger)
{
    try {
        logger.setup(updaterLogOptions());
        return true;
    } catch (const std::exception& error) {
        showWarningMessageBox(std::string("Error: Unable to open the log file ") + logFilePath +
                ". Aborting application. Err: " + error.what(),
            boxCaption);
        return false;
    }
}

}

}

int main()
{
    // The engine is never started: it only provides the logger.
    const auto engine = std::make_unique<zelvane::Engine>(zelvane::engineName);
    auto& logger = *engine->getManager<zelvane::Logger>();
    if (!zelvane::setUpLog(logger)) {
        return zelvane::exitFailure;
    }
    return zelvane::Updater(logger).run();
}
