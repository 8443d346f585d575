/*
 * Starts the program under test on the given X screen with WebKit's inspector server on a free
 * loopback port, then attaches a WebDriver session to that port. The screen member is set up in
 * the initializer list, so its display name is ready when startProgram builds the environment. The
 * driver is made only after startProgram has settled inspectorPort. The program's output goes to
 * program.log in logFolder, and output() reads it back for error messages.
 */
#include "zelvane/testing/LauncherUnderTest.h"

#include <stdexcept>

#include "zelvane/testing/Files.h"
#include "zelvane/testing/LoopbackPorts.h"
#include "zelvane/testing/Waiting.h"

namespace zelvane::testing {

namespace {

// A port picked as free can be taken by another process before the program binds it; each such
// attempt kills the program and picks a new port, up to this many times.
constexpr int portAttempts = 5;
constexpr auto pollInterval = std::chrono::milliseconds(20);
constexpr auto driverLetGoTimeout = std::chrono::seconds(10);

}

LauncherUnderTest::LauncherUnderTest(const LauncherUnderTestOptions& options) : screen(options.screen, options.existingDisplay)
{
    startProgram(options);
    // This must follow startProgram, because the driver attaches to the inspectorPort that
    // startProgram chose.
    webDriver = std::make_unique<WebDriver>(AttachToProgram{inspectorPort}, options.driverTimeouts);
}

void LauncherUnderTest::startProgram(const LauncherUnderTestOptions& options)
{
    // argv[0] is the program's path, followed by the caller's arguments in order.
    std::vector<std::string> argv = {options.program.string()};
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    // The program keeps running without an inspector server when the port was
    // taken after we picked it; it is started again on another port then.
    for (int attempt = 0; attempt < portAttempts; ++attempt) {
        inspectorPort = freeLoopbackPort();
        ChildProcessOptions start;
        // The caller's environment may replace these two defaults, but DISPLAY, the automation
        // variable and the inspector address are set afterwards, so the caller cannot override
        // those.
        start.environment = {{"GDK_BACKEND", "x11"}, {"NO_AT_BRIDGE", "1"}};
        for (const auto& [name, value] : options.environment) {
            start.environment[name] = value;
        }
        start.environment["DISPLAY"] = screen.display();
        start.environment[options.automationVariableName] = "1";
        start.environment["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspectorPort);
        start.workingFolder = options.workingFolder;
        start.outputFile = logFolder / "program.log";
        program = std::make_unique<ChildProcess>(argv, start);
        auto listener = PortListener::none;
        // Polls every 20 ms until some socket listens on the port or the program has ended;
        // waitFor with an empty timeout only checks for an exit code.
        waitUntil(
            [&] {
                listener = portListener(inspectorPort, program->id());
                return listener != PortListener::none || program->waitFor({});
            },
            options.startTimeout, pollInterval);
        // Only a listener owned by this program counts as success.
        if (listener == PortListener::process) {
            return;
        }
        if (const auto exitCode = program->waitFor({})) {
            throw std::runtime_error(options.program.string() + " ended with exit code " + std::to_string(*exitCode) +
                                     " before its inspector server listened: " + output());
        }
        // Nobody listened before startTimeout ran out; the program has not exited, so the port is
        // simply unused.
        if (listener == PortListener::none) {
            throw std::runtime_error(options.program.string() + " started no inspector server on port " +
                                     std::to_string(inspectorPort) + ": " + output());
        }
        // The remaining case is PortListener::other: another process holds the port, so this run
        // is dropped and the loop tries a fresh port.
        program->kill();
    }
    throw std::runtime_error("no free inspector port for " + options.program.string());
}

std::optional<int> LauncherUnderTest::waitForExit(std::chrono::milliseconds timeout)
{
    const auto exitCode = program->waitFor(timeout);
    // The driver learns of the end only when it reads the close of its connection to the
    // program; a command sent before that fails with "unknown error", after it with
    // "invalid session id".
    if (exitCode) {
        // Waits up to 10 s, so that the caller's next driver command gets the later, predictable
        // error.
        waitUntil([&] { return !webDriver->connectedToProgram(); }, driverLetGoTimeout, pollInterval);
    }
    return exitCode;
}

void LauncherUnderTest::windowScreenshot(const std::filesystem::path& pngFile)
{
    // The rectangle comes from the driver and is cut from the screen image, so the window has to
    // have drawn first.
    webDriver->waitForDrawing();
    screen.screenshot(pngFile, webDriver->windowRect());
}

std::string LauncherUnderTest::output() const
{
    return readFile(logFolder / "program.log");
}

}
