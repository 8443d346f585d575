#include "zelvane/Launcher/CommandStop.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "zelvane/FileSystem/AtomicFile.h"
#include "zelvane/Logging/FlushLogAndExit.h"
#include "zelvane/Logging/Logger.h"

namespace zelvane {

namespace {

constexpr int endingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What the watcher reads when it is to end without a stop: no signal has the number 0.
constexpr unsigned char noSignal = 0;

// From the handlers to the watcher. Made once for the process and never closed, so that a
// handler that runs late still writes into this pipe; its write end never blocks.
int signalPipe[2] = {-1, -1};

void openSignalPipe()
{
    if (signalPipe[0] >= 0) {
        return;
    }
    if (::pipe2(signalPipe, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
}

void wakeWatcher(unsigned char number)
{
    const int savedError = errno;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    errno = savedError;
}

void onEndingSignal(int signal)
{
    wakeWatcher(static_cast<unsigned char>(signal));
}

}

CommandStopOnSignals::CommandStopOnSignals(EngineHandle handle) : handle(handle)
{
    openSignalPipe();
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : endingSignals) {
        HandledSignal entry{signal, {}};
        sigaction(signal, nullptr, &entry.previous);
        if (entry.previous.sa_handler != SIG_IGN) {
            handled.push_back(entry);
            sigaction(signal, &action, nullptr);
        }
    }
    // Started once the handlers are in place: a signal before that waits in the pipe.
    watcher = std::thread([this] { waitForSignal(); });
}

CommandStopOnSignals::~CommandStopOnSignals()
{
    restoreActions();
    wakeWatcher(noSignal);
    watcher.join();
}

void CommandStopOnSignals::waitForSignal()
{
    unsigned char number = noSignal;
    while (::read(signalPipe[0], &number, 1) < 0 && errno == EINTR) {
    }
    if (number != noSignal) {
        stop(number);
    }
}

void CommandStopOnSignals::stop(int signal)
{
    restoreActions();
    const auto writes = holdAtomicWrites();
    const std::string message = fmt::format("Argument Command stopped by SIG{}.", sigabbrev_np(signal));
    handle.getManager<Logger>()->log(SourceLocation::current(), LogLevel::Error, false, "Zelvane::Launcher", message);
    flushLogAndExit(message);
}

void CommandStopOnSignals::restoreActions()
{
    for (const HandledSignal& entry : handled) {
        sigaction(entry.signal, &entry.previous, nullptr);
    }
}

}
