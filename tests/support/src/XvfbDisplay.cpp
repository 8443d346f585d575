/*
 * Gives tests an X display: either a name handed in, or a fresh Xvfb server whose display number
 * is read back through a pipe, and takes PNG pictures of it with the import program. The
 * constructor passes the pipe's write end to the server as its descriptor 3 and blocks until the
 * number arrives, so the display is usable once construction returns. The destructor stops the
 * server only when this object started one. screenshot repeats capture until two pictures in a row
 * are byte for byte equal or the settle time runs out, so a screen that is still redrawing is not
 * caught mid-change.
 */
#include "zelvane/testing/XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>

#include "zelvane/testing/Files.h"
#include "zelvane/testing/TestPrograms.h"

namespace zelvane::testing {

namespace {

// startTimeout bounds the whole wait for the display number, screenshotTimeout each import run,
// settleTimeout the whole screenshot loop, and stopGrace the time given to terminate the server.
constexpr auto startTimeout = std::chrono::seconds(30);
constexpr auto screenshotTimeout = std::chrono::seconds(30);
constexpr auto settleTimeout = std::chrono::seconds(5);
constexpr auto stopGrace = std::chrono::seconds(5);

// What the server writes to `descriptor` up to its first line end: the display
// number; empty when the server ended or the time ran out first.
std::string readDisplayNumber(int descriptor)
{
    // One deadline covers all reads, so a server that writes its number slowly still ends the wait
    // after 30 seconds in total.
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    std::string text;
    while (text.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd request{descriptor, POLLIN, 0};
        char chunk[16];
        // poll gives 0 on timeout and -1 on error; both end the wait with an empty result.
        if (left.count() <= 0 || poll(&request, 1, static_cast<int>(left.count())) <= 0) {
            return "";
        }
        const auto count = read(descriptor, chunk, sizeof chunk);
        // Zero means every write end is closed, which after the close in the constructor means the
        // server ended.
        if (count <= 0) {
            return "";
        }
        text.append(chunk, static_cast<size_t>(count));
    }
    // Anything after the first line end is dropped: "99\n" gives "99".
    return text.substr(0, text.find('\n'));
}

}

XvfbDisplay::XvfbDisplay(ScreenSize screen, const std::string& existingDisplay)
{
    if (!existingDisplay.empty()) {
        name = existingDisplay;
        return;
    }
    int pipeEnds[2];
    // O_CLOEXEC keeps both ends out of any other child; the write end reaches the server only
    // through passedDescriptors.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const auto log = logFolder / "xvfb.log";
    // For example, a screen of {1024, 768, 24} gives "1024x768x24".
    const std::string size =
        std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x" + std::to_string(screen.depth);
    ChildProcessOptions options;
    options.outputFile = log;
    // The number comes through descriptor 3 of the server, the pipe's write end.
    options.passedDescriptors = {pipeEnds[1]};
    server = std::make_unique<ChildProcess>(
        std::vector<std::string>{xvfbProgram, "-displayfd", "3", "-screen", "0", size, "-nolisten", "tcp", "-noreset"},
        options);
    // The parent's copy of the write end must be closed, or read would not see end of file when
    // the server dies, and the wait would last the whole timeout.
    close(pipeEnds[1]);
    const auto number = readDisplayNumber(pipeEnds[0]);
    close(pipeEnds[0]);
    if (number.empty()) {
        // The destructor body does not run when a constructor throws, so the server is ended here.
        server->kill();
        throw std::runtime_error("Xvfb gave no display number: " + readFile(log));
    }
    // For example ":99", the form that DISPLAY takes.
    name = ":" + number;
}

XvfbDisplay::~XvfbDisplay()
{
    if (server) {
        server->terminate(stopGrace);
    }
}

void XvfbDisplay::screenshot(const std::filesystem::path& pngFile, std::optional<Rect> area) const
{
    // Each capture is compared with the one before it, and the first with an empty string, so at
    // least two captures are taken unless the deadline has already passed. When the deadline
    // passes, the last picture stays in pngFile even if it still differed from the one before.
    const auto deadline = std::chrono::steady_clock::now() + settleTimeout;
    std::string previous;
    while (true) {
        capture(pngFile, area);
        auto picture = readFile(pngFile);
        if (picture == previous || std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        previous = std::move(picture);
    }
}

void XvfbDisplay::capture(const std::filesystem::path& file, std::optional<Rect> area) const
{
    const auto log = logFolder / "import.log";
    ChildProcessOptions options;
    options.outputFile = log;
    // Without time chunks, two pictures of the same pixels are the same bytes.
    std::vector<std::string> argv = {importProgram, "-window", "root", "-display", name,
                                     "-define", "png:exclude-chunks=date,time"};
    // Coordinates are cut to whole pixels: an area of {10.7, 20, 300.5, 100} gives
    // "300x100+10+20".
    if (area) {
        auto whole = [](double value) { return std::to_string(static_cast<long>(value)); };
        // "+repage" keeps the crop's offset out of the file.
        argv.insert(argv.end(), {"-crop",
                                 whole(area->width) + "x" + whole(area->height) + "+" + whole(area->x) + "+" +
                                     whole(area->y),
                                 "+repage"});
    }
    argv.push_back(file.string());
    ChildProcess import(argv, options);
    const auto exitCode = import.waitFor(screenshotTimeout);
    // The result is also unequal to 0 when waitFor gives no code; either way the process is killed
    // and its log reported.
    if (exitCode != 0) {
        import.kill();
        throw std::runtime_error("the screenshot of " + name + " failed: " + readFile(log));
    }
}

}
