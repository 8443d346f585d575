#include "zelvane/Launcher/UiMain.h"

#include <clocale>
#include <exception>
#include <iostream>
#include <string>
#include <string.h>

#include <fmt/format.h>
#include <sentry.h>

#include "zelvane/Launcher/BuildSettings.h"
#include "zelvane/Launcher/CommandLine.h"
#include "zelvane/Launcher/CommandStop.h"
#include "zelvane/Launcher/EngineHost.h"
#include "zelvane/Launcher/LauncherInstance.h"
#include "sciter/SciterApplication.h"
#include "zelvane/Launcher/VirtualPaths.h"
#include "zelvane/Launcher/WebEndpoints.h"
#include "zelvane/Launcher/WindowMode.h"
#include "zelvane/LauncherUpdater/UpdateInstallation.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/Utility/EndingSignals.h"

namespace zelvane {

namespace {

constexpr const char* logCategory = "Zelvane::Launcher";

std::string crashReportDsn()
{
    // The key is the DSN's user part: "<scheme>://<key>@<host>/<project>".
    const std::string origin = webOrigin(WebHost::crashReportIngest);
    const std::size_t authority = origin.find("://") + 3;
    return fmt::format("{}{}@{}/{}", origin.substr(0, authority), settings::crashReportKey, origin.substr(authority),
                       settings::crashReportProject);
}

void startCrashReporting(const std::string& release)
{
    sentry_options_t* options = sentry_options_new();
    sentry_options_set_dsn(options, crashReportDsn().c_str());
    sentry_options_set_release(options, release.c_str());
    sentry_options_set_handler_path(options, "./external/crashpad/crashpad_handler.exe");
    sentry_options_set_database_path(options, "./external/crashpad/database");
    sentry_init(options);

    sentry_value_t user = sentry_value_new_object();
    sentry_value_set_by_key(user, "ip_address", sentry_value_new_string("{{auto}}"));
    sentry_set_user(user);
}

void logLine(EngineHandle handle, LogLevel level, const std::string& message,
             std::source_location location = std::source_location::current())
{
    handle.getManager<Logger>()->log(SourceLocation::current(location), level, false, logCategory, message);
}

// Runs the tool the command line chose. A tool reports a failure by throwing:
// its message goes to the log and to standard error, and the command ends with 1.
// SIGTERM, SIGINT and SIGHUP stop the tool with 1 too, with nothing half written.
int runDeferredCommand(EngineHost& engineHost, EngineHandle handle)
{
    try {
        const CommandStopOnSignals stopOnSignals(handle);
        deferredCommand();
    } catch (const std::exception& error) {
        logLine(handle, LogLevel::Error, fmt::format("Argument Command failed: {}", error.what()));
        std::cerr << "Error: " << error.what() << std::endl;
        engineHost.stop();
        return 1;
    }
    logLine(handle, LogLevel::Info, "Argument Command is completed, shutting-down.");
    engineHost.stop();
    return 0;
}

// The window on the login page and its message loop, then the shutdown in its order: the
// engine (the torrent session with it), crash reporting, the window object. An ending signal
// that came before the window opens ends the start here, as closing the window would; one that
// comes later closes the window from the loop.
int runWindowMode(EngineHost& engineHost, EngineHandle handle, const std::function<int()>& run)
{
    MainFrame* window = nullptr;
    int result = 0;
    if (const int signal = endingSignal()) {
        logLine(handle, LogLevel::Info,
                fmt::format("Zelvane Launcher stopped by SIG{} before its window opened.", sigabbrev_np(signal)));
    } else {
        window = openLauncherWindow(handle);
        result = run();
    }
    engineHost.stop();
    sentry_close();
    if (window != nullptr) {
        releaseLauncherWindow(window);
    }
    return result;
}

}

int uimain(std::function<int()> run)
{
    std::setlocale(LC_ALL, "C.UTF-8");

    const SharedNamedMutexHandle launcherMutex = holdLauncherInstance();
    if (!launcherMutex) {
        return 1;
    }
    // No self-updater can be writing its journal now: the temporary file of a journal write
    // that one was cut short in, before its update began, goes.
    removeCutShortJournalWrites(".");

    const std::string release = fmt::format("zelvane-launcher@{}", settings::launcherVersion);
    startCrashReporting(release);

    EngineHost engineHost;
    EngineHandle handle = engineHost.handle();
    const std::vector<std::string>& processArguments = sciter::applicationArguments();
    const std::vector<std::string> arguments(processArguments.begin() + (processArguments.empty() ? 0 : 1),
                                             processArguments.end());
    bool commandSelected = false;
    CommandLine commandLine(handle, commandSelected);
    try {
        commandLine.parse(arguments);
    } catch (const args::Help&) {
        commandLine.printHelp(std::cout);
        return 0;
    } catch (const args::Error&) {
        commandLine.printHelp(std::cerr);
        return 1;
    }

    engineHost.launch(commandLine.logPath());
    setupVirtualPaths(handle);
    if (commandSelected) {
        return runDeferredCommand(engineHost, handle);
    }
    return runWindowMode(engineHost, handle, run);
}

}
