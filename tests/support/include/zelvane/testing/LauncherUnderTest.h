#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "zelvane/testing/WebDriver.h"
#include "zelvane/testing/XvfbDisplay.h"

namespace zelvane::testing {

// The variable that switches the launcher's automation on ("1").
inline constexpr const char* automationVariable = "ZELVANE_UI_AUTOMATION";

struct LauncherUnderTestOptions {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    // The folder the program starts in; the test's own when empty.
    std::filesystem::path workingFolder;
    // Set in addition to the test's own environment (and GDK_BACKEND=x11,
    // NO_AT_BRIDGE=1, which it may override); DISPLAY, the automation variable
    // and WEBKIT_INSPECTOR_SERVER are the harness's own.
    std::map<std::string, std::string> environment;
    ScreenSize screen;
    // An X display that runs already (the desktop's) to show the program on, in place of an
    // Xvfb of its own; `screen` is unused then.
    std::string existingDisplay;
    std::string automationVariableName = automationVariable;
    // For the program's inspector server to listen, and for each step of the driver's start.
    std::chrono::milliseconds startTimeout = std::chrono::seconds(60);
    WebDriverTimeouts driverTimeouts;
};

// A windowed program driven as WebDriver drives a browser: on an Xvfb display
// of its own, started with automation and its inspector server on a free
// loopback port, with WebKitWebDriver attached to it. At destruction the
// session, the driver, the program (if it still runs) and the display end, in
// that order.
class LauncherUnderTest {
public:
    explicit LauncherUnderTest(const LauncherUnderTestOptions& options);
    LauncherUnderTest(const LauncherUnderTest&) = delete;
    LauncherUnderTest& operator=(const LauncherUnderTest&) = delete;

    WebDriver& driver() { return *webDriver; }
    XvfbDisplay& display() { return screen; }
    pid_t processId() const { return program->id(); }
    // The program's exit code once it has ended within `timeout`, when the driver has also let
    // go of it (commands fail with "invalid session id" from then on); nothing while it still runs.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Writes the program's window as the screen shows it (a PNG file): also
    // for a view that `WebDriver::screenshot` cannot take.
    void windowScreenshot(const std::filesystem::path& pngFile);
    // What the program has written to standard output and standard error so far.
    std::string output() const;

private:
    void startProgram(const LauncherUnderTestOptions& options);

    // Members end in reverse order: the driver (with the session), the program, the display.
    TemporaryFolder logFolder;
    XvfbDisplay screen;
    int inspectorPort = 0;
    std::unique_ptr<ChildProcess> program;
    std::unique_ptr<WebDriver> webDriver;
};

}
