// The launcher window's figures, measured on displays of our own: the time from the process's
// start to its window on the screen, the memory of the launcher with the WebKit processes it
// starts once the window is idle, and the time of one synchronous native call from page script.
// Run by scripts/window-figures.sh; prints one line per figure.

#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/LauncherUnderTest.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "zelvane/testing/XvfbDisplay.h"

namespace {

using namespace zelvane::testing;
using Clock = std::chrono::steady_clock;

std::map<std::string, std::string> launcherEnvironment(const TemporaryFolder& folder)
{
    std::filesystem::create_directories(folder / "locks");
    return {{"XDG_DATA_HOME", (folder / "data").string()},
            {"ZELVANE_TOKEN_KEY_STORE", "file"},
            {"ZELVANE_NAMED_MUTEX_FOLDER", (folder / "locks").string()}};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Milliseconds from the launcher's start to the first window that the X server maps.
double timeToWindowShown(const XvfbDisplay& screen)
{
    Display* display = XOpenDisplay(screen.display().c_str());
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    const TemporaryFolder folder;
    auto environment = launcherEnvironment(folder);
    environment["DISPLAY"] = screen.display();
    const auto start = Clock::now();
    ChildProcess launcher({ZELVANE_LAUNCHER_PROGRAM}, ChildProcessOptions{environment, folder.path(), {}, {}});
    XEvent event{};
    do {
        XNextEvent(display, &event);
    } while (event.type != MapNotify);
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    XCloseDisplay(display);
    launcher.terminate(std::chrono::seconds(5));
    return elapsed;
}

std::vector<pid_t> withDescendants(pid_t root)
{
    std::vector<pid_t> found{root};
    for (std::size_t i = 0; i < found.size(); ++i) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(line.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            fields >> state >> parent;
            if (parent == found[i]) found.push_back(std::stoi(name));
        }
    }
    return found;
}

// Kilobytes of a /proc/<pid>/smaps_rollup field.
long rollupField(pid_t process, const std::string& field)
{
    std::ifstream rollup("/proc/" + std::to_string(process) + "/smaps_rollup");
    std::string label;
    long kilobytes = 0;
    while (rollup >> label) {
        if (label == field + ":") {
            rollup >> kilobytes;
            return kilobytes;
        }
    }
    return 0;
}

void memoryOfIdleWindow()
{
    const XvfbDisplay screen;
    const TemporaryFolder folder;
    auto environment = launcherEnvironment(folder);
    environment["DISPLAY"] = screen.display();
    ChildProcess launcher({ZELVANE_LAUNCHER_PROGRAM}, ChildProcessOptions{environment, folder.path(), {}, {}});
    std::this_thread::sleep_for(std::chrono::seconds(8));
    long rss = 0;
    long pss = 0;
    const auto processes = withDescendants(launcher.id());
    for (const pid_t process : processes) {
        rss += rollupField(process, "Rss");
        pss += rollupField(process, "Pss");
    }
    std::cout << "idle memory of " << processes.size() << " processes: " << rss / 1024 << " MB resident (sum), "
              << pss / 1024 << " MB proportional (shared pages counted once)  [goal: under 150 MB]" << std::endl;
    launcher.terminate(std::chrono::seconds(5));
}

void nativeCallTime()
{
    const TemporaryFolder folder;
    LauncherUnderTestOptions options;
    options.program = ZELVANE_LAUNCHER_PROGRAM;
    options.workingFolder = folder.path();
    options.environment = launcherEnvironment(folder);
    LauncherUnderTest launcher(options);
    launcher.driver().waitFor("#LoginPage-BaseFrame");
    // The page's clock is too coarse for one call: 1000 calls in batches of 50, and the
    // median of the batches' time per call.
    const auto perCall = launcher.driver().executeScript(
        "const times = [];"
        "for (let batch = 0; batch < 20; ++batch) {"
        "  const start = performance.now();"
        "  for (let i = 0; i < 50; ++i) NativeLoginPage.isValidEmail('ada@example.com');"
        "  times.push((performance.now() - start) / 50); }"
        "return times;");
    std::cout << "one synchronous native call (NativeLoginPage.isValidEmail): "
              << median(perCall.get<std::vector<double>>()) << " ms, median of 20 batches of 50 calls" << std::endl;
}

}

int main()
{
    std::vector<double> starts;
    for (int run = 0; run < 10; ++run) {
        const XvfbDisplay screen;
        starts.push_back(timeToWindowShown(screen));
    }
    std::cout << "process start to window shown: " << median(starts) << " ms median of 10 (min "
              << *std::min_element(starts.begin(), starts.end()) << ", max "
              << *std::max_element(starts.begin(), starts.end()) << ")  [goal: under 1000 ms]" << std::endl;
    memoryOfIdleWindow();
    nativeCallTime();
}
