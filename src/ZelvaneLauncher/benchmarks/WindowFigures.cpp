// The launcher window's figures beside those of a bare WebKitGTK window (bare_webview) with a
// page of the same size, which sets the same variables for GTK's and WebKit's start as the
// launcher, each program on an X display of its own, and the ratio of the two:
// the time from the process's start to its page on the screen, the memory of the program
// with the WebKit processes it starts once its window is idle, and the time of one
// synchronous native call from page script. Run by scripts/window-figures.sh; prints one line
// per figure.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/LauncherUnderTest.h"
#include "zelvane/testing/LauncherWebServices.h"
#include "zelvane/testing/ProcessMemory.h"
#include "zelvane/testing/ProcessWindowWatch.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "zelvane/testing/XvfbDisplay.h"

namespace {

using namespace zelvane::testing;
using Clock = std::chrono::steady_clock;

constexpr int Starts = 10;
constexpr auto LongestStart = std::chrono::seconds(30);
constexpr auto IdleAfter = std::chrono::seconds(8);
constexpr const char* FirstPaintProperty = "_ZELVANE_FIRST_PAINT";

// The two programs compared, each started in a fresh folder of its own.
enum class Program { Launcher, BareWindow };

std::map<std::string, std::string> programEnvironment(const TemporaryFolder& folder)
{
    std::filesystem::create_directories(folder / "locks");
    return {{"XDG_DATA_HOME", (folder / "data").string()},
            {"XDG_CACHE_HOME", (folder / "cache").string()},
            {"ZELVANE_TOKEN_KEY_STORE", "file"},
            {"ZELVANE_NAMED_MUTEX_FOLDER", (folder / "locks").string()}};
}

// A started program with what it needs while it runs: the launcher's login page has its
// launcher information on the way (held, as a slow network would), so that it shows the
// page as a player sees it first.
class StartedProgram {
public:
    StartedProgram(Program program, const std::string& display)
    {
        auto environment = programEnvironment(folder);
        environment["DISPLAY"] = display;
        std::vector<std::string> argv{BARE_WEBVIEW_PROGRAM};
        if (program == Program::Launcher) {
            services = std::make_unique<LauncherWebServices>();
            services->launcherInfo.answer("GET", "/info/launcher_data_launcher_info.json",
                                          FakeReply::held(FakeReply::json("{}")));
            environment.merge(services->launcherEnvironment());
            argv = {ZELVANE_LAUNCHER_PROGRAM};
        }
        started = Clock::now();
        process = std::make_unique<ChildProcess>(argv, ChildProcessOptions{environment, folder.path(), {}, {}});
    }
    ~StartedProgram() { process->terminate(std::chrono::seconds(5)); }

    pid_t id() const { return process->id(); }
    Clock::time_point startedAt() const { return started; }

private:
    TemporaryFolder folder;
    std::unique_ptr<LauncherWebServices> services;
    Clock::time_point started;
    std::unique_ptr<ChildProcess> process;
};

// Milliseconds from the program's start to its page on the screen: for the launcher, the
// reveal of its window (mapped unseen until its page has painted); for the bare window, the
// mark it sets on its window when its page has painted. Nothing when that did not come.
std::optional<double> timeToPageOnScreen(Program program)
{
    const XvfbDisplay screen;
    ProcessWindowWatch watch(screen.display());
    const StartedProgram started(program, screen.display());
    const auto shown = program == Program::Launcher
                           ? watch.waitForReveal(started.id(), LongestStart)
                           : watch.waitForProperty(started.id(), FirstPaintProperty, LongestStart);
    if (!shown) {
        return std::nullopt;
    }
    return std::chrono::duration<double, std::milli>(*shown - started.startedAt()).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string summary(const std::vector<double>& values)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(0) << median(values) << " ms (min "
         << *std::min_element(values.begin(), values.end()) << ", max "
         << *std::max_element(values.begin(), values.end()) << ")";
    return text.str();
}

std::string ratio(double of, double to)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(2) << of / to << "x";
    return text.str();
}

// The starts of both programs alternate, so that a machine busy for a while slows both.
void startTimes()
{
    std::vector<double> launcher;
    std::vector<double> bare;
    for (int run = 0; run < Starts; ++run) {
        for (const Program program : {Program::Launcher, Program::BareWindow}) {
            const auto time = timeToPageOnScreen(program);
            if (!time) {
                std::cout << "a start did not bring its page on the screen within " << LongestStart.count() << " s"
                          << std::endl;
                return;
            }
            (program == Program::Launcher ? launcher : bare).push_back(*time);
        }
    }
    std::cout << "process start to page on the screen, median of " << Starts << ": launcher (window revealed) "
              << summary(launcher) << ", bare WebKitGTK window (first paint) " << summary(bare) << ", ratio "
              << ratio(median(launcher), median(bare)) << std::endl;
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

struct IdleMemory {
    std::size_t processes = 0;
    double residentMegabytes = 0;
    double proportionalMegabytes = 0;
};

IdleMemory memoryOfIdleWindow(Program program)
{
    const XvfbDisplay screen;
    const StartedProgram started(program, screen.display());
    std::this_thread::sleep_for(IdleAfter);
    IdleMemory memory;
    const auto processes = processTree(started.id());
    memory.processes = processes.size();
    for (const pid_t process : processes) {
        memory.residentMegabytes += rollupField(process, "Rss") / 1024.0;
        memory.proportionalMegabytes += rollupField(process, "Pss") / 1024.0;
    }
    return memory;
}

std::string memoryText(const IdleMemory& memory)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(0) << memory.residentMegabytes << " MB resident (sum of "
         << memory.processes << " processes), " << memory.proportionalMegabytes << " MB proportional";
    return text.str();
}

void idleMemory()
{
    const IdleMemory launcher = memoryOfIdleWindow(Program::Launcher);
    const IdleMemory bare = memoryOfIdleWindow(Program::BareWindow);
    std::cout << "idle memory (shared pages counted once in the proportional sum): launcher " << memoryText(launcher)
              << ", bare WebKitGTK window " << memoryText(bare) << ", ratio "
              << ratio(launcher.residentMegabytes, bare.residentMegabytes) << " resident, "
              << ratio(launcher.proportionalMegabytes, bare.proportionalMegabytes) << " proportional" << std::endl;
}

void nativeCallTime()
{
    const TemporaryFolder folder;
    LauncherUnderTestOptions options;
    options.program = ZELVANE_LAUNCHER_PROGRAM;
    options.workingFolder = folder.path();
    options.environment = programEnvironment(folder);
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
    startTimes();
    idleMemory();
    nativeCallTime();
}
